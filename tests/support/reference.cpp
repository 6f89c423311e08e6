// The literal per-pixel model of the drawing rules (see reference.h).
#include "reference.h"

#include "vexa.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace ref {

namespace {

// Tells whether v can be narrowed to int unchanged; the 64-bit sums below are checked with it
// before they are cast.
bool fits32(long long v)
{
    return v >= INT_MIN && v <= INT_MAX;
}

// The range of i in [0, n) for which start + i lies in [0, size): the only
// indices whose pixels the bounds test can let through.
void visible(long long start, long long n, long long size, long long& first, long long& end)
{
    // With start -3, n 10 and size 5 this gives first 3 and end 8, the positions 0 to 4. When
    // nothing is visible, or n is zero or negative, end is not above first, so the callers' loops
    // do not run.
    first = std::max(0LL, -start);
    end = std::min(n, size - start);
}

} // namespace

// Both buffers must have their new sizes before cls, which stores through them. The zeros in cbuf
// do not last: cls puts 32 into every cell. The cursor, colours and mode keep their values.
void openWin(Screen& s, int w, int h)
{
    s.xsiz = w;
    s.ysiz = h;
    // Rounded up, so a strip narrower than a cell still gets one: 161 pixels give 21 columns, the
    // last of them mostly outside the image and clipped by setPix0.
    s.cxsiz = (w + 7) / 8;
    s.cysiz = (h + 7) / 8;
    s.vram.assign(std::size_t(w) * h, 0);
    s.cbuf.assign(std::size_t(s.cxsiz) * s.cysiz, 0);
    cls(s);
}

// Two bit groups change independently, each only when its own flag is in m. From mod 20, m = 7
// replaces the low three bits and gives 23, while m = 3 carries neither flag and changes nothing.
void setMode(Screen& s, int m)
{
    if (m & 4)
        s.mod = (s.mod & ~7) | (m & 7);
    if (m & 0x10)
        s.mod = (s.mod & ~0x18) | (m & 0x18);
}

void fillRect(Screen& s, int w, int h, int x, int y)
{
    long long i0, i1, j0, j1;
    visible(y, h, s.ysiz, i0, i1);
    visible(x, w, s.xsiz, j0, j1);
    for (long long i = i0; i < i1; ++i)
        for (long long j = j0; j < j1; ++j)
            setPix(s, x + j, y + i, s.col);
}

// The four edges never share a pixel: the side columns leave out the top and bottom rows. In XOR
// mode a corner plotted twice would come back to its old colour.
void drawRect(Screen& s, int w, int h, int x, int y)
{
    // The four calls in the 64-bit sums that keep edges far outside from
    // wrapping; each fillRect argument below fits an int when it can draw.
    auto fill = [&s](long long fw, long long fh, long long fx, long long fy) {
        // A position that does not fit an int lies beyond every image, so leaving the call out
        // loses no pixel.
        if (fits32(fx) && fits32(fy))
            fillRect(s, int(fw), int(fh), int(fx), int(fy));
    };
    if (w <= 0)
        return;
    if (h >= 1)
        fill(w, 1, x, y);
    if (h >= 2)
        fill(w, 1, x, (long long)y + h - 1);
    if (h >= 3)
        fill(1, h - 2, x, (long long)y + 1);
    // With w = 1 the right column would be the left one again, hence the test on w.
    if (h >= 3 && w >= 2)
        fill(1, h - 2, (long long)x + w - 1, (long long)y + 1);
}

void drawLine(Screen& s, int x0, int y0, int x1, int y1)
{
    long long dx = (long long)x1 - x0, dy = (long long)y1 - y0;
    long long ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    bool xMajor = ax >= ay;
    long long n, sx, sy;
    if (xMajor) {
        n = ax + 1;
        sx = x0 <= x1 ? 1024 : -1024;
        // The extent plus one is spread over n points, so both ends get a full share. From (0, 0)
        // to (3, 1), n is 4 and sy is 2 * 1024 / 4 = 512, which gives the rows 0, 0, 1, 1 after
        // the shift.
        sy = (y0 <= y1 ? (dy + 1) * 1024 : (dy - 1) * 1024) / n;
    } else {
        n = ay + 1;
        sy = y0 <= y1 ? 1024 : -1024;
        sx = (x0 <= x1 ? (dx + 1) * 1024 : (dx - 1) * 1024) / n;
    }
    // Only the points whose major coordinate lies in the image can be plotted.
    long long major0 = xMajor ? x0 : y0, size = xMajor ? s.xsiz : s.ysiz;
    long long first, end;
    if ((xMajor ? sx : sy) > 0)
        visible(major0, n, size, first, end);
    else { // major coordinate major0 - k
        // Going down, major0 - k must stay in [0, size): with major0 12 and size 10, k runs from 3
        // to 12, so end is 13.
        first = std::max(0LL, major0 - (size - 1));
        end = std::min(n, major0 + 1);
    }

    long long X0 = (long long)x0 * 1024, Y0 = (long long)y0 * 1024;
    // Each coordinate changes in one direction only, so when the first and last points fit 32
    // bits, those between them fit too.
    bool literal = fits32(X0) && fits32(Y0) && fits32((long long)x1 * 1024) && fits32((long long)y1 * 1024) &&
                   fits32((ax + 1) * 1024) && fits32((ay + 1) * 1024) && fits32(X0 + (n - 1) * sx) &&
                   fits32(Y0 + (n - 1) * sy);
    if (literal) {
        // The rule as written, on 32-bit ints: every value below fits.
        const int X = int(X0), Y = int(Y0), stepX = int(sx), stepY = int(sy);
        for (int k = int(first); k < int(end); ++k)
            setPix(s, (X + k * stepX) >> 10, (Y + k * stepY) >> 10, s.col);
    } else {
        for (long long k = first; k < end; ++k)
            setPix(s, (X0 + k * sx) >> 10, (Y0 + k * sy) >> 10, s.col);
    }
}

// The font holds 16 rows per glyph and a cell shows 8. Index 65 gives the upper half of glyph 65,
// at byte 1040, and 321 its lower half, at byte 1048.
const unsigned char* pattern(int index)
{
    static const unsigned char blank[8] = {};
    if (index >= 0 && index < 256)
        return &hankaku[16 * index];
    if (index >= 256 && index < 512)
        return &hankaku[16 * (index - 256) + 8];
    return blank;
}

// The index is recorded even when it has no pattern and the cell comes out blank. Bit 7 of a row
// is its leftmost pixel, and the draw mode plays no part, since setPix0 stores plainly.
void vx_putchar8b(Screen& s, int column, int row, int index, int fg, int bg)
{
    if (column < 0 || column >= s.cxsiz || row < 0 || row >= s.cysiz)
        return;
    s.cbuf[std::size_t(row) * s.cxsiz + column] = index;
    const unsigned char* p = pattern(index);
    for (int r = 0; r < 8; ++r)
        for (int b = 0; b < 8; ++b)
            setPix0(s, 8LL * column + b, 8LL * row + r, (p[r] >> (7 - b)) & 1 ? fg : bg);
}

void cls(Screen& s)
{
    for (int r = 0; r < s.cysiz; ++r)
        for (int c = 0; c < s.cxsiz; ++c)
            vx_putchar8b(s, c, r, 32, s.col, s.bcol);
}

namespace {
// A text line is two cell rows high. Nothing scrolls: cy may run below the grid, where glyphs are
// dropped, and it stops growing near INT_MAX instead of overflowing.
void nextLine(Screen& s)
{
    if (s.cy < INT_MAX - 3)
        s.cy += 2;
}
} // namespace

void vx_putc(Screen& s, int ch)
{
    // The wrap comes before the code is looked at and one column early: in a grid of 20 columns,
    // text fills columns 0 to 18. A line feed that arrives at column 19 therefore moves down two
    // text lines.
    if ((long long)s.cx + 1 >= s.cxsiz) {
        s.cx = 0;
        nextLine(s);
    }
    switch (ch) {
    case 13:
        s.cx = 0;
        break;
    case 10:
        s.cx = 0;
        nextLine(s);
        break;
    case 9: {
        // Blanks from the cursor up to the next multiple of the tab size,
        // at least one; only the cells that lie in the grid are drawn.
        long long t = s.tabsiz < 1 ? 1 : s.tabsiz, cx = s.cx;
        // Division truncates towards zero, so a negative cursor needs its own form: cx -3 with t 8
        // gives q -1 and stop 0.
        long long q = cx >= 0 ? cx / t : -((-cx + t - 1) / t); // floor(cx / t)
        long long stop = (q + 1) * t, first, end;
        visible(cx, stop - cx, s.cxsiz, first, end);
        for (long long k = first; k < end; ++k) {
            vx_putchar8b(s, int(cx + k), s.cy, 32, s.col, s.bcol);
            if (s.cy < INT_MAX)
                vx_putchar8b(s, int(cx + k), s.cy + 1, 288, s.col, s.bcol);
        }
        // The cursor takes the full stop even past the right edge; the next code then wraps.
        s.cx = int(stop);
        break;
    }
    default:
        // Negative codes are folded as well: -1 prints glyph 255.
        ch &= 0xFF;
        vx_putchar8b(s, s.cx, s.cy, ch, s.col, s.bcol);
        if (s.cy < INT_MAX)
            vx_putchar8b(s, s.cx, s.cy + 1, ch + 256, s.col, s.bcol);
        ++s.cx;
        break;
    }
}

void vx_puts(Screen& s, const char* text)
{
    for (; *text; ++text)
        vx_putc(s, (unsigned char)*text);
}

// y counts text lines, so cy is twice y. A refused position leaves the cursor where it was; an
// accepted one may still lie below the grid, where nothing is drawn.
void locate(Screen& s, int x, int y)
{
    if (x >= 0 && x < s.cxsiz && y >= 0 && y <= s.cysiz) {
        s.cx = x;
        s.cy = 2 * y;
    }
}

void copyLibrary(Screen& s)
{
    const VxWork& v = vx_work;
    s.xsiz = v.xsiz;
    s.ysiz = v.ysiz;
    s.cxsiz = v.cxsiz;
    s.cysiz = v.cysiz;
    // The words are copied, so later drawing by the library does not reach the model.
    s.vram.assign(v.vram, v.vram + std::size_t(v.xsiz) * v.ysiz);
    s.cbuf.assign(v.cbuf, v.cbuf + std::size_t(v.cxsiz) * v.cysiz);
    s.cx = v.cx;
    s.cy = v.cy;
    s.col = v.col;
    s.bcol = v.bcol;
    s.tabsiz = v.tabsiz;
    s.mod = v.mod;
}

// The order matters: sizes are compared first, so the buffer comparisons and scans below work on
// images and grids of equal size.
std::string diffLibrary(const Screen& s)
{
    const VxWork& v = vx_work;
    char msg[160];
    auto field = [&msg](const char* name, long long lib, long long model) {
        std::snprintf(msg, sizeof msg, "%s: library %lld, reference %lld", name, lib, model);
        return std::string(msg);
    };
    const struct {
        const char* name;
        int lib, model;
    } fields[] = {
        {"xsiz", v.xsiz, s.xsiz},   {"ysiz", v.ysiz, s.ysiz},         {"cxsiz", v.cxsiz, s.cxsiz},
        {"cysiz", v.cysiz, s.cysiz}, {"cx", v.cx, s.cx},               {"cy", v.cy, s.cy},
        {"col", v.col, s.col},       {"bcol", v.bcol, s.bcol},         {"tabsiz", v.tabsiz, s.tabsiz},
        {"mod", v.mod, s.mod},
    };
    for (const auto& f : fields)
        if (f.lib != f.model)
            return field(f.name, f.lib, f.model);
    // Without a window there is no image to compare, and the fields already agree.
    if (v.xsiz == 0)
        return "";
    // The whole image and grid at once; the scans below only name the difference.
    if (std::memcmp(v.vram, s.vram.data(), s.vram.size() * sizeof(int)) == 0 &&
        std::memcmp(v.cbuf, s.cbuf.data(), s.cbuf.size() * sizeof(int)) == 0)
        return "";
    for (int y = 0; y < s.ysiz; ++y)
        for (int x = 0; x < s.xsiz; ++x) {
            int lib = v.vram[std::size_t(y) * v.xsiz + x], model = s.vram[std::size_t(y) * s.xsiz + x];
            if (lib != model) {
                std::snprintf(msg, sizeof msg, "pixel (%d, %d): library 0x%08X, reference 0x%08X", x, y,
                              unsigned(lib), unsigned(model));
                return msg;
            }
        }
    for (int r = 0; r < s.cysiz; ++r)
        for (int c = 0; c < s.cxsiz; ++c) {
            int lib = v.cbuf[std::size_t(r) * v.cxsiz + c], model = s.cbuf[std::size_t(r) * s.cxsiz + c];
            if (lib != model) {
                std::snprintf(msg, sizeof msg, "cell (%d, %d): library %d, reference %d", c, r, lib, model);
                return msg;
            }
        }
    return "";
}

} // namespace ref
