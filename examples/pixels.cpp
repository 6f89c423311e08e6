// Direct pixels: the Mandelbrot set, written straight into the image.
//
// getGrpB() gives the image itself, one colour word 0x00RRGGBB per pixel,
// pixel (x, y) at [x + y * width]. Writing there is the fastest way to fill
// the picture; it skips clipping and the draw mode, and shows at the next
// flush, as any drawing does.
#include "vexa.h"

void vxMain()
{
    const int w = 320, h = 200;
    openWin(w, h);
    int* image = getGrpB();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double cr = -2.2 + x * (3.2 / w), ci = -1.25 + y * (2.5 / h);
            double zr = 0, zi = 0;
            int n = 0;
            while (n < 64 && zr * zr + zi * zi < 4) {
                double t = zr * zr - zi * zi + cr;
                zi = 2 * zr * zi + ci;
                zr = t;
                ++n;
            }
            image[x + y * w] = n == 64 ? 0 : rgb(n * 4, n * 2 + 64, 255 - n * 3);
        }
    wait(-1);
}
