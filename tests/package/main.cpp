// A program written with main in place of vxMain, as a newcomer might:
// its build must fail with a message that names vxMain.
#include "vexa.h"

int main()
{
    openWin(320, 200);
    wait(-1);
}
