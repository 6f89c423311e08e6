// Raster drawing: pixels, draw modes, colours, rectangles and lines.
#include "testdrv.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace {

using Points = std::vector<std::pair<int, int>>;

// The pixels of the image that differ from 0, in row-major order.
Points inked()
{
    Points p;
    for (int y = 0; y < vx_work.ysiz; ++y)
        for (int x = 0; x < vx_work.xsiz; ++x)
            if (vx_work.vram[y * vx_work.xsiz + x] != 0)
                p.push_back({x, y});
    return p;
}

// The points that lie in a w x h image, each once, in row-major order.
Points sorted(Points p, int w, int h)
{
    std::set<std::pair<int, int>> s;
    for (auto [x, y] : p)
        if (x >= 0 && x < w && y >= 0 && y < h)
            s.insert({y, x});
    Points out;
    for (auto [y, x] : s)
        out.push_back({x, y});
    return out;
}

// Runs body in a fresh w x h window and returns the pixels it inked.
Points drawn(int w, int h, void (*body)())
{
    static int W, H;
    static void (*draw)();
    static Points result;
    W = w, H = h, draw = body;
    runProgram([] {
        openWin(W, H);
        draw();
        result = inked();
    });
    return result;
}

TEST(Pixels, OutsideTheImageNothingIsPlottedAndReadsAreMinusOne)
{
    runProgram([] {
        const int out[][2] = {{-1, 0}, {640, 0}, {0, -1}, {0, 400}, {INT_MIN, INT_MIN}, {INT_MAX, 5}};
        for (auto [x, y] : out) {
            setPix(x, y, 0x123456);
            EXPECT_EQ(getPix(x, y), -1) << x << "," << y;
        }
        EXPECT_TRUE(inked().empty());
        setPix(639, 399, -1); // a pixel holding -1 reads the same as outside
        EXPECT_EQ(getPix(639, 399), -1);
        setPix(0, 0, 0x7F000000); // the top byte is stored unmasked
        EXPECT_EQ(getPix(0, 0), 0x7F000000);
    });
}

struct ModeCase {
    int mode, old, c, expected;
};

TEST(Pixels, DrawModesCombineAll32Bits)
{
    static const ModeCase cases[] = {
        {4, int(0xF0F0F0F0), 0x0FF00FF0, 0x0FF00FF0},
        {5, int(0xF0F0F0F0), 0x0FF00FF0, 0x00F000F0},
        {6, int(0xF0F0F0F0), 0x0FF00FF0, int(0xFFF0FFF0)},
        {7, int(0xF0F0F0F0), 0x0FF00FF0, int(0xFF00FF00)},
        {5, 0x123456, 0, 0},               // AND with 0 clears
        {6, 0x123456, 0xFFFFFF, 0xFFFFFF}, // OR with white sets the colour bytes
    };
    static ModeCase c;
    for (const ModeCase& each : cases) {
        c = each;
        SCOPED_TRACE(c.mode);
        runProgram([] {
            setPix(3, 4, c.old);
            setMode(c.mode);
            setPix(3, 4, c.c);
            EXPECT_EQ(getPix(3, 4), c.expected);
        });
    }
}

TEST(Pixels, XorTwiceRestoresAndModesZeroToThreePlotNothing)
{
    runProgram([] {
        setPix(1, 1, 0x345678);
        setMode(7);
        setPix(1, 1, int(0xDEADBEEF));
        setPix(1, 1, int(0xDEADBEEF));
        EXPECT_EQ(getPix(1, 1), 0x345678);
        for (int m = 0; m < 4; ++m) {
            vx_work.mod = 0x10 | m; // only reachable by writing the word directly
            setPix(1, 1, 0);
            EXPECT_EQ(getPix(1, 1), 0x345678) << "mode " << m;
        }
    });
}

TEST(Pixels, SetModeGuardsItsTwoFields)
{
    static const int cases[][2] = {
        // m, mod after setMode(m) from the initial 0x14
        {3, 0x14},    {0, 0x14},    {0x10, 0x14}, {0x18, 0x1C}, {0x1F, 0x1F}, {7, 0x17},
        {5, 0x15},    {0x0C, 0x14}, {0x08, 0x14}, {-28, 0x14},  {-1, 0x1F},   {0x20 | 6, 0x16},
    };
    static int m, expected;
    for (auto [mm, e] : cases) {
        m = mm, expected = e;
        runProgram([] {
            setMode(m);
            EXPECT_EQ(vx_work.mod, expected) << "setMode(" << m << ")";
        });
    }
}

TEST(Colours, RgbPacksWithoutMasking)
{
    const int cases[][4] = {
        {255, 0, 0, 0xFF0000}, {0, 0, 255, 0x0000FF},  {0, 0, 256, 0x000100},
        {0, 1, 0, 0x000100},   {0, 0, -1, -1},         {1, 2, 3, 0x010203},
        {256, 0, 0, 0x1000000}, {-1, 0, 0, int(0xFFFF0000)}, {0, -1, 0x12, int(0xFFFFFF12)},
    };
    for (auto [r, g, b, expected] : cases)
        EXPECT_EQ(rgb(r, g, b), expected) << r << "," << g << "," << b;
}

TEST(Colours, PaletteAndOutOfRangeIndices)
{
    static const int palette[16] = {
        0x000000, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
        0x5F5F5F, 0x00007F, 0x007F00, 0x007F7F, 0x7F0000, 0x7F007F, 0x7F7F00, 0x7F7F7F,
    };
    runProgram([] {
        for (int i = 0; i < 16; ++i) {
            color(i, 15 - i);
            EXPECT_EQ(vx_work.col, palette[i]) << i;
            EXPECT_EQ(vx_work.bcol, palette[15 - i]) << i;
        }
        setCol(0x111111);
        setBCol(0x222222);
        color(16, 1);
        EXPECT_EQ(vx_work.col, 0x111111);
        EXPECT_EQ(vx_work.bcol, 0x0000FF);
        color(-1, -1);
        EXPECT_EQ(vx_work.col, 0x111111);
        EXPECT_EQ(vx_work.bcol, 0x0000FF);
        color(15, 0); // the start-up colours
        EXPECT_EQ(vx_work.col, 0x7F7F7F);
        EXPECT_EQ(vx_work.bcol, 0);
        setCol(-5); // any value, stored and plotted unchanged
        fillRect(1, 1, 2, 2);
        EXPECT_EQ(getPix(2, 2), -5);
    });
}

// ---------------------------------------------------------------------------
// Rectangles

// The pixels of a rectangle or its outline that lie in the 160 x 20 test image.
Points rectPixels(long long w, long long h, long long x, long long y, bool outline)
{
    Points p;
    for (long long i = 0; i < h; ++i)
        for (long long j = 0; j < w; ++j)
            if (!outline || i == 0 || i == h - 1 || j == 0 || j == w - 1)
                p.push_back({int(x + j), int(y + i)});
    return sorted(p, 160, 20);
}

struct RectCase {
    int w, h, x, y;
};

const RectCase rectCases[] = {
    {5, 3, 2, 1},  {1, 1, 4, 4},    {1, 5, 3, 0},   {7, 1, 0, 9},   {7, 2, 1, 1}, {2, 6, 5, 2},
    {30, 20, 150, 5}, // partly past the right edge
    {10, 10, -4, -3}, // partly above and left
    {0, 5, 1, 1},  {5, 0, 1, 1},    {-3, 4, 1, 1},  {4, -3, 1, 1},
};

TEST(Rectangles, FillAndOutlineCoverExactlyTheirPixelsOnce)
{
    static RectCase c;
    for (const RectCase& each : rectCases) {
        c = each;
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.x << "," << c.y);
        // XOR on black: a pixel plotted twice would come back to 0.
        EXPECT_EQ(drawn(160, 20,
                        [] {
                            setMode(7);
                            setCol(0x00FF00);
                            fillRect(c.w, c.h, c.x, c.y);
                        }),
                  rectPixels(c.w, c.h, c.x, c.y, false));
        EXPECT_EQ(drawn(160, 20,
                        [] {
                            setMode(7);
                            setCol(0x00FF00);
                            drawRect(c.w, c.h, c.x, c.y);
                        }),
                  rectPixels(c.w, c.h, c.x, c.y, true));
    }
}

TEST(Rectangles, XorTwiceRestoresTheImage)
{
    runProgram([] {
        openWin(160, 40);
        for (int i = 0; i < 160 * 40; ++i)
            vx_work.vram[i] = i * 7919;
        setMode(7);
        setCol(0x5A5A5A);
        fillRect(50, 30, 20, 5);
        drawRect(60, 25, 10, 10);
        drawLine(3, 39, 150, 2);
        drawLine(3, 39, 150, 2);
        drawRect(60, 25, 10, 10);
        fillRect(50, 30, 20, 5);
        for (int i = 0; i < 160 * 40; ++i)
            ASSERT_EQ(vx_work.vram[i], i * 7919) << "pixel " << i;
    });
}

TEST(Rectangles, ExtremeCoordinatesAreSafeAndClipped)
{
    // Any int arguments: no overflow (UBSan would fail it), and what lands in
    // the image is exactly the part of the rectangle that covers it.
    EXPECT_EQ(drawn(160, 20, [] { fillRect(INT_MAX, INT_MAX, -10, -10); }),
              rectPixels(160, 20, 0, 0, false));
    EXPECT_TRUE(drawn(160, 20, [] { fillRect(10, 10, INT_MAX - 5, INT_MAX - 5); }).empty());
    EXPECT_TRUE(drawn(160, 20, [] { fillRect(INT_MAX, INT_MAX, INT_MIN, INT_MIN); }).empty());
    EXPECT_TRUE(drawn(160, 20, [] { drawRect(INT_MAX, INT_MAX, INT_MIN, INT_MIN); }).empty());
    // The outline's right column and bottom row lie far outside; only its top
    // row and left column cross the image.
    Points expected = rectPixels(160, 1, 0, 0, false);
    for (int y = 1; y < 20; ++y)
        expected.push_back({0, y});
    EXPECT_EQ(drawn(160, 20, [] { drawRect(INT_MAX, INT_MAX, 0, 0); }), sorted(expected, 160, 20));
}

// ---------------------------------------------------------------------------
// Lines

struct LineCase {
    int x0, y0, x1, y1;
    Points points;
};

Points run(int x0, int x1, int y)
{
    Points p;
    for (int x = x0; x <= x1; ++x)
        p.push_back({x, y});
    return p;
}

Points column(int x, int y0, int y1)
{
    Points p;
    for (int y = y0; y <= y1; ++y)
        p.push_back({x, y});
    return p;
}

Points join(std::initializer_list<Points> parts)
{
    Points p;
    for (const Points& part : parts)
        p.insert(p.end(), part.begin(), part.end());
    return p;
}

TEST(Lines, PointsOfTheGivenCases)
{
    static const LineCase cases[] = {
        {2, 2, 2, 2, {{2, 2}}},
        {0, 0, 4, 0, run(0, 4, 0)},
        {4, 0, 0, 0, run(0, 4, 0)},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {3, 0, 0, 3, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
        {0, 0, 9, 1, join({run(0, 5, 0), run(6, 9, 1)})},
        {0, 2, 9, 1, join({{{0, 2}}, run(1, 5, 1), run(6, 9, 0)})},
        {0, 2, 2, 1, {{0, 2}, {1, 1}, {2, 0}}},
        {0, 1, 2, 2, {{0, 1}, {1, 1}, {2, 2}}},
        {2, 0, 1, 9, join({{{2, 0}}, column(1, 1, 5), column(0, 6, 9)})},
        {7, 81, 7, 119, column(7, 81, 119)},
        // The accumulator is floored, not truncated: the first five points lie
        // in column -1, outside the image.
        {-1, 0, 0, 9, column(0, 6, 9)},
    };
    static const LineCase* c;
    for (const LineCase& each : cases) {
        c = &each;
        SCOPED_TRACE(testing::Message() << "drawLine(" << c->x0 << ", " << c->y0 << ", " << c->x1 << ", "
                                        << c->y1 << ")");
        EXPECT_EQ(drawn(160, 200,
                        [] {
                            setMode(7);
                            setCol(0xFF);
                            drawLine(c->x0, c->y0, c->x1, c->y1);
                        }),
                  sorted(c->points, 160, 200));
    }
}

// The line rule in its own words: 32-bit fixed point, truncating division,
// flooring shift, n points from (x0, y0). Valid where the products fit 32 bits.
Points reference(int x0, int y0, int x1, int y1)
{
    int32_t dx = x1 - x0, dy = y1 - y0, ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    int32_t n, sx, sy;
    if (ax >= ay) {
        n = ax + 1;
        sx = x0 <= x1 ? 1024 : -1024;
        sy = (y0 <= y1 ? (dy + 1) * 1024 : (dy - 1) * 1024) / n;
    } else {
        n = ay + 1;
        sy = y0 <= y1 ? 1024 : -1024;
        sx = (x0 <= x1 ? (dx + 1) * 1024 : (dx - 1) * 1024) / n;
    }
    Points p;
    int32_t X = x0 * 1024, Y = y0 * 1024;
    for (int32_t k = 0; k < n; ++k, X += sx, Y += sy)
        p.push_back({int(X >> 10), int(Y >> 10)});
    return p;
}

TEST(Lines, EndPointsOfLongLines)
{
    Points a = reference(0, 0, 38, 37);
    EXPECT_EQ(a.back(), (std::pair{38, 36})) << "one short of the end point";
    EXPECT_EQ(reference(38, 37, 0, 0).back(), (std::pair{0, 0}));
    static LineCase c;
    const LineCase cases[] = {
        {0, 0, 38, 37, {}}, {38, 37, 0, 0, {}}, {0, 0, 2047, 1, {}}, {0, 0, 2048, 1, {}}, {0, 1, 2048, 0, {}},
    };
    for (const LineCase& each : cases) {
        c = each;
        SCOPED_TRACE(testing::Message() << "drawLine(" << c.x0 << ", " << c.y0 << ", " << c.x1 << ", " << c.y1
                                        << ")");
        EXPECT_EQ(drawn(2100, 40,
                        [] {
                            setMode(7);
                            setCol(1);
                            drawLine(c.x0, c.y0, c.x1, c.y1);
                        }),
                  sorted(reference(c.x0, c.y0, c.x1, c.y1), 2100, 40));
    }
    // The minor step truncates to 0 past 1024 points per pixel of minor extent.
    Points flat = drawn(2100, 40, [] { drawLine(0, 0, 2048, 1); });
    EXPECT_EQ(flat, run(0, 2048, 0));
    EXPECT_EQ(drawn(2100, 40, [] { drawLine(0, 1, 2048, 0); }), run(0, 2048, 1));
    Points bent = drawn(2100, 40, [] { drawLine(0, 0, 2047, 1); });
    EXPECT_EQ(bent.back(), (std::pair{2047, 1}));
}

TEST(Lines, ManyLinesMatchTheFixedPointRule)
{
    // Draw each line with the library, then erase it with the rule's points in
    // XOR mode: a single pixel out of place leaves the image non-zero.
    static bool clean;
    clean = true;
    runProgram([] {
        setMode(7);
        setCol(0xFFFFFF);
        unsigned seed = 1;
        auto next = [&seed](int lo, int hi) {
            seed = seed * 1103515245u + 12345u;
            return lo + int((seed >> 8) % unsigned(hi - lo));
        };
        for (int i = 0; i < 400 && clean; ++i) {
            int x0 = next(-60, 700), y0 = next(-60, 460), x1 = next(-60, 700), y1 = next(-60, 460);
            drawLine(x0, y0, x1, y1);
            for (auto [x, y] : reference(x0, y0, x1, y1))
                setPix(x, y, 0xFFFFFF);
            if (!inked().empty()) {
                ADD_FAILURE() << "drawLine(" << x0 << ", " << y0 << ", " << x1 << ", " << y1
                              << ") differs from the rule";
                clean = false;
            }
        }
    });
    EXPECT_TRUE(clean);
}

TEST(Lines, SharedEndPointIsCombinedTwice)
{
    EXPECT_EQ(drawn(160, 20,
                    [] {
                        setMode(7);
                        setCol(0xFF);
                        drawLine(0, 0, 3, 0);
                        drawLine(3, 0, 3, 3);
                    }),
              sorted({{0, 0}, {1, 0}, {2, 0}, {3, 1}, {3, 2}, {3, 3}}, 160, 20));
}

TEST(Lines, ExtremeEndpointsAreSafe)
{
    // The full int range: a diagonal of 2^32 points, of which the image holds
    // those from (0, 0) to (159, 159). No overflow, and no 2^32-step loop.
    Points diagonal;
    for (int i = 0; i < 160; ++i)
        diagonal.push_back({i, i});
    EXPECT_EQ(drawn(160, 200, [] { drawLine(INT_MIN, INT_MIN, INT_MAX, INT_MAX); }), diagonal);
    EXPECT_EQ(drawn(160, 200, [] { drawLine(INT_MAX, INT_MAX, INT_MIN, INT_MIN); }), diagonal);
    EXPECT_EQ(drawn(160, 200, [] { drawLine(INT_MIN, 5, INT_MAX, 5); }), run(0, 159, 5));
    EXPECT_TRUE(drawn(160, 200, [] { drawLine(INT_MAX, INT_MAX, INT_MAX, INT_MIN); }).empty());
}

} // namespace
