// An animation loop: a ball bouncing in a box, 50 frames a second.
//
// Each frame is drawn whole into the image and then shown by wait(20), which
// flushes the whole window and waits 20 ms. waitNF(20) alone would wait just
// the same but show nothing new: only what is flushed is shown.
#include "vexa.h"

void vxMain()
{
    openWin(200, 216);
    color(7, 0);
    vx_puts(" a bouncing ball");      // the top text line, never drawn over
    int x = 40, y = 100;              // the ball's top-left corner
    int dx = 4, dy = 4;               // its speed, in pixels per frame
    for (;;) {
        setCol(rgb(0, 0, 80));
        fillRect(200, 200, 0, 16);    // the box below the text: (w, h, x, y)
        setCol(rgb(255, 200, 0));
        fillRect(16, 16, x, y);       // the ball

        x += dx;
        y += dy;
        if (x < 0 || x > 200 - 16) {  // bounce off the sides
            dx = -dx;
            x += 2 * dx;
        }
        if (y < 16 || y > 216 - 16) { // and off the top and bottom of the box
            dy = -dy;
            y += 2 * dy;
        }
        wait(20);
    }
}
