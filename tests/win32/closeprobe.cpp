// Waits far longer than any test runs; only closing the window ends it. The
// line after the wait must never appear: a closed window ends the program
// inside the wait.
#include "probe.h"
#include "vexa.h"

void vxMain()
{
    openWin(160, 100);
    setCol(0x00FF00);
    fillRect(80, 50, 40, 25);
    probeWrite("waiting\n");
    wait(3600000);
    probeWrite("after wait\n");
}
