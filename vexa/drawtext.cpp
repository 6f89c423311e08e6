// drawText: formatted text at any pixel, over what is drawn. Only the ink of
// each glyph of the built-in font is plotted, in the foreground colour and
// the draw mode, clipped to the image; the paper stays as it is, and the text
// cursor and the cell grid are not touched. Glyphs never overlap (a character
// advances 8 pixels, a line 16, and no code moves back), so each pixel is
// plotted at most once per call.
#include "vexa.h"

#include "drawmode.h"
#include "internal.h"

#include <cstdarg>
#include <cstring>

namespace {

// Plots the ink of one 8-pixel glyph row, bits (bit 7 leftmost), at out
// through op: each pixel becomes op(p, c) where its bit is set and stays p
// elsewhere, selected by the bit's mask. Built in a local row (which nothing
// aliases) and copied: a few vector operations.
template <typename Op>
inline void inkRow(int* out, unsigned bits, int c, Op op)
{
    const int* mask = vx_internal::rowMasks.m[bits & 0xFF];
    int row[8];
    std::memcpy(row, out, sizeof row);
    for (int b = 0; b < 8; ++b)
        row[b] ^= (op(row[b], c) ^ row[b]) & mask[b];
    std::memcpy(out, row, sizeof row);
}

// The rows r0 .. r1 - 1 of a text line that lie in the image, and where the
// first of them starts: decided once a line, not once a glyph.
struct TextLine {
    int r0, r1;
    int* row; // pixel 0 of image row y + r0
};
TextLine textLine(long long y)
{
    const int ysiz = vx_work.ysiz;
    if (y <= -16 || y >= ysiz)
        return {0, 0, nullptr};
    const int r0 = y < 0 ? int(-y) : 0, r1 = y + 16 > ysiz ? int(ysiz - y) : 16;
    return {r0, r1, vx_work.vram + std::size_t(y + r0) * std::size_t(vx_work.xsiz)};
}

// Plots glyph ch's ink at column x of a text line, clipped: a glyph across
// the whole of its width in the image (most of them) row by row in vector
// operations, one across the left or right edge pixel by pixel.
template <typename Op>
void glyph(long long x, const TextLine& line, unsigned char ch, int c, Op op)
{
    const int xsiz = vx_work.xsiz;
    if (x <= -8 || x >= xsiz || line.r0 >= line.r1)
        return;
    const unsigned char* rows = &hankaku[16 * ch];
    int* out = line.row;
    if (x >= 0 && x + 8 <= xsiz) {
        out += x;
        for (int r = line.r0; r < line.r1; ++r, out += xsiz)
            if (const unsigned bits = rows[r]; bits != 0)
                inkRow(out, bits, c, op);
        return;
    }
    for (int r = line.r0; r < line.r1; ++r, out += xsiz)
        for (int b = 0; b < 8; ++b)
            if ((rows[r] >> (7 - b)) & 1 && x + b >= 0 && x + b < xsiz)
                out[x + b] = op(out[x + b], c);
}

} // namespace

void drawText(int x, int y, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const char* text = vx_internal::format(fmt, ap);
    va_end(ap);
    if (text[0] == 0)
        return;
    getGrpB(); // opens the default window when none is open
    const int c = vx_work.col;
    const long long tab = vx_work.tabsiz < 1 ? 8 : 8LL * vx_work.tabsiz;
    vx_internal::withMode(vx_work.mod & 7, [&](auto op) {
        long long pen = x, y0 = y;
        TextLine line = textLine(y0);
        for (const char* s = text; *s; ++s) {
            switch (*s) {
            case 10: pen = x, y0 += 16, line = textLine(y0); break;
            case 13: break;
            case 9: pen = x + ((pen - x) / tab + 1) * tab; break;
            default:
                glyph(pen, line, (unsigned char)*s, c, op);
                pen += 8;
                break;
            }
        }
    });
}
