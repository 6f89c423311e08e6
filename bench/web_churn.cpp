// The web benchmark's worst case for a recording (bench/web_idle.mjs): a
// 640x400 image whose every pixel changes every frame, in far more than 256
// colours, at 50 frames a second. Every 50 frames it says on the console the
// real time in ms since it started, for the frame rate it keeps.
#include "vexa.h"

#include <emscripten.h>

#include <cstdio>

void vxMain()
{
    const double t0 = emscripten_get_now();
    openWin(640, 400);
    int* px = getGrpB();
    for (int f = 0;; ++f) {
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x)
                px[x + y * 640] = rgb((x + f) & 255, (y + 2 * f) & 255, (x ^ y) & 255);
        if (f % 50 == 0) {
            std::printf("frame %d %.1f\n", f, emscripten_get_now() - t0);
            std::fflush(stdout);
        }
        wait(20);
    }
}
