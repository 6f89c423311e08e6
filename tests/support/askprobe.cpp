// A program that prompts for a colour word in a 160x32 window (when the
// answer is 0, reads a second number, with an empty prompt), then fills the
// lower text line with it and waits until the window is closed: the prompt
// row of the driver contract (contract.h) and the X11 prompt test, on every
// driver.
#include "vexa.h"

void vxMain()
{
    openWin(160, 32);
    int c = inptInt("n?");
    if (c == 0)
        c = inptInt("");
    setCol(c);
    fillRect(160, 16, 0, 16);
    wait(-1);
}
