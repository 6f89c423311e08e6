// frames: 21 blue rectangle outlines about one centre on a grey ground, each
// 6 pixels wider and 6 shorter than the one before, from tall and narrow to
// wide and flat, so that they cross in a lattice.
#include "vexa.h"

void vxMain()
{
    setCol(0x0000FF);
    setBCol(0xC6C6C6); // before the window: it is cleared to this grey
    openWin(160, 144);
    // Outline i covers columns 71 - i .. 89 + i and rows i + 3 .. 141 - i,
    // centred on (80, 72).
    for (int i = 0; i <= 60; i += 3)
        drawRect(2 * i + 19, 139 - 2 * i, 71 - i, i + 3);
    wait(-1);
}
