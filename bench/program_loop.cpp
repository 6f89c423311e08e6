// A program's own loop of setPix(x, y, rgb(...)) calls, compiled without
// link-time optimisation: all it gets of the library is what the header
// itself inlines, as for a program built without -flto.
#include "vexa.h"

void programSetPixLoop(int w, int h)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            setPix(x, y, rgb(x, y, 0));
}
