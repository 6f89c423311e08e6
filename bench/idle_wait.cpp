// A program that shows a picture and waits for its window to close: what
// idle_bench measures the processor time of.
#include "vexa.h"

void vxMain()
{
    openWin(640, 400);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x)
            setPix(x, y, rgb(x * 255 / 639, y * 255 / 399, 128));
    wait(-1);
}
