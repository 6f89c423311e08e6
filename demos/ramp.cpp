// ramp: a two-way colour gradient, red growing from left to right and green
// from top to bottom, drawn pixel by pixel.
#include "vexa.h"

void vxMain()
{
    openWin(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            setPix(x, y, rgb(x, y, 0));
    wait(-1);
}
