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

// Plots glyph ch's ink with its top-left pixel at (x, y), clipped.
template <typename Op>
void glyph(long long x, long long y, unsigned char ch, int c, Op op)
{
    const int xsiz = vx_work.xsiz, ysiz = vx_work.ysiz;
    if (x <= -8 || x >= xsiz || y <= -16 || y >= ysiz)
        return;
    const unsigned char* rows = &hankaku[16 * ch];
    const int r0 = y < 0 ? int(-y) : 0, r1 = y + 16 > ysiz ? int(ysiz - y) : 16;
    for (int r = r0; r < r1; ++r) {
        const unsigned bits = rows[r];
        if (bits == 0)
            continue;
        int* out = vx_work.vram + std::size_t(y + r) * xsiz;
        if (x >= 0 && x + 8 <= xsiz) {
            inkRow(out + x, bits, c, op);
            continue;
        }
        for (int b = 0; b < 8; ++b) // the glyph crosses the left or right edge
            if ((bits >> (7 - b)) & 1 && x + b >= 0 && x + b < xsiz)
                out[x + b] = op(out[x + b], c);
    }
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
        long long pen = x, line = y;
        for (const char* s = text; *s; ++s) {
            switch (*s) {
            case 10: pen = x, line += 16; break;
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
