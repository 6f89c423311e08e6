// Two prompts in a row with the window open: draws a green square, asks for
// an int and a double on standard input and reports each as it is read
// ("int N", "double D"), then a third int, then waits for ever. The test
// holds standard input open, so that the window must stay alive while the
// prompts wait.
#include "probe.h"
#include "vexa.h"

void vxMain()
{
    openWin(160, 100);
    setCol(0x00FF00);
    fillRect(80, 50, 40, 25);
    probeWrite("asking\n");
    probeLine("int %d", inptInt("n?"));
    probeLine("double %g", inptFlot("x?"));
    probeLine("int %d", inptInt("m?"));
    waitNF(-1);
}
