// The text console: the glyph store's cells, cls, the cursor, character,
// string and formatted output, and the number prompts on standard input.
// Text draws its cells whole (ink and paper) whatever the draw mode.
#include "vexa.h"

#include "internal.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

using vx_internal::floorDiv;
using vx_internal::needWin;
using vx_internal::rowMasks;

namespace {

constexpr int printLimit = 0xFFFF; // vsnprintf limit, terminator included

// Moves the cursor down one text line. The row saturates far below any grid,
// so endless line feeds never overflow it.
void nextLine()
{
    if (vx_work.cy < INT_MAX - 3)
        vx_work.cy += 2;
}
// The glyph-store pattern of a glyph index; 8 blank rows for an index without one.
const unsigned char* pattern(int index)
{
    static constexpr unsigned char blank[8] = {};
    const unsigned char* p = index >= 0 && index < vx_glyphs ? vx_work.fptn[index] : nullptr;
    return p ? p : blank;
}

// The first n (at most 8) pixels of one pattern row, bits, at out: bit 7 the
// leftmost, a set bit fg and a clear one bg. Each pixel is bg, or fg through
// the bit's mask. A whole row of 8 is built in a local row (which nothing can
// alias) and copied, which compiles to a few vector operations.
inline void patternRow(int* out, int n, unsigned bits, int fg, int bg)
{
    const int* mask = rowMasks.m[bits & 0xFF];
    const int diff = fg ^ bg;
    if (n == 8) {
        int row[8];
        for (int b = 0; b < 8; ++b)
            row[b] = bg ^ (diff & mask[b]);
        std::memcpy(out, row, sizeof row);
    } else {
        for (int b = 0; b < n; ++b)
            out[b] = bg ^ (diff & mask[b]);
    }
}

// Draws pattern p into cell (column, row) of the grid: the cell's 64 plain
// stores, clipped to the image once for the cell (only the last column and
// row of cells can lie partly outside it).
void drawCell(int column, int row, const unsigned char* p, int fg, int bg)
{
    const int xsiz = vx_work.xsiz, ysiz = vx_work.ysiz;
    const int x = 8 * column, y = 8 * row;
    const int nx = xsiz - x < 8 ? xsiz - x : 8, ny = ysiz - y < 8 ? ysiz - y : 8;
    int* out = vx_work.vram + std::size_t(y) * xsiz + x;
    if (nx == 8) // the whole width: rows of 8, each a few vector operations
        for (int r = 0; r < ny; ++r, out += xsiz)
            patternRow(out, 8, p[r], fg, bg);
    else
        for (int r = 0; r < ny; ++r, out += xsiz)
            patternRow(out, nx, p[r], fg, bg);
}
} // namespace

// ---------------------------------------------------------------------------
// Cells and text

void vx_putchar8b(int column, int row, int index, int fg, int bg)
{
    VxWork& v = vx_work;
    if (column < 0 || column >= v.cxsiz || row < 0 || row >= v.cysiz)
        return;
    v.cbuf[row * v.cxsiz + column] = index;
    drawCell(column, row, pattern(index), fg, bg);
}

void cls()
{
    needWin();
    // vx_putchar8b(c, r, 32, col, bcol) for every cell, one image row at a
    // time: each row of the image repeats one row of glyph 32's pattern, and a
    // pattern row that is blank (as all of glyph 32's are) is one run of bcol.
    const int xsiz = vx_work.xsiz, ysiz = vx_work.ysiz, cells = vx_work.cxsiz * vx_work.cysiz;
    const int fg = vx_work.col, bg = vx_work.bcol;
    const unsigned char* p = pattern(32);
    int* out = vx_work.vram;
    for (int y = 0; y < ysiz; ++y, out += xsiz) {
        if (unsigned bits = p[y % 8]; bits != 0) {
            for (int x = 0; x < xsiz; x += 8)
                patternRow(out + x, xsiz - x < 8 ? xsiz - x : 8, bits, fg, bg);
        } else {
            vx_internal::fillWords(out, std::size_t(xsiz), bg);
        }
    }
    int* cbuf = vx_work.cbuf;
    for (int i = 0; i < cells; ++i)
        cbuf[i] = 32;
}

// Draws glyphs upper and lower into the two cells of the cursor's text line.
static void drawAtCursor(int upper, int lower)
{
    const VxWork& v = vx_work;
    vx_putchar8b(v.cx, v.cy, upper, v.col, v.bcol);
    if (v.cy < INT_MAX) // a row set directly to INT_MAX has no cell below it
        vx_putchar8b(v.cx, v.cy + 1, lower, v.col, v.bcol);
}

void vx_putc(int ch)
{
    needWin();
    VxWork& v = vx_work;
    if (v.cx >= v.cxsiz - 1) { // wrap before the last column
        v.cx = 0;
        nextLine();
    }
    if (v.cy >= v.cysiz - 2)
        vx_scroll16();
    switch (ch) {
    case 13:
        v.cx = 0;
        break;
    case 10:
        v.cx = 0;
        nextLine();
        break;
    case 9: {
        // Blanks up to the next multiple of the tab size, at least one; a size
        // below 1 counts as 1. Only the cells inside the grid are drawn, so
        // from outside it the cursor goes to the stop at once, however far.
        const int t = v.tabsiz < 1 ? 1 : v.tabsiz;
        const long long stop = (floorDiv(v.cx, t) + 1) * t;
        for (; v.cx >= 0 && v.cx < v.cxsiz && v.cx < stop; ++v.cx)
            drawAtCursor(32, 288);
        v.cx = int(stop);
        break;
    }
    default:
        ch &= 0xFF;
        drawAtCursor(ch, ch + 256);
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

static char printBuffer[printLimit + 1];

const char* vx_internal::format(const char* fmt, va_list ap)
{
    std::vsnprintf(printBuffer, printLimit, fmt, ap);
    return printBuffer;
}

void vx_printf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const char* text = vx_internal::format(fmt, ap);
    va_end(ap);
    vx_puts(text);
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
    vx_puts(vx_internal::format(fmt, ap));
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
    vxd_waitStdin();
    vx_scanf("%d", &value);
    return value;
}

// Prints the prompt, then reads a double; 0.0 when nothing could be read.
static double promptDouble(const char* fmt, va_list ap)
{
    prompt(fmt, ap);
    double value = 0.0;
    vxd_waitStdin();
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
