// The README's first example: outlines in a colour ramp, and a greeting.
#include "vexa.h"

void vxMain()
{
    openWin(320, 200);               // a 320x200 window, black
    for (int i = 0; i < 80; i += 4) {
        setCol(rgb(255 - 2 * i, i * 2, 255));
        drawRect(320 - 2 * i, 200 - 2 * i, i, i);
    }
    color(7, 0);                     // white on black
    locate(14, 6);
    vx_printf("hello, %s", "vexa");
    wait(-1);                        // show it until the window is closed
}
