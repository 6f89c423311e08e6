// The portable vexa library: state and lifecycle, pacing, raster drawing,
// cell drawing and text. It reaches the platform only through the five vxd_*
// driver operations and otherwise uses the standard library alone.
#include "vexa.h"

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

VxWork vx_work;

namespace {

constexpr int defaultW = 640, defaultH = 400;
constexpr int minW = 160, minH = 1;
constexpr int printLimit = 0xFFFF; // vsnprintf limit, terminator included

// Opens the default window when none is open: the first step of every call
// that needs the image or the cell grid.
void needWin()
{
    if (vx_work.xsiz == 0)
        openWin(defaultW, defaultH);
}

// Moves the cursor down one text line. The row saturates far below any grid,
// so endless line feeds never overflow it.
void nextLine()
{
    if (vx_work.cy < INT_MAX - 3)
        vx_work.cy += 2;
}

bool inside(long long x, long long y)
{
    return x >= 0 && x < vx_work.xsiz && y >= 0 && y < vx_work.ysiz;
}

// The plain store that all text goes through, whatever the draw mode.
void setPix0(int x, int y, int c)
{
    needWin();
    if (inside(x, y))
        vx_work.vram[y * vx_work.xsiz + x] = c;
}

// Combines colour word c into pixel p in draw mode `mode` (mod & 7): the one
// place where the four modes are defined.
inline void combine(int& p, int c, int mode)
{
    switch (mode) {
    case 4: p = c; break;
    case 5: p &= c; break;
    case 6: p |= c; break;
    case 7: p ^= c; break;
    default: break; // modes 0-3 plot nothing
    }
}

// Plots the pixels of a w x h rectangle at (x, y) in the foreground colour and
// draw mode, exactly as one setPix per pixel would. Sizes and positions are
// 64-bit so that no edge computation of the callers overflows; the loops cover
// only the part inside the image, which is all that setPix would change, so a
// huge or far-away rectangle costs nothing. Nothing can change the colour or
// the mode while it runs, so both are read once, and each row is one run.
void fillArea(long long w, long long h, long long x, long long y)
{
    if (w <= 0 || h <= 0)
        return;
    needWin();
    const VxWork& v = vx_work;
    long long x0 = x < 0 ? 0 : x, x1 = x + w < v.xsiz ? x + w : v.xsiz;
    long long y0 = y < 0 ? 0 : y, y1 = y + h < v.ysiz ? y + h : v.ysiz;
    const int c = v.col, mode = v.mod & 7;
    for (long long py = y0; py < y1; ++py) {
        int* row = v.vram + py * v.xsiz;
        for (long long px = x0; px < x1; ++px)
            combine(row[px], c, mode);
    }
}

void* allocate(long long count, std::size_t size)
{
    return std::malloc(std::size_t(count) * size);
}

template <typename T>
void release(T*& p)
{
    if (p) {
        std::free(const_cast<void*>(static_cast<const void*>(p)));
        p = nullptr;
    }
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
    w.xsiz = 0;
    w.cy = 0;
    w.cx = 0;
    w.col = 0x7F7F7F;
    w.bcol = 0;
    w.tabsiz = 8;
    w.ftyp = static_cast<unsigned char*>(allocate(vx_glyphs, 1));
    w.fptn = static_cast<const unsigned char**>(allocate(vx_glyphs, sizeof(const unsigned char*)));
    if (!w.ftyp || !w.fptn)
        vxd_exit();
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
    std::srand(unsigned(vxd_getSeed()));
}

void openWin(int w, int h)
{
    VxWork& v = vx_work;
    if (v.xsiz != 0)
        return;
    // Refused: too small, or so large that a pixel index would not fit an int
    // (which also keeps every byte count within size_t).
    if (w < minW || h < minH || (long long)w * h > INT_MAX)
        return;
    v.cbuf = v.cbuf1 = v.cbuf2 = nullptr;
    v.vram = static_cast<int*>(allocate((long long)w * h, sizeof(int)));
    if (!v.vram)
        vxd_exit();
    v.xsiz = w;
    v.ysiz = h;
    v.cxsiz = cellsFor(w);
    v.cysiz = cellsFor(h);
    long long cells = (long long)v.cxsiz * v.cysiz;
    v.cbuf = static_cast<int*>(allocate(cells, sizeof(int)));
    v.cbuf1 = static_cast<int*>(allocate(cells, sizeof(int)));
    v.cbuf2 = static_cast<int*>(allocate(cells, sizeof(int)));
    if (!v.cbuf || !v.cbuf1 || !v.cbuf2)
        vxd_exit();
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
        for (;;)
            vxd_waitNF();
    }
    if (elapsed() < ms) {
        if (v.xsiz == 0) // no window, no ticks: the wait could never end
            return;
        while (elapsed() < ms)
            vxd_waitNF();
    }
    v.clk0 = int(std::uint32_t(v.clk0) + std::uint32_t(ms));
}

// ---------------------------------------------------------------------------
// Pixels and colours

void setPix(int x, int y, int c)
{
    needWin();
    if (!inside(x, y))
        return;
    combine(vx_work.vram[y * vx_work.xsiz + x], c, vx_work.mod & 7);
}

int getPix(int x, int y)
{
    needWin();
    if (!inside(x, y))
        return -1;
    return vx_work.vram[y * vx_work.xsiz + x];
}

void setMode(int m)
{
    int& mod = vx_work.mod;
    if (m & 4)
        mod = (mod & ~7) | (m & 7);
    if (m & 0x10)
        mod = (mod & ~0x18) | (m & 0x18);
}

void setCol(int c)
{
    vx_work.col = c;
}

void setBCol(int c)
{
    vx_work.bcol = c;
}

int rgb(int r, int g, int b)
{
    return (r << 16) | (g << 8) | b;
}

void color(int fg, int bg)
{
    static constexpr int t[16] = {
        0x000000, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
        0x5F5F5F, 0x00007F, 0x007F00, 0x007F7F, 0x7F0000, 0x7F007F, 0x7F7F00, 0x7F7F7F,
    };
    if (fg >= 0 && fg <= 15)
        setCol(t[fg]);
    if (bg >= 0 && bg <= 15)
        setBCol(t[bg]);
}

// ---------------------------------------------------------------------------
// Shapes

void fillRect(int w, int h, int x, int y)
{
    fillArea(w, h, x, y);
}

void drawRect(int w, int h, int x, int y)
{
    if (w <= 0)
        return;
    // Corners belong to the top and bottom rows; the sides fill in between.
    long long W = w, H = h, X = x, Y = y;
    if (H >= 1)
        fillArea(W, 1, X, Y);
    if (H >= 2)
        fillArea(W, 1, X, Y + H - 1);
    if (H >= 3)
        fillArea(1, H - 2, X, Y + 1);
    if (H >= 3 && W >= 2)
        fillArea(1, H - 2, X + W - 1, Y + 1);
}

void drawLine(int x0, int y0, int x1, int y1)
{
    // Fixed point with 10 fraction bits. The arithmetic is 64-bit, which gives
    // the same points as 32-bit wherever that fits and stays defined for any
    // int endpoints. Point k lies at (x0, y0) * 1024 + k * (sx, sy).
    long long dx = (long long)x1 - x0, dy = (long long)y1 - y0;
    long long ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    long long n, sx, sy;
    bool xMajor = ax >= ay;
    if (xMajor) {
        n = ax + 1;
        sx = x0 <= x1 ? 1024 : -1024;
        sy = (y0 <= y1 ? (dy + 1) * 1024 : (dy - 1) * 1024) / n;
    } else {
        n = ay + 1;
        sy = y0 <= y1 ? 1024 : -1024;
        sx = (x0 <= x1 ? (dx + 1) * 1024 : (dx - 1) * 1024) / n;
    }
    needWin();
    // The major coordinate moves one pixel per point, so only the points whose
    // major coordinate lies inside the image can be plotted: visit just those.
    long long major0 = xMajor ? x0 : y0, size = xMajor ? vx_work.xsiz : vx_work.ysiz;
    bool up = (xMajor ? sx : sy) > 0;
    long long first = up ? -major0 : major0 - (size - 1);
    long long last = up ? size - 1 - major0 : major0;
    if (first < 0)
        first = 0;
    if (last > n - 1)
        last = n - 1;
    long long X = (long long)x0 * 1024, Y = (long long)y0 * 1024;
    for (long long k = first; k <= last; ++k) {
        long long px = (X + k * sx) >> 10, py = (Y + k * sy) >> 10;
        if (inside(px, py))
            setPix(int(px), int(py), vx_work.col);
    }
}

// ---------------------------------------------------------------------------
// Cells and text

void vx_putchar8b(int column, int row, int index, int fg, int bg)
{
    VxWork& v = vx_work;
    if (column < 0 || column >= v.cxsiz || row < 0 || row >= v.cysiz)
        return;
    v.cbuf[row * v.cxsiz + column] = index;
    static constexpr unsigned char blank[8] = {};
    const unsigned char* p = index >= 0 && index < vx_glyphs && v.fptn[index] ? v.fptn[index] : blank;
    for (int r = 0; r < 8; ++r)
        for (int b = 0; b < 8; ++b)
            setPix0(8 * column + b, 8 * row + r, (p[r] >> (7 - b)) & 1 ? fg : bg);
}

void cls()
{
    needWin();
    VxWork& v = vx_work;
    for (int r = 0; r < v.cysiz; ++r)
        for (int c = 0; c < v.cxsiz; ++c)
            vx_putchar8b(c, r, 32, v.col, v.bcol);
}

void vx_putc(int ch)
{
    needWin();
    VxWork& v = vx_work;
    if (v.cx + 1 >= v.cxsiz) { // wrap before the last column
        v.cx = 0;
        nextLine();
    }
    if (v.cy + 2 >= v.cysiz)
        vx_scroll16();
    switch (ch) {
    case 13:
        v.cx = 0;
        break;
    case 10:
        v.cx = 0;
        nextLine();
        break;
    case 9:
        do {
            vx_putchar8b(v.cx, v.cy, 32, v.col, v.bcol);
            vx_putchar8b(v.cx, v.cy + 1, 288, v.col, v.bcol);
            ++v.cx;
        } while (v.cx % v.tabsiz != 0);
        break;
    default:
        ch &= 0xFF;
        vx_putchar8b(v.cx, v.cy, ch, v.col, v.bcol);
        vx_putchar8b(v.cx, v.cy + 1, ch + 256, v.col, v.bcol);
        ++v.cx;
        break;
    }
}

void vx_puts(const char* s)
{
    for (; *s; ++s)
        vx_putc((unsigned char)*s);
}

void vx_puts1(const char* s)
{
    vx_puts(s);
    vx_putc(10);
}

void vx_printf(const char* fmt, ...)
{
    char buf[printLimit + 1];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, printLimit, fmt, ap);
    va_end(ap);
    vx_puts(buf);
}

void locate(int x, int y)
{
    needWin();
    VxWork& v = vx_work;
    if (x >= 0 && x < v.cxsiz && y >= 0 && y <= v.cysiz) {
        v.cx = x;
        v.cy = 2 * y;
    }
}

void vx_scroll16()
{
}

// ---------------------------------------------------------------------------
// Input

int vx_scanf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = std::vscanf(fmt, ap);
    va_end(ap);
    return n;
}

// Formats and prints a prompt as vx_printf does, then shows the whole image
// with one pump: the read that follows blocks the pump, and a prompt that
// first appeared at the next wait would be seen only after its answer.
static void prompt(const char* fmt, va_list ap)
{
    char buf[printLimit + 1];
    std::vsnprintf(buf, printLimit, fmt, ap);
    vx_puts(buf);
    if (vx_work.xsiz != 0) {
        flshWin(vx_work.xsiz, vx_work.ysiz, 0, 0);
        vxd_waitNF();
    }
}

int inptInt(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    prompt(fmt, ap);
    va_end(ap);
    int value = 0; // stays 0 when nothing could be read
    vx_scanf("%d", &value);
    return value;
}

// Prints the prompt, then reads a double; 0.0 when nothing could be read.
static double promptDouble(const char* fmt, va_list ap)
{
    prompt(fmt, ap);
    double value = 0.0;
    vx_scanf("%lf", &value);
    return value;
}

double inptFlot(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    double value = promptDouble(fmt, ap);
    va_end(ap);
    return value;
}

double inptFloat(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    double value = promptDouble(fmt, ap);
    va_end(ap);
    return value;
}
