// paint: the 4-connected region of pixels of the seed's colour takes the
// foreground colour in the draw mode.
//
// Every pixel of the region holds the same word t, so the mode turns each of
// them into the same word v = op(t, col). When v == t the paint changes
// nothing and ends at once. Otherwise a filled pixel no longer matches t, so
// filling in place marks what is done: the region found is exactly the one
// the image held before the first store, each pixel is stored once, and no
// second image of marks is needed. The fill walks runs of a row with a stack
// of spans still to look at (row, first and last column, and the direction
// of the row they came from): no recursion, and the stack holds at most a
// few entries per run filled, so its size is bounded by the image's.
#include "vexa.h"

#include "drawmode.h"
#include "internal.h"

#include <cstring>
#include <vector>

namespace {

struct Span {
    int x0, x1, y, dy; // look at columns x0 .. x1 of row y, reached from row y - dy
};

// The end of the run of t that starts at x in row p: the first column from x
// on that is not t, or xsiz. The first 64 pixels are looked at one by one,
// which is all a short run needs; a longer run goes on in blocks of 64
// compared with a row of t by the C library's memcmp, which compares whole
// vectors, and the block where it ends is searched pixel by pixel.
inline int runEnd(const int* p, int x, int xsiz, int t)
{
    constexpr int block = 64;
    for (const int first = xsiz - x < block ? xsiz : x + block; x < first; ++x)
        if (p[x] != t)
            return x;
    if (xsiz - x >= block) {
        int ts[block];
        for (int& w : ts)
            w = t;
        while (xsiz - x >= block && std::memcmp(p + x, ts, sizeof ts) == 0)
            x += block;
    }
    while (x < xsiz && p[x] == t)
        ++x;
    return x;
}

// Stores v into n pixels: a long run through the library's own fill.
inline void fill(int* p, int n, int v)
{
    if (n >= 32) {
        vx_internal::fillWords(p, std::size_t(n), v);
        return;
    }
    for (int k = 0; k < n; ++k)
        p[k] = v;
}

} // namespace

void paint(int x, int y)
{
    int* const vram = getGrpB(); // opens the default window when none is open
    const int xsiz = vx_work.xsiz, ysiz = vx_work.ysiz;
    if (unsigned(x) >= unsigned(xsiz) || unsigned(y) >= unsigned(ysiz))
        return;
    const int t = vram[std::size_t(y) * xsiz + x];
    int v = t;
    vx_internal::withMode(vx_work.mod & 7, [&](auto op) { v = op(t, vx_work.col); });
    if (v == t)
        return;

    auto row = [&](int r) { return vram + std::size_t(r) * xsiz; };
    static std::vector<Span> stack; // kept between calls: no allocation per paint
    stack.clear();
    stack.push_back({x, x, y, 1});
    stack.push_back({x, x, y - 1, -1});
    while (!stack.empty()) {
        Span s = stack.back();
        stack.pop_back();
        if (s.y < 0 || s.y >= ysiz)
            continue;
        int* p = row(s.y);
        int x0 = s.x0, left = x0;
        // A run through x0 may reach left of the span: fill it, and look back
        // at the row it came from beyond the span's left end.
        if (p[x0] == t) {
            while (left > 0 && p[left - 1] == t)
                p[--left] = v;
            if (left < x0)
                stack.push_back({left, x0 - 1, s.y - s.dy, -s.dy});
        }
        while (x0 <= s.x1) {
            const int start = x0;
            x0 = runEnd(p, x0, xsiz, t);
            fill(p + start, x0 - start, v);
            if (x0 > left)
                stack.push_back({left, x0 - 1, s.y + s.dy, s.dy});
            if (x0 - 1 > s.x1) // the run went on past the span: look back there too
                stack.push_back({s.x1 + 1, x0 - 1, s.y - s.dy, -s.dy});
            ++x0;
            while (x0 < s.x1 && p[x0] != t)
                ++x0;
            left = x0;
        }
    }
}
