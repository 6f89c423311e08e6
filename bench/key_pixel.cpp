// A program for latency_bench on the X11 driver: a 160x100 window that
// turns from black to white, or back, in the frame after each typed key, in
// a loop of wait(10), as a game's main loop would.
#include "vexa.h"

void vxMain()
{
    openWin(160, 100);
    int c = 0;
    for (;;) {
        wait(10);
        bool typed = false;
        while (inkey())
            typed = true;
        if (typed) {
            c ^= 0xFFFFFF;
            setCol(c);
            fillRect(160, 100, 0, 0);
        }
    }
}
