// A program whose picture says what keys and mouse events it was given, and
// not when each came: typed characters are echoed with vx_putc from the
// top-left, white on black (Enter starts a new line); each press of a key
// above 255 adds a one-pixel line to that key's row at the bottom; each frame
// in which a button is down sets the pixel under the pointer and the pixel
// where each reported button last went down (white left, red right, green
// middle); squares at the top right are yellow while Shift, Ctrl, Alt (as
// held when the frame ends), 'x' and the Right arrow are held; row 124 shows
// the sum of the wheel's steps so far (away from the user positive) as that
// many pixels to the right of x = 160, or to its left when negative: the
// sum, not how the steps fell into frames. Built on every driver, for the
// tests that compare what each draws for the same events.
#include "vexa.h"

#include <initializer_list>

namespace {

int buttonColour(int b)
{
    return b & 1 ? 0xFFFFFF : b & 2 ? 0xFF0000 : 0x00FF00;
}

void heldSquare(int key, int x)
{
    setCol(keyDown(key) ? 0xFFFF00 : 0x404040);
    fillRect(8, 8, x, 4);
}

// A modifier's square shows it held at the frame's end only: the first read
// clears a tap, the second says whether it is down. So the Shift that a
// typed character may bring with it (a script types as a US keyboard does)
// makes no frame of its own.
void modifierSquare(int key, int x)
{
    keyDown(key);
    heldSquare(key, x);
}

} // namespace

void vxMain()
{
    openWin(320, 200);
    int presses[22] = {};
    int wheel = 0;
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
        if (int b = mouseB()) {
            // Where each press was, even when the pointer moved on within
            // the frame: a click's press is where the pointer is anyway.
            for (int bit : {4, 2, 1})
                if (b & bit)
                    setPix(mouseBX(bit), mouseBY(bit), buttonColour(bit));
            setPix(mouseX(), mouseY(), buttonColour(b));
        }
        if (int w = mouseW()) {
            wheel += w;
            setCol(0);
            fillRect(320, 1, 0, 124);
            setCol(0xFF00FF);
            fillRect(wheel < 0 ? -wheel : wheel, 1, wheel < 0 ? 160 + wheel : 160, 124);
        }
        modifierSquare(vx_keyShift, 270);
        modifierSquare(vx_keyCtrl, 280);
        modifierSquare(vx_keyAlt, 290);
        heldSquare('x', 300);
        heldSquare(vx_keyRight, 310);
    }
}
