// Raster drawing: pixels, colours, the draw modes, rectangles and lines.
// Every shape decides its mode, colour, clip and row addressing once per
// call and then runs plain loops the compiler vectorises; each gives exactly
// the pixels that one setPix per point of the rule would (the tests' literal
// reference is the proof). The circles, paint, blocks and drawText are in
// sources of their own.
#include "vexa.h"

#include "drawmode.h"
#include "internal.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(VX_AVX2)
using vx_internal::haveAvx2;
#endif
using vx_internal::floorDiv;
using vx_internal::needWin;
using vx_internal::withMode; // the draw modes, shared with the shapes of other sources (drawmode.h)

namespace {

// Combines c into the n pixels at each of rows rows (stride apart) through
// op, in blocks of `block` and then one by one. The compiler turns each block
// into a few vector operations; a loop of such blocks runs faster on some
// processors than the plain loop, which it vectorises one vector per turn.
// Always inlined, so that the AVX2 version below compiles it for AVX2.
template <int block, typename Op>
VX_INLINE void combineRows(int* row, int n, int rows, int stride, int c, Op op)
{
    for (int r = 0; r < rows; ++r, row += stride) {
        int* p = row;
        for (int blocks = n / block; blocks > 0; --blocks, p += block)
            for (int k = 0; k < block; ++k)
                p[k] = op(p[k], c);
        for (int k = 0; k < n % block; ++k)
            p[k] = op(p[k], c);
    }
}

#if defined(VX_AVX2)
// combineRows in 256-bit vectors, four to a block.
template <typename Op>
[[gnu::target("avx2")]] void combineRowsAvx2(int* row, int n, int rows, int stride, int c, Op op)
{
    combineRows<32>(row, n, rows, stride, c, op);
}
#endif

// combineRows in the widest vectors the processor has, for rows of at least
// a block of AVX2 (narrower ones gain nothing from it, and take the portable
// code, which so is used and tested on every processor).
template <typename Op>
void combineArea(int* row, int n, int rows, int stride, int c, Op op)
{
#if defined(VX_AVX2)
    if (n >= 32 && haveAvx2())
        return combineRowsAvx2(row, n, rows, stride, c, op);
#endif
    combineRows<8>(row, n, rows, stride, c, op);
}

#if defined(__SSE2__)
// Runs of at least this many pixels (16 MiB) are larger than most last-level
// caches: they are written in streaming stores.
constexpr std::size_t streamMin = std::size_t(1) << 22;

// Stores c into n >= 4 pixels in streaming stores, which write whole lines
// to memory without first reading them into the cache (as every other store
// does), so a fill beyond the cache moves half the bytes. p is int-aligned;
// the pixels before the first 16-byte boundary and after the last are plain
// stores. The fence orders the streaming stores before what follows, such as
// a driver handing the image to a display server.
void streamRun(int* p, std::size_t n, int c)
{
    for (; reinterpret_cast<std::uintptr_t>(p) % 16 != 0; ++p, --n)
        *p = c;
    const __m128i v = _mm_set1_epi32(c);
    for (; n >= 16; n -= 16, p += 16) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
        _mm_stream_si128(reinterpret_cast<__m128i*>(p + 4), v);
        _mm_stream_si128(reinterpret_cast<__m128i*>(p + 8), v);
        _mm_stream_si128(reinterpret_cast<__m128i*>(p + 12), v);
    }
    for (; n > 0; --n, ++p)
        *p = c;
    _mm_sfence();
}
#endif

// Stores c into n pixels. Where a wchar_t is a 32-bit word a long run is the
// C library's wide-character fill (as wide as the processor allows); a
// shorter one is blocks of 8 and a last block of 8 that ends at the end
// (overlapping the one before: storing twice changes nothing), a few vector
// stores with no loop for the rest, cheaper than the call. Always inlined,
// so that the AVX2 version below compiles the blocks for AVX2.
VX_INLINE void storeRun(int* p, std::size_t n, int c)
{
    if constexpr (sizeof(wchar_t) == sizeof(int)) {
        if (n >= 128) {
            wchar_t wc;
            std::memcpy(&wc, &c, sizeof wc);
            std::wmemset(reinterpret_cast<wchar_t*>(p), wc, n);
            return;
        }
    }
    if (n < 8) {
        for (std::size_t k = 0; k < n; ++k)
            p[k] = c;
        return;
    }
    int* const last = p + n - 8;
    for (; p < last; p += 8)
        for (int k = 0; k < 8; ++k)
            p[k] = c;
    for (int k = 0; k < 8; ++k)
        last[k] = c;
}

// storeRun of rows rows of n pixels, stride apart; storeRun's own choices,
// with the blocks in 256-bit vectors where the processor has them.
VX_INLINE void storeRowsWith(int* row, int n, int rows, int stride, int c)
{
    for (int r = 0; r < rows; ++r, row += stride)
        storeRun(row, std::size_t(n), c);
}
#if defined(VX_AVX2)
[[gnu::target("avx2")]] void storeRowsAvx2(int* row, int n, int rows, int stride, int c)
{
    storeRowsWith(row, n, rows, stride, c);
}
#endif
void storeRows(int* row, int n, int rows, int stride, int c)
{
#if defined(__SSE2__)
    if (std::size_t(n) * rows >= streamMin && n >= 16) [[unlikely]] { // beyond the caches
        for (int r = 0; r < rows; ++r, row += stride)
            streamRun(row, std::size_t(n), c);
        return;
    }
#endif
#if defined(VX_AVX2)
    if (n >= 32 && haveAvx2()) // as combineArea chooses
        return storeRowsAvx2(row, n, rows, stride, c);
#endif
    storeRowsWith(row, n, rows, stride, c);
}

// Plots the pixels of a w x h rectangle at (x, y) in the foreground colour and
// draw mode, exactly as one setPix per pixel would. Sizes and positions are
// 64-bit so that no edge computation of the callers overflows; the loops cover
// only the part inside the image, which is all that setPix would change, so a
// huge or far-away rectangle costs nothing. Nothing can change the image
// size, the colour or the mode while it runs, so all are read once (locals:
// a store through int* could otherwise alias the record), and each row is
// one run; rows that span the image are one run together.
void fillArea(long long w, long long h, long long x, long long y)
{
    if (w <= 0 || h <= 0)
        return;
    needWin();
    const int xsiz = vx_work.xsiz, ysiz = vx_work.ysiz, c = vx_work.col;
    const long long x0 = x < 0 ? 0 : x, x1 = x + w < xsiz ? x + w : xsiz;
    const long long y0 = y < 0 ? 0 : y, y1 = y + h < ysiz ? y + h : ysiz;
    if (x0 >= x1 || y0 >= y1)
        return;
    int n = int(x1 - x0), rows = int(y1 - y0);
    int* row = vx_work.vram + y0 * xsiz + x0;
    if (n == xsiz) { // at most xsiz * ysiz, which fits an int
        n *= rows;
        rows = 1;
    }
    if ((vx_work.mod & 7) == 4)
        return storeRows(row, n, rows, xsiz, c);
    withMode(vx_work.mod & 7, [&](auto op) { combineArea(row, n, rows, xsiz, c, op); });
}

bool fits(long long v)
{
    return v >= INT_MIN && v <= INT_MAX;
}

// a / b for b >= 1, truncated; in 32 bits where a fits (a 64-bit division
// costs several times as much, and is a library call on 32-bit processors).
long long quotient(long long a, long long b)
{
    return fits(a) && fits(b) ? int(a) / int(b) : a / b;
}

bool inside(long long x, long long y, int xsiz, int ysiz)
{
    return x >= 0 && x < xsiz && y >= 0 && y < ysiz;
}
// Ceiling of a / b, for b != 0.
long long ceilDiv(long long a, long long b)
{
    const long long q = a / b;
    return a % b != 0 && (a < 0) == (b < 0) ? q + 1 : q;
}

// Narrows the steps first .. last of a line to those whose coordinate
// (a + k * s) >> 10 lies in 0 .. size - 1, that is 0 <= a + k * s < size * 1024.
// The coordinate moves monotonically, so these steps are one range.
void clipSteps(long long a, long long s, long long size, long long& first, long long& last)
{
    const long long lo = -a, hi = size * 1024 - 1 - a; // the bounds of k * s
    if (s == 0) {
        if (lo > 0 || hi < 0)
            last = first - 1;
        return;
    }
    first = std::max(first, s > 0 ? ceilDiv(lo, s) : ceilDiv(hi, s));
    last = std::min(last, s > 0 ? floorDiv(hi, s) : floorDiv(lo, s));
}

// Plots count points of a line, all of them inside the image, with the
// colour and mode read once. The major coordinate moves one pixel per point,
// so its part of the pixel index, at, moves by step (1 or xsiz, signed); the
// minor coordinate is minor >> 10, whose accumulator adds minorStep per point,
// and its part of the index is that times stride (xsiz or 1). T is int where
// every value of the accumulator fits (the usual case, cheaper on 32-bit
// targets), else long long.
template <typename T>
void linePoints(std::ptrdiff_t at, std::ptrdiff_t step, T minor, T minorStep, std::ptrdiff_t stride, int count)
{
    const int c = vx_work.col;
    int* const vram = vx_work.vram;
    withMode(vx_work.mod & 7, [&](auto op) {
        for (int k = 0; k < count; ++k, at += step, minor += minorStep) {
            int& p = vram[at + std::ptrdiff_t(minor >> 10) * stride];
            p = op(p, c);
        }
    });
}

// The slope a / n of a line of n points, truncated towards 0 (|a| <= n * 1024):
// for lines of up to slopeMax points a multiplication by a reciprocal from a
// table instead of a division, which takes several times as long and, for a
// short line, costs more than its points. With
// m = floor(2^32 / n) + 1, |a| * m / 2^32 exceeds |a| / n by less than
// |a| / 2^32 <= n * 1024 / 2^32 < 1 / n, too little to reach the next
// integer (the fraction of |a| / n is at most 1 - 1 / n), so the product's
// high word is the quotient. Exact for all such a and n < 2048.
constexpr int slopeMax = 256;
struct Reciprocals {
    std::uint64_t m[slopeMax + 1];
};
constexpr Reciprocals makeReciprocals()
{
    Reciprocals t{};
    for (int n = 1; n <= slopeMax; ++n)
        t.m[n] = (std::uint64_t(1) << 32) / unsigned(n) + 1;
    return t;
}
constexpr Reciprocals reciprocals = makeReciprocals();
int slope(int a, int n)
{
    if (n > slopeMax)
        return a / n;
    const int q = int((std::uint64_t(a < 0 ? -a : a) * reciprocals.m[n]) >> 32);
    return a < 0 ? -q : q;
}
} // namespace

#if defined(VX_AVX2)
bool vx_internal::haveAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#endif

void vx_internal::fillWords(int* p, std::size_t n, int c)
{
    storeRun(p, n, c);
}

// ---------------------------------------------------------------------------
// Pixels and colours

// The first plot or read of a program that opened no window: opens the
// default one, then plots or reads. Out of line, so that setPix and getPix
// call nothing on their usual path and need no stack frame.
VX_COLD static void openThenSetPix(int x, int y, int c)
{
    needWin();
    vx_setPixRest(x, y, c);
}
VX_COLD static int openThenGetPix(int x, int y)
{
    needWin();
    return getPix(x, y);
}

// setPix in any mode, at any position (the header's inline part takes a
// store inside the image itself).
void vx_setPixRest(int x, int y, int c)
{
    // Everything read once, before the store (which could alias the record).
    const int xsiz = vx_work.xsiz, ysiz = vx_work.ysiz, mode = vx_work.mod & 7;
    if (unsigned(x) >= unsigned(xsiz) || unsigned(y) >= unsigned(ysiz)) {
        if (xsiz == 0) // no window yet: every position lies outside
            openThenSetPix(x, y, c);
        return;
    }
    int& p = vx_work.vram[std::size_t(y) * xsiz + x];
    withMode(mode, [&](auto op) { p = op(p, c); });
}

int getPix(int x, int y)
{
    const int xsiz = vx_work.xsiz, ysiz = vx_work.ysiz;
    if (unsigned(x) >= unsigned(xsiz) || unsigned(y) >= unsigned(ysiz))
        return xsiz == 0 ? openThenGetPix(x, y) : -1;
    return vx_work.vram[std::size_t(y) * xsiz + x];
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

// drawLine of any line: the points that lie in the image, found in 64-bit
// arithmetic. Kept out of drawLine, so that its fast path saves no registers.
VX_NOINLINE static void lineAnywhere(int x0, int y0, int x1, int y1)
{
    // Fixed point with 10 fraction bits. The arithmetic is 64-bit, which gives
    // the same points as 32-bit wherever that fits and stays defined for any
    // int endpoints. Point k lies at (x0, y0) * 1024 + k * (sx, sy).
    const long long dx = (long long)x1 - x0, dy = (long long)y1 - y0;
    const long long ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    const bool xMajor = ax >= ay;
    long long n, sx, sy;
    if (xMajor) {
        n = ax + 1;
        sx = x0 <= x1 ? 1024 : -1024;
        sy = quotient(y0 <= y1 ? (dy + 1) * 1024 : (dy - 1) * 1024, n);
    } else {
        n = ay + 1;
        sy = y0 <= y1 ? 1024 : -1024;
        sx = quotient(x0 <= x1 ? (dx + 1) * 1024 : (dx - 1) * 1024, n);
    }
    needWin();
    const long long X0 = (long long)x0 * 1024, Y0 = (long long)y0 * 1024;
    long long first = 0, last = n - 1;
    // Only the points that lie in the image are plotted. Each coordinate moves
    // monotonically, so when the first and last points are inside, all are;
    // otherwise the visible ones are the steps of one range, found for the two
    // coordinates in turn.
    const long long xEnd = (X0 + last * sx) >> 10, yEnd = (Y0 + last * sy) >> 10;
    const int xsiz = vx_work.xsiz, ysiz = vx_work.ysiz;
    if (!(inside(x0, y0, xsiz, ysiz) && inside(xEnd, yEnd, xsiz, ysiz))) {
        clipSteps(X0, sx, xsiz, first, last);
        clipSteps(Y0, sy, ysiz, first, last);
        if (first > last)
            return;
    }
    const int count = int(last + 1 - first); // at most the image's width or height
    const long long minorStep = xMajor ? sy : sx;
    const long long minor = (xMajor ? Y0 : X0) + first * minorStep, minorEnd = minor + count * minorStep;
    const std::ptrdiff_t at = xMajor ? (X0 + first * sx) >> 10 : ((Y0 + first * sy) >> 10) * xsiz;
    const std::ptrdiff_t step = xMajor ? (sx > 0 ? 1 : -1) : (sy > 0 ? xsiz : -xsiz);
    const std::ptrdiff_t stride = xMajor ? xsiz : 1; // of the minor coordinate
    if (fits(minor) && fits(minorEnd))
        linePoints<int>(at, step, int(minor), int(minorStep), stride, count);
    else
        linePoints<long long>(at, step, minor, minorStep, stride, count);
}

// drawLine inside the image in a mode other than store: the same points as
// the store path below, each combined with what is there.
VX_NOINLINE static void lineInsideMode(int x0, int y0, int x1, int y1)
{
    const std::ptrdiff_t w = vx_work.xsiz;
    const int dx = x1 - x0, dy = y1 - y0;
    const int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    const bool xMajor = ax >= ay;
    const int d = xMajor ? dy : dx; // along the minor axis
    const int n = (xMajor ? ax : ay) + 1;
    const int minorStep = slope((d >= 0 ? d + 1 : d - 1) * 1024, n);
    const std::ptrdiff_t at = xMajor ? x0 : y0 * w;
    const std::ptrdiff_t step = xMajor ? (dx >= 0 ? 1 : -1) : (dy >= 0 ? w : -w);
    linePoints<int>(at, step, (xMajor ? y0 : x0) * 1024, minorStep, xMajor ? w : 1, n);
}

void drawLine(int x0, int y0, int x1, int y1)
{
    // The usual line, drawn at once: both ends inside the image and below
    // 2^20, so that every fixed-point value fits 32 bits. Then every point
    // is inside too: the major coordinate goes from end to end,
    // and the minor one stays between its ends, except that a falling one
    // may go one pixel past its end (the slope is truncated towards 0), so a
    // falling minor coordinate must not end at 0.
    const unsigned xsiz = unsigned(vx_work.xsiz), ysiz = unsigned(vx_work.ysiz);
    if ((unsigned(x0) < xsiz) & (unsigned(x1) < xsiz) & (unsigned(y0) < ysiz) & (unsigned(y1) < ysiz) &
        ((unsigned(x0 | x1 | y0 | y1) >> 20) == 0)) {
        const int dx = x1 - x0, dy = y1 - y0;
        if ((vx_work.mod & 7) != 4) {
            const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
            if ((xMajor ? dy : dx) >= 0 || (xMajor ? y1 : x1) > 0)
                return lineInsideMode(x0, y0, x1, y1);
            return lineAnywhere(x0, y0, x1, y1);
        }
        // Store mode, inline: a short line is mostly this call's own work.
        // The first point is (x0, y0), which needs no slope; a line of one or
        // two points is its ends (the one step of a slope of (d +- 1) * 1024
        // / 2, d in -1 .. 1, lands on the far end); a point stored twice is
        // stored once. Each axis has its own loop, so that the step along the
        // minor axis is a constant and no stride is multiplied in per point.
        const std::ptrdiff_t w = xsiz;
        int* const vram = vx_work.vram;
        const int c = vx_work.col;
        vram[y0 * w + x0] = c;
        if ((unsigned(dx + 1) <= 2) & (unsigned(dy + 1) <= 2)) {
            vram[y1 * w + x1] = c;
            return;
        }
        const int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
        if (ax >= ay) {
            if (dy >= 0 || y1 > 0) {
                const int n = ax + 1, sy = slope((dy >= 0 ? dy + 1 : dy - 1) * 1024, n);
                const int sx = dx >= 0 ? 1 : -1;
                int x = x0, y = y0 * 1024;
                for (int k = 1; k < n; ++k) {
                    x += sx;
                    y += sy;
                    vram[std::ptrdiff_t(y >> 10) * w + x] = c;
                }
                return;
            }
        } else if (dx >= 0 || x1 > 0) {
            const int n = ay + 1, sx = slope((dx >= 0 ? dx + 1 : dx - 1) * 1024, n);
            const std::ptrdiff_t sy = dy >= 0 ? w : -w;
            int* row = vram + y0 * w;
            int x = x0 * 1024;
            for (int k = 1; k < n; ++k) {
                row += sy;
                x += sx;
                row[x >> 10] = c;
            }
            return;
        }
    }
    lineAnywhere(x0, y0, x1, y1);
}
