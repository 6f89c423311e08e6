// Blocks of pixels: getBlock copies a rectangle of the image into a buffer of
// the program's, putBlock and putBlockKey draw such a buffer back, clipped, in
// the current draw mode. A buffer is w x h colour words, row by row; only the
// part of the rectangle inside the image is touched, so any int position and
// size costs only what lies in the image.
#include "vexa.h"

#include "drawmode.h"
#include "internal.h"

#include <cstdint>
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

// The rows of a clipped block: n words a row, src and dst advancing by their
// own widths, in blocks of 8 that nothing aliases (vector operations).
template <bool keyed, typename Op>
void combineRows(int* dst, const int* src, int n, long long rows, int dstStride, int srcStride, int key, Op op)
{
    for (long long r = 0; r < rows; ++r, src += srcStride, dst += dstStride) {
        int k = 0;
        for (; k + 8 <= n; k += 8)
            combine<keyed>(dst + k, src + k, 8, key, op);
        combine<keyed>(dst + k, src + k, n - k, key, op);
    }
}

// combineRows for a buffer that shares no word with the image (a program's
// own sprite): the same results, and each row one loop that the compiler
// vectorises without the copies into locals. Always inlined, so that the
// AVX2 version below compiles it for AVX2.
template <bool keyed, typename Op>
VX_INLINE void combineRowsApart(int* __restrict dst, const int* __restrict src, int n, long long rows, int dstStride,
                                int srcStride, int key, Op op)
{
    for (long long r = 0; r < rows; ++r, src += srcStride, dst += dstStride)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 2
#endif
        for (int k = 0; k < n; ++k) {
            if constexpr (keyed)
                dst[k] = src[k] == key ? dst[k] : op(dst[k], src[k]);
            else
                dst[k] = op(dst[k], src[k]);
        }
}
#if defined(VX_AVX2)
template <bool keyed, typename Op>
[[gnu::target("avx2")]] void combineRowsApartAvx2(int* dst, const int* src, int n, long long rows, int dstStride,
                                                  int srcStride, int key, Op op)
{
    combineRowsApart<keyed>(dst, src, n, rows, dstStride, srcStride, key, op);
}
#endif
template <bool keyed, typename Op>
void combineRowsApartWidest(int* dst, const int* src, int n, long long rows, int dstStride, int srcStride, int key,
                            Op op)
{
    if (n == dstStride && n == srcStride) { // whole rows on both sides: one run
        n *= int(rows);                      // at most the image's size, which fits an int
        rows = 1;
    }
#if defined(VX_AVX2)
    if (n >= 16 && vx_internal::haveAvx2())
        return combineRowsApartAvx2<keyed>(dst, src, n, rows, dstStride, srcStride, key, op);
#endif
    combineRowsApart<keyed>(dst, src, n, rows, dstStride, srcStride, key, op);
}

// Whether the w x h words at buf lie wholly outside the image.
bool apart(const int* buf, long long words)
{
    const auto b = reinterpret_cast<std::uintptr_t>(buf), v = reinterpret_cast<std::uintptr_t>(vx_work.vram);
    const auto image = std::uintptr_t(vx_work.xsiz) * std::uintptr_t(vx_work.ysiz) * sizeof(int);
    return b >= v + image || b + std::uintptr_t(words) * sizeof(int) <= v;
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
    const long long rows = c.y1 - c.y0;
    const int* src = buf + (c.y0 - y) * (long long)w + (c.x0 - x);
    int* dst = vram + c.y0 * xsiz + c.x0;
    const int mode = vx_work.mod & 7;
    if (!keyed && mode == 4) {
        for (long long r = 0; r < rows; ++r, src += w, dst += xsiz)
            std::memmove(dst, src, std::size_t(n) * sizeof(int)); // the buffer may be part of the image
        return;
    }
    const bool alone = apart(buf, (long long)w * h);
    vx_internal::withMode(mode, [&](auto op) {
        if (alone)
            return combineRowsApartWidest<keyed>(dst, src, n, rows, xsiz, w, key, op);
        combineRows<keyed>(dst, src, n, rows, xsiz, w, key, op);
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
