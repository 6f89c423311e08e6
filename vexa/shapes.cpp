// Circles and ellipses, outlined and filled (drawCircle, fillCircle,
// drawEllipse, fillEllipse), by the integer rule the header gives: the filled
// shape of centre (x, y) and radii rx, ry is every pixel (x + dx, y + dy) with
//   (2 dx B)^2 + (2 dy A)^2 <= (A B)^2,   A = 2 rx + 1, B = 2 ry + 1,
// and the outline is those of its pixels with a 4-neighbour outside it. Each
// row of the shape is one run |dx| <= a(|dy|), and a(t) never grows with t,
// so a row of the outline is the pixels with |dx| = a(t) or |dx| > a(t + 1):
// at most two runs. Everything is drawn as runs, each pixel once.
#include "vexa.h"

#include "drawmode.h"
#include "internal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

using u64 = std::uint64_t;

// An unsigned 128-bit number, enough for the squares of the rule with any int
// radii, in plain 64-bit halves (32-bit targets have no wider integer).
struct U128 {
    u64 hi, lo;
};

U128 mul(u64 a, u64 b)
{
    const u64 a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const u64 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const u64 mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | (p00 & 0xFFFFFFFFu)};
}

U128 sub(U128 a, U128 b) // a - b, for a >= b
{
    return {a.hi - b.hi - (a.lo < b.lo), a.lo - b.lo};
}

bool lessEq(U128 a, U128 b)
{
    return a.hi != b.hi ? a.hi < b.hi : a.lo <= b.lo;
}

// One ellipse's rule: whether (dx, dy), 0 <= dx <= rx, 0 <= dy <= ry, lies in
// the filled shape. 2 dx B < A B < 2^64, so every product fits 64 bits and
// only the squares need 128.
struct Rule {
    u64 A, B;
    bool small; // A and B below 46340, A B < 2^31: the sum of the squares fits 64 bits
    bool inside(u64 dx, u64 dy) const
    {
        if (small) {
            const u64 p = 2 * dx * B, q = 2 * dy * A, ab = A * B;
            return p * p + q * q <= ab * ab;
        }
        const u64 ab = A * B, q = 2 * dy * A, p = 2 * dx * B;
        return lessEq(mul(p, p), sub(mul(ab, ab), mul(q, q)));
    }
};

// a(t) for the rows t0 .. t1 (0 <= t0 <= t1 <= ry + 1) into out; a(ry + 1) = -1,
// a row beyond the shape. Small shapes walk a(t) down from t = 0, a step per
// pixel of the radii; large ones start each row at the floating-point width
// and correct it by the exact rule, which moves it by a step or two at most.
void halfWidths(const Rule& rule, long long rx, long long ry, long long t0, long long t1, std::vector<long long>& out)
{
    out.resize(std::size_t(t1 - t0 + 1));
    if (rule.small) {
        // The two squares of the rule, P = (2 a B)^2 and Q = (2 t A)^2, kept
        // by their differences as a and t step: additions only.
        const u64 A = rule.A, B = rule.B, R = A * B * A * B, B4 = 4 * B * B, A4 = 4 * A * A;
        long long a = rx;
        u64 P = u64(2 * rx) * B * u64(2 * rx) * B, Q = 0;
        for (long long t = 0; t <= t1; ++t) {
            if (t > ry) {
                a = -1;
            } else {
                while (a > 0 && P + Q > R) {
                    P -= B4 * u64(2 * a - 1);
                    --a;
                }
            }
            if (t >= t0)
                out[std::size_t(t - t0)] = a;
            Q += A4 * u64(2 * t + 1);
        }
        return;
    }
    for (long long t = t0; t <= t1; ++t) {
        long long a = -1;
        if (t <= ry) {
            const double A = double(rule.A), B = double(rule.B), q = 2.0 * double(t);
            const double est = A / (2.0 * B) * std::sqrt(std::fmax(0.0, (B - q) * (B + q)));
            a = est >= double(rx) ? rx : (long long)est;
            while (a < rx && rule.inside(u64(a + 1), u64(t)))
                ++a;
            while (a > 0 && !rule.inside(u64(a), u64(t)))
                --a;
        }
        out[std::size_t(t - t0)] = a;
    }
}

// The store mode's operation as a type of its own.
struct Store {
    int operator()(int, int c) const { return c; }
};

// Combines c into the pixels x0 .. x1 of a row, clipped to the image, by op;
// a long run in store mode goes through the library's own fill.
template <typename Op>
inline void run(int* row, long long x0, long long x1, int xsiz, int c, Op op)
{
    if (x0 < 0)
        x0 = 0;
    if (x1 >= xsiz)
        x1 = xsiz - 1;
    if (x0 > x1)
        return;
    int* p = row + x0;
    const int n = int(x1 - x0 + 1);
    if constexpr (std::is_same_v<Op, Store>) {
        if (n >= 32) {
            vx_internal::fillWords(p, std::size_t(n), c);
            return;
        }
    }
    for (int k = 0; k < n; ++k)
        p[k] = op(p[k], c);
}

// Draws the ellipse of centre (x, y) and radii rx, ry, filled or outlined,
// in the rows of the image only.
void ellipse(int x, int y, int rx, int ry, bool filled)
{
    if (rx < 0 || ry < 0)
        return;
    const long long X = x, Y = y, RX = rx, RY = ry;
    int* const vram = getGrpB(); // opens the default window when none is open
    const int xsiz = vx_work.xsiz, ysiz = vx_work.ysiz, c = vx_work.col;
    if (X + RX < 0 || X - RX >= xsiz)
        return;
    const long long dy0 = Y - RY < 0 ? -Y : -RY, dy1 = Y + RY >= ysiz ? ysiz - 1 - Y : RY;
    if (dy0 > dy1)
        return;
    // The rows' distances |dy| from the centre, and one more for the outline.
    const long long t0 = dy0 <= 0 && dy1 >= 0 ? 0 : (dy0 > 0 ? dy0 : -dy1);
    const long long t1 = (-dy0 > dy1 ? -dy0 : dy1) + 1;
    const Rule rule{u64(2 * RX + 1), u64(2 * RY + 1), 2 * RX + 1 < 46340 && 2 * RY + 1 < 46340};
    static std::vector<long long> a; // kept between calls: no allocation per shape
    halfWidths(rule, RX, RY, t0, t1, a);
    // The whole width of the shape lies in the image: its runs need no clipping.
    const bool across = X - RX >= 0 && X + RX < xsiz;
    auto rows = [&](auto op) {
        for (long long dy = dy0; dy <= dy1; ++dy) {
            const long long t = dy < 0 ? -dy : dy;
            const long long w = a[std::size_t(t - t0)];
            int* row = vram + std::size_t(Y + dy) * std::size_t(xsiz);
            const long long inner = filled ? 0 : std::min(a[std::size_t(t + 1 - t0)] + 1, w);
            if (across && inner == w && w > 0) { // a side of one pixel, as in most rows near the axis
                row[X - w] = op(row[X - w], c);
                row[X + w] = op(row[X + w], c);
            } else if (across && inner > 0) { // the outline's sides are short runs: plain loops
                for (int* p = row + X - w, *e = row + X - inner; p <= e; ++p)
                    *p = op(*p, c);
                for (int* p = row + X + inner, *e = row + X + w; p <= e; ++p)
                    *p = op(*p, c);
            } else if (inner == 0) {
                run(row, X - w, X + w, xsiz, c, op);
            } else {
                run(row, X - w, X - inner, xsiz, c, op);
                run(row, X + inner, X + w, xsiz, c, op);
            }
        }
    };
    // Store, the usual mode, by an operation run() knows, for its long runs.
    if ((vx_work.mod & 7) == 4)
        rows(Store{});
    else
        vx_internal::withMode(vx_work.mod & 7, rows);
}

// The outline of a circle that lies wholly in the image, by its eighth: the
// rule is symmetric in dx and dy, so the outline is the eight mirror images
// of its pixels with dx >= dy >= 0, each plotted once (those on an axis or
// the diagonal have four distinct images, the centre of radius 0 one; store
// mode stores those again, which changes nothing). Those
// pixels are a run of one or two per row, found by the same additions as
// halfWidths: a fast path for ellipse, which would plot the same pixels in
// two runs per row, whose varying lengths cost more than the pixels.
void circleInside(int x, int y, int r)
{
    const std::ptrdiff_t xsiz = vx_work.xsiz;
    int* const centre = vx_work.vram + std::ptrdiff_t(y) * xsiz + x;
    const int c = vx_work.col;
    const u64 A = u64(2 * r + 1), R = A * A * A * A, A4 = 4 * A * A;
    // a(t) and next = a(t + 1) as t steps, next's squares P = (2 next A)^2
    // and Q = (2 (t + 1) A)^2 kept by their differences (the rule, A = B).
    long long a = r, next = r;
    auto step = [&](long long& w, u64& p, u64 q) {
        while (w > 0 && p + q > R) {
            p -= A4 * u64(2 * w - 1);
            --w;
        }
    };
    u64 Pn = u64(2 * r) * A * u64(2 * r) * A, Qn = A4; // for next = a(1)
    step(next, Pn, Qn);
    if (r == 0)
        next = -1;
    // Row t's pixels dx = lo .. a of the eighth, with their mirror images:
    // the offsets of rows +-t and +-dx kept by additions, not multiplied per
    // pixel. In store mode a pixel's images may coincide (on an axis or the
    // diagonal) and are simply stored again; the other modes plot each once.
    auto rows = [&](auto eighth) {
        std::ptrdiff_t tw = 0; // t * xsiz
        for (long long t = 0; a >= t; ++t, tw += xsiz) {
            const long long lo = std::max(std::min(next + 1, a), t);
            eighth(std::ptrdiff_t(t), tw, std::ptrdiff_t(lo), std::ptrdiff_t(a));
            // On to row t + 1: its width is next, and next becomes a(t + 2).
            a = next;
            Qn += A4 * u64(2 * (t + 1) + 1);
            if (t + 2 > r)
                next = -1;
            else
                step(next, Pn, Qn);
        }
    };
    if ((vx_work.mod & 7) == 4) {
        rows([&](std::ptrdiff_t v, std::ptrdiff_t vw, std::ptrdiff_t lo, std::ptrdiff_t hi) {
            for (std::ptrdiff_t u = lo, uw = lo * xsiz; u <= hi; ++u, uw += xsiz) {
                centre[vw + u] = c, centre[vw - u] = c, centre[-vw + u] = c, centre[-vw - u] = c;
                centre[uw + v] = c, centre[uw - v] = c, centre[-uw + v] = c, centre[-uw - v] = c;
            }
        });
        return;
    }
    vx_internal::withMode(vx_work.mod & 7, [&](auto op) {
        auto plot = [&](std::ptrdiff_t at) { centre[at] = op(centre[at], c); };
        rows([&](std::ptrdiff_t v, std::ptrdiff_t vw, std::ptrdiff_t lo, std::ptrdiff_t hi) {
            for (std::ptrdiff_t u = lo, uw = lo * xsiz; u <= hi; ++u, uw += xsiz) {
                if (u == 0) {
                    plot(0);
                } else if (v == 0) {
                    plot(u), plot(-u), plot(uw), plot(-uw);
                } else if (u == v) {
                    plot(vw + u), plot(vw - u), plot(-vw + u), plot(-vw - u);
                } else {
                    plot(vw + u), plot(vw - u), plot(-vw + u), plot(-vw - u);
                    plot(uw + v), plot(uw - v), plot(-uw + v), plot(-uw - v);
                }
            }
        });
    });
}

} // namespace

void drawCircle(int x, int y, int r)
{
    // A circle within the image, of a radius whose squares fit 64 bits, by
    // its eighth; any other through the general rows.
    if (r >= 0 && r < 23000 && vx_work.xsiz != 0 && (long long)x - r >= 0 && (long long)x + r < vx_work.xsiz &&
        (long long)y - r >= 0 && (long long)y + r < vx_work.ysiz) {
        circleInside(x, y, r);
        return;
    }
    ellipse(x, y, r, r, false);
}

void fillCircle(int x, int y, int r)
{
    ellipse(x, y, r, r, true);
}

void drawEllipse(int x, int y, int rx, int ry)
{
    ellipse(x, y, rx, ry, false);
}

void fillEllipse(int x, int y, int rx, int ry)
{
    ellipse(x, y, rx, ry, true);
}
