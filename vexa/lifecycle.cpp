// The library's state and lifecycle, and the pacing of frames: vx_work,
// vx_init, openWin and the default window's size, vx_exit, the image a driver
// lends, the clock, random numbers, flshWin, wait and waitNF. The library
// reaches the platform only through the vxd_* driver operations (vexa.h) and
// otherwise uses the standard library alone; raster.cpp draws, text.cpp
// prints and reads, input.cpp and sound.cpp hold the keys, the mouse and the
// sound.
#include "vexa.h"

#include "internal.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using vx_internal::needWin;

VxWork vx_work;

// True from the start of a waitNF(-1): only the end of the program ends it.
static bool waitingForever;

// Why the library ended the program through vxd_exit (vx_exitReason), or
// null: set just before the call, so that a driver never has to guess.
static const char* exitReason;

namespace {

constexpr int minW = 160, minH = 1;

// True when count elements of size bytes can be counted in a size_t, which
// has 32 bits in a 32-bit build: there 4 * w * h wraps long before w * h
// passes INT_MAX (32768 x 32768 pixels would ask for 0 bytes).
bool fitsBytes(long long count, std::size_t size)
{
    return count >= 0 && std::uint64_t(count) <= SIZE_MAX / size;
}

// Memory for count elements of size bytes, or null when there is none or its
// byte count would not fit a size_t (never a wrapped, smaller block).
void* allocate(long long count, std::size_t size)
{
    return fitsBytes(count, size) ? std::malloc(std::size_t(count) * size) : nullptr;
}

template <typename T>
void release(T*& p)
{
    if (p) {
        std::free(const_cast<void*>(static_cast<const void*>(p)));
        p = nullptr;
    }
}

// Ends the program because it cannot go on: the driver reads why.
[[noreturn]] void endFor(const char* why)
{
    exitReason = why;
    vxd_exit();
}

// The columns or rows of cells that cover n pixels, (n + 7) / 8 without overflow.
int cellsFor(int n)
{
    return n / 8 + (n % 8 != 0);
}

} // namespace

// ---------------------------------------------------------------------------
// Lifecycle

void vx_init()
{
    VxWork& w = vx_work;
    exitReason = nullptr;
    w.xsiz = 0;
    w.cy = 0;
    w.cx = 0;
    w.col = 0x7F7F7F;
    w.bcol = 0;
    w.tabsiz = 8;
    w.ftyp = static_cast<unsigned char*>(allocate(vx_glyphs, 1));
    w.fptn = static_cast<const unsigned char**>(allocate(vx_glyphs, sizeof(const unsigned char*)));
    if (!w.ftyp || !w.fptn)
        endFor("out of memory for the font");
    for (int i = 0; i < vx_glyphs; ++i) {
        w.ftyp[i] = 0;
        w.fptn[i] = nullptr;
    }
    // Each 16-row font glyph is two 8x8 patterns: the top half at its code,
    // the bottom half at code + 256.
    for (int c = 0; c < 256; ++c) {
        w.ftyp[c] = 1;
        w.fptn[c] = &hankaku[16 * c];
        w.ftyp[256 + c] = 1;
        w.fptn[256 + c] = &hankaku[16 * c + 8];
    }
    w.clk = 0;
    w.clk0 = 0;
    w.mod = 20;
    waitingForever = false;
    vx_inputInit();
    vx_soundInit();
    std::srand(unsigned(vxd_getSeed()));
}

void openWin(int w, int h)
{
    VxWork& v = vx_work;
    if (v.xsiz != 0)
        return;
    // Refused: too small, or so large that a pixel index would not fit an int
    // or the image's byte count a size_t. The cell grids are smaller than the
    // image, so their byte counts fit then too.
    const long long pixels = (long long)w * h;
    if (w < minW || h < minH || pixels > INT_MAX || !fitsBytes(pixels, sizeof(int)))
        return;
    v.cbuf = v.cbuf1 = v.cbuf2 = nullptr;
    v.vram = static_cast<int*>(allocate(pixels, sizeof(int)));
    if (!v.vram)
        endFor("out of memory for the window");
    v.xsiz = w;
    v.ysiz = h;
    v.cxsiz = cellsFor(w);
    v.cysiz = cellsFor(h);
    long long cells = (long long)v.cxsiz * v.cysiz;
    v.cbuf = static_cast<int*>(allocate(cells, sizeof(int)));
    v.cbuf1 = static_cast<int*>(allocate(cells, sizeof(int)));
    v.cbuf2 = static_cast<int*>(allocate(cells, sizeof(int)));
    if (!v.cbuf || !v.cbuf1 || !v.cbuf2)
        endFor("out of memory for the window");
    cls();
    vxd_openWin(w, h);
}

// True while vram is memory a driver lent through vx_lendImage: the driver
// releases it, after vx_exit.
static bool imageLent;

void vx_lendImage(int* pixels)
{
    VxWork& v = vx_work;
    if (!pixels || !v.vram || pixels == v.vram)
        return;
    std::memcpy(pixels, v.vram, std::size_t(v.xsiz) * std::size_t(v.ysiz) * sizeof(int));
    if (!imageLent)
        std::free(v.vram);
    v.vram = pixels;
    imageLent = true;
}

const char* vx_exitReason()
{
    return exitReason;
}

void vx_title(const char* path, char* title)
{
    const char* slash = std::strrchr(path, '/');
    vx_titleCut(slash ? slash + 1 : path, title);
}

void vx_exit()
{
    VxWork& v = vx_work;
    if (imageLent) {
        v.vram = nullptr; // the driver's to release
        imageLent = false;
    }
    release(v.vram);
    release(v.cbuf);
    release(v.cbuf1);
    release(v.cbuf2);
    release(v.ftyp);
    release(v.fptn);
}

int* getGrpB()
{
    needWin();
    return vx_work.vram;
}

int vx_clock()
{
    return vx_work.clk;
}

void seedRnd(int seed)
{
    std::srand(unsigned(seed));
}

int rnd(int n)
{
    if (n == 0)
        return 0;
    // A 15-bit draw, whatever the platform's RAND_MAX.
    int r = std::rand() & 0x7FFF;
    if (n > 4096)
        r |= (std::rand() & 0x7FFF) << 15;
    return r % n;
}

// ---------------------------------------------------------------------------
// Pacing

void flshWin(int w, int h, int x, int y)
{
    vxd_flshWin(w, h, x, y);
}

void wait(int ms)
{
    flshWin(vx_work.xsiz, vx_work.ysiz, 0, 0);
    waitNF(ms);
}

int vx_waitsForever()
{
    return waitingForever;
}

// clk - clk0 in wrapping 32-bit arithmetic, as a signed number.
static int elapsed()
{
    return int(std::uint32_t(vx_work.clk) - std::uint32_t(vx_work.clk0));
}

void waitNF(int ms)
{
    VxWork& v = vx_work;
    if (ms == -2) {
        v.clk0 = v.clk;
        return;
    }
    if (ms == -1) {
        if (v.xsiz == 0) // no window: nothing will ever close
            vxd_exit();
        waitingForever = true;
        for (;;)
            vxd_waitNF();
    }
    if (ms < 0) {
        // The reference moves back by -ms, but never further than INT_MAX
        // behind the clock: beyond that the wrapping difference would turn
        // negative and the next wait would pump for weeks.
        const long long behind = (long long)elapsed() - ms;
        v.clk0 = behind > INT_MAX ? int(std::uint32_t(v.clk) - std::uint32_t(INT_MAX))
                                  : int(std::uint32_t(v.clk0) + std::uint32_t(ms));
        return;
    }
    if (elapsed() < ms) {
        if (v.xsiz == 0) // no window, no ticks: the wait could never end
            return;
        // Pump until the clock has moved the rest of the way, counted in 64
        // bits from here: near INT_MAX the wrapping difference would jump
        // past ms to a negative number, and the wait would go on for weeks.
        const long long rest = (long long)ms - elapsed();
        long long moved = 0;
        for (std::uint32_t last = std::uint32_t(v.clk); moved < rest; last = std::uint32_t(v.clk)) {
            vxd_waitNF();
            moved += std::uint32_t(v.clk) - last;
        }
    }
    v.clk0 = int(std::uint32_t(v.clk0) + std::uint32_t(ms));
}
