// XOR rubber-band drawing: a rectangle stretched from a fixed corner to a
// moving one, over a picture that it never spoils.
//
// In XOR mode (setMode(vx_xor)) drawing the same shape twice restores every
// pixel under it, so the band is drawn, shown, and drawn again to erase it.
// At the end the last rectangle is drawn for good in store mode.
#include "vexa.h"

void vxMain()
{
    openWin(320, 200);
    for (int y = 0; y < 200; y += 20)        // a chequered ground
        for (int x = 0; x < 320; x += 20) {
            setCol((x + y) / 20 % 2 ? rgb(40, 40, 100) : rgb(20, 20, 60));
            fillRect(20, 20, x, y);
        }

    const int x0 = 30, y0 = 30;              // the fixed corner
    int x1 = x0, y1 = y0;                    // the moving corner
    setMode(vx_xor);
    setCol(rgb(255, 255, 0));
    for (int t = 0; t < 100; ++t) {
        x1 = x0 + 2 * t + t * t / 40;
        y1 = y0 + t * 3 / 2 - t * t / 120;
        drawRect(x1 - x0 + 1, y1 - y0 + 1, x0, y0);   // the band
        wait(30);
        drawRect(x1 - x0 + 1, y1 - y0 + 1, x0, y0);   // erased: the ground is back
    }
    setMode(vx_store);
    setCol(rgb(255, 255, 255));
    drawRect(x1 - x0 + 1, y1 - y0 + 1, x0, y0);
    wait(-1);
}
