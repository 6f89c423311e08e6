// The text console: the glyph store's cells, cls, the cursor, character,
// string and formatted output, and the number prompts on standard input.
// Text draws its cells whole (ink and paper) whatever the draw mode.
#include "vexa.h"

#include "internal.h"

#include <climits>
#include <cstdarg>
#include <cstdint>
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

namespace {

// A character's two cells as drawn, for vx_puts's runs: 16 rows of 8 pixels,
// with what they were drawn from (the patterns' 16 bytes and the colours),
// so that a character printed again in the same colours is 16 row copies.
// Patterns are compared, not trusted: a program may change the glyph store.
struct DrawnChar {
    std::uint64_t top, bottom; // the two patterns' bytes
    int fg, bg;
    bool drawn;
    alignas(32) int px[16][8];
};
DrawnChar drawnChars[256];

// The 8 bytes of glyph index's pattern (0 <= index < 512), as one word.
std::uint64_t patternBytes(int index)
{
    const unsigned char* p = vx_work.fptn[index];
    std::uint64_t b = 0;
    if (p)
        std::memcpy(&b, p, 8);
    return b;
}

// The pixels of character ch (glyphs ch and ch + 256) in colours fg and bg.
const int* drawnChar(int ch, int fg, int bg)
{
    DrawnChar& d = drawnChars[ch];
    const std::uint64_t top = patternBytes(ch), bottom = patternBytes(ch + 256);
    if (!((d.top == top) & (d.bottom == bottom) & (d.fg == fg) & (d.bg == bg) & d.drawn)) [[unlikely]] {
        unsigned char bytes[16];
        std::memcpy(bytes, &top, 8);
        std::memcpy(bytes + 8, &bottom, 8);
        for (int r = 0; r < 16; ++r)
            patternRow(d.px[r], 8, bytes[r], fg, bg);
        d.top = top, d.bottom = bottom, d.fg = fg, d.bg = bg, d.drawn = true;
    }
    return &d.px[0][0];
}

// The fast path of vx_puts: the characters of s from its start that vx_putc
// would draw at the cursor with no wrap, scroll or control character between
// them, drawn as one run (the cursor's tests made once, each character's two
// cells 16 row copies). The same cells and pixels as vx_putc, one by one; how
// many it drew.
int putRun(const unsigned char* s)
{
    VxWork& v = vx_work;
    // Columns 0 .. cxsiz - 2 of a line above the last two lie wholly in the
    // image (the grid rounds the image up to whole cells).
    if (v.cx < 0 || v.cy < 0 || v.cy >= v.cysiz - 2)
        return 0;
    const int room = v.cxsiz - 1 - v.cx;
    int n = 0;
    while (n < room && s[n] != 0 && s[n] != 9 && s[n] != 10 && s[n] != 13)
        ++n;
    const std::size_t xsiz = std::size_t(v.xsiz);
    const int fg = v.col, bg = v.bcol;
    int* out = v.vram + std::size_t(8 * v.cy) * xsiz + 8 * std::size_t(v.cx);
    int* upper = v.cbuf + std::size_t(v.cy) * std::size_t(v.cxsiz) + std::size_t(v.cx);
    int* lower = upper + v.cxsiz;
    for (int k = 0; k < n; ++k, out += 8) {
        const int ch = s[k];
        upper[k] = ch;
        lower[k] = ch + 256;
        const int* px = drawnChar(ch, fg, bg);
        int* o = out;
        for (int r = 0; r < 16; ++r, o += xsiz, px += 8)
            std::memcpy(o, px, 8 * sizeof(int));
    }
    v.cx += n;
    return n;
}
} // namespace

void vx_puts(const char* s)
{
    const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
    while (*u) {
        const int n = putRun(u);
        if (n > 0)
            u += n;
        else
            vx_putc(*u++);
    }
}

void vx_puts1(const char* s)
{
    vx_puts(s);
    vx_putc(10);
}

static char printBuffer[printLimit + 1];

// A format that is only text, a string with no '%' or "%s" of a string, is
// that text: returned as it is when it is below the limit (vsnprintf would
// copy it unchanged), which spares the copy to the callers that print a
// string, as most do. A null string goes to vsnprintf, which says so.
const char* vx_internal::format(const char* fmt, va_list ap)
{
    const char* text = nullptr;
    if (fmt[0] == '%' && fmt[1] == 's' && fmt[2] == 0) {
        va_list args;
        va_copy(args, ap);
        text = va_arg(args, const char*);
        va_end(args);
    } else if (!std::strchr(fmt, '%')) {
        text = fmt;
    }
    if (text && std::memchr(text, 0, printLimit)) // at most printLimit - 1 characters
        return text;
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
