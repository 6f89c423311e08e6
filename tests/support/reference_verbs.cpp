// The literal per-pixel model (see reference.h) of the circles and ellipses,
// paint, the pixel blocks and drawText: each rule as the header writes it,
// one ref::setPix per pixel.
#include "reference.h"

#include "vexa.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ref {

// The ellipse rule, (2 dx B)^2 + (2 dy A)^2 <= (A B)^2 with A = 2 rx + 1 and
// B = 2 ry + 1, in 128-bit integers. |dx| <= rx and |dy| <= ry follow from it
// and are tested first, which keeps every square below 2^128.
#if defined(__SIZEOF_INT128__)
bool inEllipse(long long dx, long long dy, long long rx, long long ry)
{
    __extension__ typedef unsigned __int128 u128; // a compiler extension, in the tests only
    dx = dx < 0 ? -dx : dx;
    dy = dy < 0 ? -dy : dy;
    if (dx > rx || dy > ry)
        return false;
    const u128 A = u128(2 * rx + 1), B = u128(2 * ry + 1), p = 2 * u128(dx) * B, q = 2 * u128(dy) * A;
    return p * p <= A * B * A * B - q * q;
}
#else
// A 32-bit target has no 128-bit integers: the same rule on pairs of 64-bit
// words. A * B, p and q are below 2^64 (A, B < 2^32, p < A * B, q < A * B).
namespace {
struct U128 {
    std::uint64_t hi, lo;
};
U128 product(std::uint64_t a, std::uint64_t b)
{
    const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | (p00 & 0xFFFFFFFFu)};
}
} // namespace
bool inEllipse(long long dx, long long dy, long long rx, long long ry)
{
    dx = dx < 0 ? -dx : dx;
    dy = dy < 0 ? -dy : dy;
    if (dx > rx || dy > ry)
        return false;
    const std::uint64_t A = std::uint64_t(2 * rx + 1), B = std::uint64_t(2 * ry + 1);
    const std::uint64_t p = 2 * std::uint64_t(dx) * B, q = 2 * std::uint64_t(dy) * A;
    const U128 pp = product(p, p), qq = product(q, q), all = product(A * B, A * B);
    const U128 rest = {all.hi - qq.hi - (all.lo < qq.lo), all.lo - qq.lo}; // (A B)^2 - q^2 >= 0
    return pp.hi < rest.hi || (pp.hi == rest.hi && pp.lo <= rest.lo);
}
#endif

void ellipse(Screen& s, int x, int y, int rx, int ry, bool filled)
{
    if (rx < 0 || ry < 0)
        return;
    // Only the image's pixels within the bounding box can be plotted.
    const long long x0 = std::max(0LL, (long long)x - rx), x1 = std::min<long long>(s.xsiz - 1, (long long)x + rx);
    const long long y0 = std::max(0LL, (long long)y - ry), y1 = std::min<long long>(s.ysiz - 1, (long long)y + ry);
    for (long long py = y0; py <= y1; ++py)
        for (long long px = x0; px <= x1; ++px) {
            const long long dx = px - x, dy = py - y;
            if (!inEllipse(dx, dy, rx, ry))
                continue;
            const bool edge = !inEllipse(dx + 1, dy, rx, ry) || !inEllipse(dx - 1, dy, rx, ry) ||
                              !inEllipse(dx, dy + 1, rx, ry) || !inEllipse(dx, dy - 1, rx, ry);
            if (filled || edge)
                setPix(s, px, py, s.col);
        }
}

void paint(Screen& s, int x, int y)
{
    if (x < 0 || x >= s.xsiz || y < 0 || y >= s.ysiz)
        return;
    // The region first, by a search through 4-neighbours; then every pixel of it.
    const int t = getPix(s, x, y);
    std::vector<char> in(s.vram.size());
    std::vector<std::pair<int, int>> region{{x, y}};
    in[std::size_t(y) * s.xsiz + x] = 1;
    for (std::size_t k = 0; k < region.size(); ++k) {
        auto [px, py] = region[k];
        const int n[4][2] = {{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}};
        for (auto [nx, ny] : n)
            if (nx >= 0 && nx < s.xsiz && ny >= 0 && ny < s.ysiz && !in[std::size_t(ny) * s.xsiz + nx] &&
                getPix(s, nx, ny) == t) {
                in[std::size_t(ny) * s.xsiz + nx] = 1;
                region.push_back({nx, ny});
            }
    }
    for (auto [px, py] : region)
        setPix(s, px, py, s.col);
}

void getBlock(const Screen& s, int w, int h, int x, int y, int* buf)
{
    if (w <= 0 || h <= 0)
        return;
    for (long long j = 0; j < h; ++j)
        for (long long i = 0; i < w; ++i)
            buf[j * w + i] = getPix(s, x + i, y + j);
}

void putBlock(Screen& s, int w, int h, int x, int y, const int* buf, bool keyed, int key)
{
    if (w <= 0 || h <= 0)
        return;
    // Only the words whose pixel lies in the image can be plotted.
    const long long j0 = std::max(0LL, -(long long)y), j1 = std::min<long long>(h, (long long)s.ysiz - y);
    const long long i0 = std::max(0LL, -(long long)x), i1 = std::min<long long>(w, (long long)s.xsiz - x);
    for (long long j = j0; j < j1; ++j)
        for (long long i = i0; i < i1; ++i)
            if (!keyed || buf[j * w + i] != key)
                setPix(s, x + i, y + j, buf[j * w + i]);
}

void drawText(Screen& s, int x, int y, const char* text)
{
    long long pen = x, line = y;
    const long long tab = s.tabsiz < 1 ? 8 : 8LL * s.tabsiz;
    for (; *text; ++text) {
        const unsigned char ch = (unsigned char)*text;
        if (ch == 10) {
            pen = x;
            line += 16;
        } else if (ch == 9) {
            pen = x + ((pen - x) / tab + 1) * tab;
        } else if (ch != 13) {
            for (int r = 0; r < 16; ++r)
                for (int b = 0; b < 8; ++b)
                    if ((hankaku[16 * ch + r] >> (7 - b)) & 1)
                        setPix(s, pen + b, line + r, s.col);
            pen += 8;
        }
    }
}

} // namespace ref
