// The fuzzing driver (fuzzdrv.h).
#include "fuzzdrv.h"

#include "calls.h"

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>

FuzzDriver fd;

namespace {
std::jmp_buf entry;
int* lent[2]; // the images lent to the library
} // namespace

bool fuzzRun()
{
    for (int i = 0; i < 3; ++i) // nothing pressed, nothing turned yet
        fd.pressX[i] = fd.pressY[i] = -1;
    fd.buttons = 0;
    fd.wheel = 0;
    fd.wheelExact = true;
    fd.soundOpened = false;
    fd.soundTaken = 0;
    std::memset(&vx_work, 0, sizeof vx_work); // as a fresh process has it
    fd.opens = fd.pumps = fd.exits = fd.flushes = fd.eventCount = 0;
    fd.pumpLimit = -1;
    fd.pumping = fd.mayEndOutsidePump = false;
    bool closed = setjmp(entry) != 0;
    if (!closed) {
        vx_init();
        vxMain();
    }
    vx_exit();
    for (int*& p : lent) {
        std::free(p);
        p = nullptr;
    }
    return closed;
}

int vxd_openWin(int w, int h)
{
    if (++fd.opens != 1 || w != vx_work.xsiz || h != vx_work.ysiz)
        fuzzFail("vxd_openWin(%d, %d) call %d with an image of %dx%d", w, h, fd.opens, vx_work.xsiz, vx_work.ysiz);
    fuzzOpened();
    // An image of the driver's own, filled with a pattern that no copy may
    // leave behind, in place of the library's.
    for (int i = 0; i < fd.lends; ++i) {
        lent[i] = static_cast<int*>(std::malloc(std::size_t(w) * std::size_t(h) * sizeof(int)));
        if (!lent[i])
            fuzzFail("no memory for an image to lend");
        std::memset(lent[i], 0xA5, std::size_t(w) * std::size_t(h) * sizeof(int));
        vx_lendImage(lent[i]);
        if (vx_work.vram != lent[i])
            fuzzFail("the library did not take the image lent to it");
    }
    return 1;
}

void vxd_flshWin(int w, int h, int x, int y)
{
    ++fd.flushes;
    fd.lastFlush[0] = w;
    fd.lastFlush[1] = h;
    fd.lastFlush[2] = x;
    fd.lastFlush[3] = y;
}

// What the device plays in one pump: 441 samples for each tick.
static void playTicks()
{
    short s[441];
    for (int t = 0; t < fd.ticksPerPump; ++t) {
        const int n = vx_soundTake(s, 441);
        if (n < 0 || n > 441)
            fuzzFail("vx_soundTake gave %d samples of 441", n);
        for (int i = 0; i < n; ++i)
            if (s[i] < -8000 || s[i] > 8000)
                fuzzFail("sample %d beyond the full level", s[i]);
        fd.soundTaken += n;
    }
}

void vxd_waitNF()
{
    if (fd.pumpLimit >= 0 && fd.pumps >= fd.pumpLimit)
        fuzzFail("pump %d, beyond the %lld the wait needs", fd.pumps + 1, fd.pumpLimit);
    fd.pumping = true;
    if (++fd.pumps >= fd.closeAtPump)
        vxd_exit();
    for (int i = 0; i < fd.eventCount; ++i) {
        const FuzzDriver::Event& e = fd.events[i];
        switch (e.kind) {
            using namespace fuzzin;
        case evKeyChar: vx_keyChar(e.a); break;
        case evKeyPress: vx_keyPress(e.a); break;
        case evKeyRelease: vx_keyRelease(e.a); break;
        case evKeysUp: vx_keysUp(); break;
        case evPointer:
            for (int b = 0; b < 3; ++b)
                if (e.c & ~fd.buttons & (1 << b))
                    fd.pressX[b] = e.a, fd.pressY[b] = e.b;
            fd.buttons = e.c & 7;
            vx_pointer(e.a, e.b, e.c);
            break;
        case evWheel:
            fd.wheel += e.a;
            fd.wheelExact = fd.wheelExact && fd.wheel >= -1000000 && fd.wheel <= 1000000;
            vx_wheel(e.a);
            break;
        }
    }
    fd.eventCount = 0;
    if (fd.opens)
        vx_work.clk = int(std::uint32_t(vx_work.clk) + 10u * std::uint32_t(fd.ticksPerPump));
    playTicks();
    fd.pumping = false;
}

void vxd_exit()
{
    if (!fd.pumping && !fd.mayEndOutsidePump)
        fuzzFail("the program was ended outside a pump");
    ++fd.exits;
    vx_exit();
    std::longjmp(entry, 1);
}

// A device that plays whatever it is given, checked against the sound
// rule's bounds: every sample within the full level.
int vxd_soundOpen()
{
    if (fd.soundOpened)
        fuzzFail("vxd_soundOpen called twice");
    fd.soundOpened = true;
    return 1;
}

void vxd_soundMore()
{
}

int vxd_soundHeld()
{
    return 0;
}

// Prompts read from memory: nothing to wait for.
void vxd_waitStdin()
{
}

int vxd_getSeed()
{
    return fd.seed;
}

// The fuzzer's window has no title to show, nor a file system to save to.
void vxd_setTitle(const char*)
{
}

int vxd_savePng(const char*)
{
    return 1;
}
