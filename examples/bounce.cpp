// An animation loop: a ball bouncing in a box, 50 frames a second.
//
// Each frame is drawn whole into the image and then shown by wait(20), which
// flushes the whole window and waits 20 ms. waitNF(20) alone would wait just
// the same but show nothing new: only what is flushed is shown.
#include "vexa.h"

void vxMain()
{
    openWin(320, 200);
    int x = 40, y = 30;   // the ball's top-left corner
    int dx = 3, dy = 2;   // its speed, in pixels per frame
    for (int frame = 0;; ++frame) {
        setCol(rgb(0, 0, 80));
        fillRect(320, 200, 0, 0);            // clear to dark blue
        setCol(rgb(255, 200, 0));
        fillRect(16, 16, x, y);              // the ball
        color(7, 9);                         // white on dark blue
        locate(1, 0);
        vx_printf("frame %d", frame);

        x += dx;
        y += dy;
        if (x < 0 || x > 320 - 16) {         // bounce off the sides
            dx = -dx;
            x += 2 * dx;
        }
        if (y < 16 || y > 200 - 16) {        // and off the floor and the text line
            dy = -dy;
            y += 2 * dy;
        }
        wait(20);
    }
}
