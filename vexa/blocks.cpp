// Blocks of pixels: getBlock copies a rectangle of the image into a buffer of
// the program's, putBlock and putBlockKey draw such a buffer back, clipped, in
// the current draw mode. A buffer is w x h colour words, row by row; only the
// part of the rectangle inside the image is touched, so any int position and
// size costs only what lies in the image.
#include "vexa.h"

#include "drawmode.h"

#include <cstring>

namespace {

// The part of a w x h rectangle at (x, y) that lies in the image: columns
// x0 .. x1 - 1 and rows y0 .. y1 - 1 of the image, in 64 bits so that no sum
// of the callers overflows. False when nothing of it does.
struct Clip {
    long long x0, x1, y0, y1;
};

bool clip(long long w, long long h, long long x, long long y, Clip& c)
{
    c.x0 = x < 0 ? 0 : x;
    c.x1 = x + w < vx_work.xsiz ? x + w : vx_work.xsiz;
    c.y0 = y < 0 ? 0 : y;
    c.y1 = y + h < vx_work.ysiz ? y + h : vx_work.ysiz;
    return c.x0 < c.x1 && c.y0 < c.y1;
}

// Combines the n (at most 8) words at src into the pixels at dst by op, a word
// equal to key leaving its pixel as it is when keyed. Both are read into
// locals first: the buffer may overlap the image, and the compiler can then
// treat the 8 words as two vectors.
template <bool keyed, typename Op>
inline void combine(int* dst, const int* src, int n, int key, Op op)
{
    int s[8], d[8];
    for (int k = 0; k < n; ++k)
        s[k] = src[k], d[k] = dst[k];
    for (int k = 0; k < n; ++k) {
        if constexpr (keyed)
            d[k] = s[k] == key ? d[k] : op(d[k], s[k]);
        else
            d[k] = op(d[k], s[k]);
    }
    for (int k = 0; k < n; ++k)
        dst[k] = d[k];
}

// Draws the buffer's words in the image's part of the rectangle through op,
// skipping words equal to key when keyed. Store without a key copies rows.
template <bool keyed>
void put(int w, int h, int x, int y, const int* buf, int key)
{
    if (w <= 0 || h <= 0 || !buf)
        return;
    int* const vram = getGrpB(); // opens the default window when none is open
    Clip c;
    if (!clip(w, h, x, y, c))
        return;
    const int xsiz = vx_work.xsiz, n = int(c.x1 - c.x0);
    const int* src = buf + (c.y0 - y) * (long long)w + (c.x0 - x);
    int* dst = vram + c.y0 * xsiz + c.x0;
    const int mode = vx_work.mod & 7;
    if (!keyed && mode == 4) {
        for (long long r = c.y0; r < c.y1; ++r, src += w, dst += xsiz)
            std::memmove(dst, src, std::size_t(n) * sizeof(int)); // the buffer may be part of the image
        return;
    }
    vx_internal::withMode(mode, [&](auto op) {
        for (long long r = c.y0; r < c.y1; ++r, src += w, dst += xsiz) {
            int k = 0;
            for (; k + 8 <= n; k += 8) // blocks in locals, which nothing aliases: vector operations
                combine<keyed>(dst + k, src + k, 8, key, op);
            combine<keyed>(dst + k, src + k, n - k, key, op);
        }
    });
}

} // namespace

void getBlock(int w, int h, int x, int y, int* buf)
{
    if (w <= 0 || h <= 0 || !buf)
        return;
    const int* const vram = getGrpB(); // opens the default window when none is open
    // Everything reads as -1 first, then the part inside the image is copied.
    const long long words = (long long)w * h;
    for (long long i = 0; i < words; ++i)
        buf[i] = -1;
    Clip c;
    if (!clip(w, h, x, y, c))
        return;
    const int xsiz = vx_work.xsiz;
    const std::size_t n = std::size_t(c.x1 - c.x0);
    int* dst = buf + (c.y0 - y) * (long long)w + (c.x0 - x);
    const int* src = vram + c.y0 * xsiz + c.x0;
    for (long long r = c.y0; r < c.y1; ++r, src += xsiz, dst += w)
        std::memmove(dst, src, n * sizeof(int));
}

void putBlock(int w, int h, int x, int y, const int* buf)
{
    put<false>(w, h, x, y, buf, 0);
}

void putBlockKey(int w, int h, int x, int y, const int* buf, int key)
{
    put<true>(w, h, x, y, buf, key);
}
