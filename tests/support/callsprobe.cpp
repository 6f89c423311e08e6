// The calls a program asks about its window with (winW, winH, setTitle,
// seedRnd), on every driver. It reports through its window's title, which
// every driver shows where a test can read it: first the title set before
// the window opened ("calls: opening"), then, 1.5 s later, what the calls
// gave: "calls W0xH0 WxH same S", W0 x H0 the size before openWin (0x0),
// W x H after it (200x100), "same" when seedRnd repeated rnd's numbers, S
// what savePng returned for the picture, pixel (x, y) rgb(x, y, x * y & 255),
// saved to $CALLS_PNG (calls.png where there is no environment).
#include "vexa.h"

#include <cstdio>
#include <cstdlib>

void vxMain()
{
    const int w0 = winW(), h0 = winH();
    setTitle("calls: opening");
    openWin(200, 100);
    for (int y = 0; y < winH(); ++y)
        for (int x = 0; x < winW(); ++x)
            setPix(x, y, rgb(x, y, (x * y) & 255));
    wait(1500);
    int first[4], again[4];
    seedRnd(99);
    for (int& r : first)
        r = rnd(1000000);
    seedRnd(99);
    for (int& r : again)
        r = rnd(1000000);
    bool same = true;
    for (int i = 0; i < 4; ++i)
        same = same && first[i] == again[i];
    const char* file = std::getenv("CALLS_PNG");
    const int saved = savePng(file ? file : "calls.png");
    char title[32];
    std::snprintf(title, sizeof title, "calls %dx%d %dx%d %s %d", w0, h0, winW(), winH(), same ? "same" : "differ",
                  saved);
    setTitle(title);
    wait(-1);
}
