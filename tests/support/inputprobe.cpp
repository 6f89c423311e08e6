// A program whose picture says what keys and mouse events it was given, and
// not when each came: typed characters are echoed with vx_putc from the
// top-left, white on black (Enter starts a new line); each press of a key
// above 255 adds a one-pixel line to that key's row at the bottom; each frame
// in which a button is down sets the pixel under the pointer (white left, red
// right, green middle); two squares at the top right are yellow while 'x'
// and the Right arrow are held. Built on every driver, for the tests that
// compare what each draws for the same events.
#include "vexa.h"

void vxMain()
{
    openWin(320, 200);
    int presses[22] = {};
    for (;;) {
        wait(10);
        for (int k; (k = inkey()) != 0;) {
            if (k < 256) {
                color(7, 0);
                vx_putc(k == 13 ? 10 : k);
                continue;
            }
            int i = k - 256, n = presses[i]++;
            setCol(0x00FFFF);
            drawLine(2 * n, 130 + 3 * i, 2 * n, 131 + 3 * i);
        }
        if (int b = mouseB())
            setPix(mouseX(), mouseY(), b & 1 ? 0xFFFFFF : b & 2 ? 0xFF0000 : 0x00FF00);
        setCol(keyDown('x') ? 0xFFFF00 : 0x404040);
        fillRect(8, 8, 300, 4);
        setCol(keyDown(vx_keyRight) ? 0xFFFF00 : 0x404040);
        fillRect(8, 8, 310, 4);
    }
}
