// Circles, ellipses and paint, each against its rule computed here
// independently: the ellipse rule pixel by pixel in 128-bit integers, the
// outline by looking at each pixel's four neighbours, paint by a breadth-first
// search of the 4-connected region.
#include "reference.h"
#include "testdrv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

namespace {

using ref::inEllipse; // the header's rule, as the reference writes it

bool inShape(long long px, long long py, long long x, long long y, long long rx, long long ry, bool filled)
{
    if (!inEllipse(px - x, py - y, rx, ry))
        return false;
    if (filled)
        return true;
    const int n[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (auto [ox, oy] : n)
        if (!inEllipse(px + ox - x, py + oy - y, rx, ry))
            return true;
    return false;
}

struct Shape {
    int x, y, rx, ry;
};

// Circles of the small radii, one of 50, and large ones whose centres lie in
// the image, beyond its edges and near the ends of int; ellipses alike.
const Shape shapes[] = {
    {100, 100, 0, 0}, {100, 100, 1, 1}, {100, 100, 2, 2}, {100, 100, 3, 3}, {320, 200, 50, 50},
    {0, 0, 50, 50}, {639, 399, 3, 3}, {320, 200, 1000, 1000}, {-1000, 200, 1200, 1200},
    {320 - 2000000000, 200, 2000000005, 2000000005}, {320, INT_MIN, INT_MAX, INT_MAX}, {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
    {100, 100, 7, 0}, {100, 100, 0, 7}, {320, 200, 300, 20}, {320, 200, 20, 190}, {0, 200, INT_MAX, 3},
    {320, 200, 3, INT_MAX}, {-5, -5, 30, 12}, {700, 200, 61, 300},
};

TEST(Ellipses, EveryPixelFollowsTheRuleAndIsPlottedOnce)
{
    for (const Shape& s : shapes)
        for (bool filled : {false, true}) {
            static Shape k;
            static bool f;
            k = s, f = filled;
            SCOPED_TRACE(testing::Message() << (filled ? "fill" : "draw") << "Ellipse(" << s.x << ", " << s.y << ", "
                                            << s.rx << ", " << s.ry << ")");
            runProgram([] {
                openWin(640, 400);
                setMode(vx_xor);
                setCol(1); // a pixel plotted twice would read 0 again
                if (k.rx == k.ry)
                    (f ? fillCircle : drawCircle)(k.x, k.y, k.rx);
                else
                    (f ? fillEllipse : drawEllipse)(k.x, k.y, k.rx, k.ry);
                int wrong = 0;
                for (int py = 0; py < 400; ++py)
                    for (int px = 0; px < 640; ++px) {
                        const int want = inShape(px, py, k.x, k.y, k.rx, k.ry, f) ? 1 : 0;
                        if (getPix(px, py) != want && ++wrong <= 3)
                            ADD_FAILURE() << "pixel " << px << "," << py << " is " << getPix(px, py);
                    }
                EXPECT_EQ(wrong, 0);
            });
        }
}

// Every radius up to 199 drawn inside the image (drawCircle's eighth-circle
// path) and touching its edges (the general one), once each in XOR.
TEST(Ellipses, CirclesOfEveryRadiusFollowTheRule)
{
    runProgram([] {
        openWin(640, 400);
        setMode(vx_xor);
        setCol(1);
        for (int r = 0; r < 200; ++r)
            for (int x : {320, 319 - r, 320 + r}) { // centred, and moved so that larger ones cross an edge
                drawCircle(x, 200, r);
                for (int py = 200 - r; py <= 200 + r; ++py)
                    for (int px = x - r; px <= x + r; ++px) {
                        const int want = inShape(px, py, x, 200, r, r, false) ? 1 : 0;
                        if (px >= 0 && px < 640 && getPix(px, py) != want)
                            FAIL() << "radius " << r << " at " << x << ": pixel " << px << "," << py;
                    }
                drawCircle(x, 200, r); // XOR: the image is clear again
            }
        for (int i = 0; i < 640 * 400; ++i)
            ASSERT_EQ(vx_work.vram[i], 0) << "pixel " << i % 640 << "," << i / 640 << " left behind";
    });
}

// What the rule promises beyond itself, for every circle that fits: the
// outline is symmetric in the eight octants and 8-connected, and the filled
// shape is exactly the outline and what it encloses (the pixels a walk from
// outside cannot reach through 4-neighbours without crossing the outline).
TEST(Ellipses, CircleOutlinesAreSymmetricConnectedAndEncloseTheFill)
{
    for (int r = 0; r <= 60; ++r) {
        static int R;
        R = r;
        SCOPED_TRACE(testing::Message() << "radius " << r);
        runProgram([] {
            openWin(160, 130);
            const int c = 65;
            setCol(1);
            drawCircle(c, c, R);
            std::vector<int> outline(vx_work.vram, vx_work.vram + 160 * 130);
            fillRect(160, 130, 0, 0);
            setCol(0);
            fillRect(160, 130, 0, 0);
            setCol(1);
            fillCircle(c, c, R);
            std::vector<int> fill(vx_work.vram, vx_work.vram + 160 * 130);
            auto at = [](const std::vector<int>& v, int x, int y) {
                return x >= 0 && x < 160 && y >= 0 && y < 130 && v[y * 160 + x] != 0;
            };
            int count = 0, sx = 0, sy = 0;
            for (int y = 0; y < 130; ++y)
                for (int x = 0; x < 160; ++x)
                    if (at(outline, x, y)) {
                        ++count, sx = x, sy = y;
                        const int dx = x - c, dy = y - c;
                        for (auto [ex, ey] : {std::pair{-dx, dy}, {dx, -dy}, {dy, dx}, {-dy, -dx}})
                            ASSERT_TRUE(at(outline, c + ex, c + ey)) << x << "," << y;
                    }
            // 8-connected: a walk through 8-neighbours reaches every outline pixel.
            std::vector<char> seen(160 * 130);
            std::deque<std::pair<int, int>> q{{sx, sy}};
            seen[sy * 160 + sx] = 1;
            int reached = 0;
            while (!q.empty()) {
                auto [x, y] = q.front();
                q.pop_front();
                ++reached;
                for (int oy = -1; oy <= 1; ++oy)
                    for (int ox = -1; ox <= 1; ++ox)
                        if (at(outline, x + ox, y + oy) && !seen[(y + oy) * 160 + x + ox]) {
                            seen[(y + oy) * 160 + x + ox] = 1;
                            q.push_back({x + ox, y + oy});
                        }
            }
            EXPECT_EQ(reached, count);
            // Outside: reached from the corner through 4-neighbours that are not outline.
            std::vector<char> out(160 * 130);
            q = {{0, 0}};
            out[0] = 1;
            while (!q.empty()) {
                auto [x, y] = q.front();
                q.pop_front();
                for (auto [ox, oy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    const int nx = x + ox, ny = y + oy;
                    if (nx >= 0 && nx < 160 && ny >= 0 && ny < 130 && !out[ny * 160 + nx] && !at(outline, nx, ny)) {
                        out[ny * 160 + nx] = 1;
                        q.push_back({nx, ny});
                    }
                }
            }
            for (int y = 0; y < 130; ++y)
                for (int x = 0; x < 160; ++x)
                    ASSERT_EQ(at(fill, x, y), !out[y * 160 + x]) << x << "," << y;
        });
    }
}

TEST(Ellipses, NegativeRadiiDrawNothingAndOpenNoWindow)
{
    runProgram([] {
        drawCircle(10, 10, -1);
        fillCircle(10, 10, INT_MIN);
        drawEllipse(10, 10, -1, 5);
        fillEllipse(10, 10, 5, -1);
        EXPECT_EQ(vx_work.xsiz, 0);
        fillCircle(10, 10, 0); // a pixel to plot: the default window
        EXPECT_EQ(vx_work.xsiz, 640);
        EXPECT_EQ(getPix(10, 10), vx_work.col);
    });
}

// A background of noise, so that every mode changes something.
void noise(unsigned seed)
{
    std::mt19937 rng(seed);
    for (int i = 0; i < vx_work.xsiz * vx_work.ysiz; ++i)
        vx_work.vram[i] = int(rng());
}

TEST(Shapes, DrawingTwiceInXorRestoresTheImage)
{
    runProgram([] {
        openWin(300, 200);
        noise(1);
        const std::vector<int> before(vx_work.vram, vx_work.vram + 300 * 200);
        setMode(vx_xor);
        setCol(0x5A5A5A);
        for (int pass = 0; pass < 2; ++pass) {
            drawCircle(150, 100, 90);
            fillCircle(-10, 20, 40);
            drawEllipse(299, 100, 200, 7);
            fillEllipse(150, 199, 3, 150);
            drawText(-3, 190, "XOR %d\tagain\nline", 42);
        }
        EXPECT_TRUE(std::equal(before.begin(), before.end(), vx_work.vram));
    });
}

// ---------------------------------------------------------------------------
// paint

// The mode's operation, as the header defines it.
int combine(int mode, int p, int c)
{
    switch (mode) {
    case 4: return c;
    case 5: return p & c;
    case 6: return p | c;
    case 7: return p ^ c;
    default: return p;
    }
}

// The image paint(x, y) should leave: the 4-connected region of (x, y)'s
// colour found by a breadth-first search on the image before, then each of
// its pixels combined once.
std::vector<int> painted(const std::vector<int>& img, int w, int h, int x, int y, int mode, int c)
{
    std::vector<int> out = img;
    if (x < 0 || x >= w || y < 0 || y >= h)
        return out;
    const int t = img[y * w + x];
    std::vector<char> in(img.size());
    std::deque<int> q{y * w + x};
    in[y * w + x] = 1;
    while (!q.empty()) {
        const int i = q.front();
        q.pop_front();
        const int px = i % w, py = i / w;
        const int n[4] = {px > 0 ? i - 1 : -1, px < w - 1 ? i + 1 : -1, py > 0 ? i - w : -1, py < h - 1 ? i + w : -1};
        for (int j : n)
            if (j >= 0 && !in[j] && img[j] == t) {
                in[j] = 1;
                q.push_back(j);
            }
    }
    for (std::size_t i = 0; i < img.size(); ++i)
        if (in[i])
            out[i] = combine(mode, img[i], c);
    return out;
}

// Fixtures drawn with '#' walls (colour 1) on '.' (colour 0).
struct PaintCase {
    const char* name;
    std::vector<const char*> rows;
    int x, y;
};

const PaintCase paintCases[] = {
    {"ring with a hole and an island",
     {"................", ".##########.....", ".#........#.....", ".#..####..#.....", ".#..#..#..#.....",
      ".#..####..#.....", ".#........#.....", ".##########.....", "................"},
     3, 2},
    {"diagonal gaps do not connect",
     {"....#...", "...#....", "..#.....", ".#......", "#.......", "........"}, 0, 0},
    {"spiral", {"##########", ".........#", "#######..#", "#.....#..#", "#.###.#..#", "#.#...#..#",
                "#.#####..#", "#........#", "##########"}, 0, 1},
    {"comb whose teeth are reached from below",
     {"#.#.#.#.#.", "#.#.#.#.#.", "#.#.#.#.#.", "..........", "##########"}, 1, 0},
    {"one pixel", {"###", "#.#", "###"}, 1, 1},
    {"the whole image", {"........", "........", "........"}, 7, 2},
    {"the walls themselves", {"#.#.#", "#####", "#...#"}, 0, 0},
    {"outside the image", {"....", "...."}, 4, 0},
};

TEST(Paint, FillsExactlyThe4ConnectedRegionOnceInEveryMode)
{
    for (const PaintCase& pc : paintCases)
        for (int mode : {4, 5, 6, 7})
            for (int c : {2, 1, 0, int(0x80FF00FF)}) {
                static const PaintCase* k;
                static int m, col;
                k = &pc, m = mode, col = c;
                SCOPED_TRACE(testing::Message() << pc.name << ", mode " << mode << ", colour " << c);
                runProgram([] {
                    const int w = 160, h = int(k->rows.size()) + 2; // a row of 0 below: the region may go round
                    openWin(w, h);
                    std::vector<int> img(std::size_t(w) * h, 0);
                    for (int y = 0; y < int(k->rows.size()); ++y)
                        for (int x = 0; k->rows[y][x]; ++x)
                            img[y * w + x] = k->rows[y][x] == '#' ? 1 : 0;
                    // Columns beyond the fixture are walls, so the region stays small.
                    const int fw = int(std::strlen(k->rows[0]));
                    for (int y = 0; y < h; ++y)
                        for (int x = fw; x < w; ++x)
                            img[y * w + x] = 1;
                    std::copy(img.begin(), img.end(), vx_work.vram);
                    const int px = k->x == fw ? -1 : k->x; // "outside": a point off the image
                    setMode(m);
                    setCol(col);
                    paint(px, k->y);
                    const std::vector<int> want = painted(img, w, h, px, k->y, m, col);
                    for (int i = 0; i < w * h; ++i)
                        ASSERT_EQ(vx_work.vram[i], want[i]) << "pixel " << i % w << "," << i / w;
                });
            }
}

TEST(Paint, LargeRegionsOfEveryShape)
{
    // Random walls of several densities on a large image, from several seeds:
    // many regions with holes and spans that fork and join.
    for (int density : {0, 10, 40, 55}) {
        static int d;
        d = density;
        SCOPED_TRACE(testing::Message() << density << "% walls");
        runProgram([] {
            const int w = 301, h = 203;
            openWin(w, h);
            std::mt19937 rng{unsigned(d)};
            std::vector<int> img(std::size_t(w) * h);
            for (int& p : img)
                p = int(rng() % 100) < d ? 0x00FF00 : 0x000000;
            for (auto [x, y] : {std::pair{0, 0}, {150, 100}, {300, 202}, {17, 190}}) {
                std::copy(img.begin(), img.end(), vx_work.vram);
                setMode(vx_xor);
                setCol(0x123456);
                paint(x, y);
                const std::vector<int> want = painted(img, w, h, x, y, 7, 0x123456);
                ASSERT_TRUE(std::equal(want.begin(), want.end(), vx_work.vram)) << "from " << x << "," << y;
            }
        });
    }
}

} // namespace
