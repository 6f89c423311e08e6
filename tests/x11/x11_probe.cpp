// A program for the X11 driver's tests, built on the real driver. What it does
// is chosen by PROBE (a test program's own switch, not the library's):
//
//   picture   draws the test pattern into a WxH window (PROBE_SIZE, default
//             300x200) through getGrpB, prints "drawn", waits with wait(-1),
//             then prints "after wait", which must never appear.
//   ground    sets the background to 0x2468AC, opens the window, draws
//             nothing, prints "drawn" and waits with wait(-1).
//   partial   shows the pattern, prints "pattern" and reads a line; then
//             draws the pattern's inverse everywhere but flushes only the
//             10x10 square at (20, 30) and waits forever.
//   clock     prints what the clock does: "merge D" with the clock's advance
//             over one wait after 200 ms busy, and "pace C R" with the clock
//             advance C and the real milliseconds R of a waitNF(100).
//   ownmalloc a failed allocation of the program's own (it prints "own
//             malloc failed with ENOMEM"), then waitNF(-1) with no window.
//   input     a WxH window that logs what it reads, one line per change, in
//             a loop of wait(10): "key C" for each inkey code, "down K" and
//             "up K" as keyDown(K) changes (K from 1 to vx_keyAlt), "at X Y B"
//             as mouseX, mouseY and mouseB change, "wheel N" for each
//             nonzero mouseW, "press B X Y" as mouseBX and mouseBY of button
//             B change.
//   return    draws and returns from vxMain without waiting.
//   nothing   returns from vxMain at once, opening no window.
//
// The pattern's words carry junk in their top byte, which vram keeps as it
// is and no window may show.
//
// Output is flushed at once, since the program may end by a jump that skips
// the C library's buffers only if they are flushed. At the very end the probe
// complains on stderr if a shared memory segment is still attached to it:
// the driver must have let go of everything it held, on every way out.
#include "vexa.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

namespace {

// The pattern, the same formula as in x11_test.cpp: every pixel differs from
// its neighbours in some channel, so a shift or a scaled copy shows.
int pattern(int x, int y)
{
    return ((x * 7 + y) & 255) << 16 | ((y * 3) & 255) << 8 | ((x ^ y) & 255);
}

void say(const char* s)
{
    std::printf("%s\n", s);
    std::fflush(stdout);
}

double realMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

void drawPattern(int w, int h, bool inverse)
{
    int* v = getGrpB();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[y * w + x] = (inverse ? pattern(x, y) ^ 0xFFFFFF : pattern(x, y)) | int(unsigned(x + 3 * y) << 24);
}

// Runs after main has returned, when the driver has released everything:
// an attached System V segment shows in the process's own mappings.
void checkNoSegment()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("/SYSV") != std::string::npos)
            std::fprintf(stderr, "a shared memory segment is still attached: %s\n", line.c_str());
}

// The input log of PROBE=input; never returns.
void logInput()
{
    static unsigned char down[vx_keyAlt + 1];
    int x = -2, y = -2, b = -1, px[5] = {-1, -1, -1, -1, -1}, py[5] = {-1, -1, -1, -1, -1};
    say("ready");
    for (;;) {
        wait(10);
        for (int k; (k = inkey()) != 0;)
            std::printf("key %d\n", k);
        for (int k = 1; k <= vx_keyAlt; ++k) {
            if (k >= 'A' && k <= 'Z')
                continue; // the same keys as the small letters
            const unsigned char d = (unsigned char)keyDown(k);
            if (d != down[k])
                std::printf("%s %d\n", d ? "down" : "up", k);
            down[k] = d;
        }
        const int nx = mouseX(), ny = mouseY(), nb = mouseB();
        for (int bit : {1, 2, 4})
            if (mouseBX(bit) != px[bit] || mouseBY(bit) != py[bit]) {
                px[bit] = mouseBX(bit);
                py[bit] = mouseBY(bit);
                std::printf("press %d %d %d\n", bit, px[bit], py[bit]);
            }
        if (nx != x || ny != y || nb != b)
            std::printf("at %d %d %d\n", nx, ny, nb);
        x = nx, y = ny, b = nb;
        if (int w = mouseW())
            std::printf("wheel %d\n", w);
        std::fflush(stdout);
    }
}

} // namespace

void vxMain()
{
    std::atexit(checkNoSegment);
    const char* mode = std::getenv("PROBE");
    mode = mode ? mode : "picture";
    int w = 300, h = 200;
    if (const char* s = std::getenv("PROBE_SIZE"))
        std::sscanf(s, "%dx%d", &w, &h);

    if (!std::strcmp(mode, "nothing"))
        return;
    if (!std::strcmp(mode, "ownmalloc")) {
        errno = 0;
        void* volatile p = std::malloc(SIZE_MAX / 2); // volatile: kept and tested
        const int err = errno;
        say(!p && err == ENOMEM ? "own malloc failed with ENOMEM" : "own malloc did not fail");
        std::free(p);
        errno = err; // as the failed allocation left it
        waitNF(-1);
    }
    if (!std::strcmp(mode, "ground"))
        setBCol(0x2468AC);
    openWin(w, h);
    if (!std::strcmp(mode, "picture")) {
        drawPattern(w, h, false);
        say("drawn");
        wait(-1);
        say("after wait");
    } else if (!std::strcmp(mode, "partial")) {
        drawPattern(w, h, false);
        wait(100);
        say("pattern");
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
            return;
        // Any repaint the server asked for while the pattern was going up is
        // handled here, before the image changes.
        wait(100);
        drawPattern(w, h, true);
        flshWin(10, 10, 20, 30);
        waitNF(-1);
    } else if (!std::strcmp(mode, "clock")) {
        wait(10);
        const double busy = realMs();
        while (realMs() - busy < 200) {
        }
        const int c1 = vx_clock();
        waitNF(10);
        std::printf("merge %d\n", vx_clock() - c1);
        waitNF(-2);
        const int c2 = vx_clock();
        const double r = realMs();
        waitNF(100);
        std::printf("pace %d %.1f\n", vx_clock() - c2, realMs() - r);
        std::fflush(stdout);
    } else if (!std::strcmp(mode, "ground")) {
        say("drawn");
        wait(-1);
    } else if (!std::strcmp(mode, "input")) {
        logInput();
    } else if (!std::strcmp(mode, "return")) {
        drawPattern(w, h, false);
    }
}
