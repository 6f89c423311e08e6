// The demonstration programs, run headless: each picture is checked
// against what the program is meant to draw, computed here on its own.
#include "shot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>

namespace {

using shot::Image;
using shot::Recording;

std::string testName()
{
    const auto* t = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(t->test_suite_name()) + "." + t->name();
}

// Runs a demo for ms of virtual time and reads every frame it showed.
Recording record(const std::string& exe, int ms)
{
    std::string raw = shot::freshDir(testName()) + "/frames.raw";
    shot::Run r = shot::run(exe, {"--ms", std::to_string(ms), "--raw", raw});
    EXPECT_EQ(r.status, 0) << r.err;
    Recording rec;
    EXPECT_EQ(shot::readRaw(raw, rec), "") << r.err;
    return rec;
}

Image filled(int w, int h, std::uint32_t c)
{
    return {w, h, std::vector<std::uint32_t>(std::size_t(w) * h, c)};
}

// A program that draws one picture and waits with wait(-1): the window's
// first paint, then the picture at the first pump, then nothing new.
void expectStill(const Recording& rec, const Image& first, const Image& picture)
{
    ASSERT_EQ(rec.frames.size(), 2u);
    EXPECT_EQ(rec.frames[0].time, 0u);
    EXPECT_EQ(rec.frames[1].time, 0u);
    EXPECT_EQ(shot::firstDifference(rec.frames[0].image, first), "") << "the first paint";
    EXPECT_EQ(shot::firstDifference(rec.frames[1].image, picture), "") << "the picture";
}

TEST(Ramp, EveryPixelIsItsColumnInRedAndItsRowInGreen)
{
    Image want = filled(256, 256, 0);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            want.px[std::size_t(y) * 256 + x] = std::uint32_t(x) << 16 | std::uint32_t(y) << 8;
    ASSERT_EQ(want.at(255, 0), 0xFF0000u);
    ASSERT_EQ(want.at(255, 255), 0xFFFF00u);
    expectStill(record(RAMP_SHOT, 1000), filled(256, 256, 0), want);
}

TEST(Frames, TwentyOneBlueOutlinesOnGrey)
{
    constexpr std::uint32_t grey = 0xC6C6C6, blue = 0x0000FF;
    Image want = filled(160, 144, grey);
    // Outline i covers columns 71 - i .. 89 + i and rows i + 3 .. 141 - i.
    for (int i = 0; i <= 60; i += 3) {
        int left = 71 - i, right = 89 + i, top = i + 3, bottom = 141 - i;
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                if (x == left || x == right || y == top || y == bottom)
                    want.px[std::size_t(y) * 160 + x] = blue;
    }
    Recording rec = record(FRAMES_SHOT, 1000);
    expectStill(rec, filled(160, 144, grey), want);
    ASSERT_EQ(rec.frames.size(), 2u);
    const Image& pic = rec.frames[1].image;
    // The first, the square middle one and the last, corner to corner.
    EXPECT_EQ(pic.at(71, 3), blue);
    EXPECT_EQ(pic.at(89, 141), blue);
    EXPECT_EQ(pic.at(41, 33), blue);
    EXPECT_EQ(pic.at(119, 111), blue);
    EXPECT_EQ(pic.at(11, 63), blue);
    EXPECT_EQ(pic.at(149, 81), blue);
    // The borders that no outline reaches.
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x < 160; ++x)
            if (x <= 10 || x >= 150 || y <= 2 || y >= 142) {
                ASSERT_EQ(pic.at(x, y), grey) << "at (" << x << ", " << y << ")";
            }
}

// The points of a line as the library's fixed-point algorithm plots them: one
// per step of the longer axis, the shorter moving by (extent + 1) * 1024 / n.
std::vector<std::pair<int, int>> linePoints(int x0, int y0, int x1, int y1)
{
    int dx = x1 - x0, dy = y1 - y0, n, sx, sy;
    if (std::abs(dx) >= std::abs(dy)) {
        n = std::abs(dx) + 1;
        sx = x0 <= x1 ? 1024 : -1024;
        sy = (y0 <= y1 ? (dy + 1) * 1024 : (dy - 1) * 1024) / n;
    } else {
        n = std::abs(dy) + 1;
        sy = y0 <= y1 ? 1024 : -1024;
        sx = (x0 <= x1 ? (dx + 1) * 1024 : (dx - 1) * 1024) / n;
    }
    std::vector<std::pair<int, int>> p;
    for (int i = 0, X = x0 * 1024, Y = y0 * 1024; i < n; ++i, X += sx, Y += sy)
        p.push_back({X >> 10, Y >> 10});
    return p;
}

TEST(Rosette, ChordsMixTheirColoursByOr)
{
    const int ring[15][2] = {{196, 100}, {187, 61}, {164, 29}, {129, 9},   {90, 5},
                             {53, 17},   {23, 44},  {7, 81},   {7, 119},   {23, 156},
                             {53, 183},  {90, 195}, {129, 191}, {164, 171}, {187, 139}};
    // Colour by the distance along the ring, 1 (white) to 7 (red).
    const std::uint32_t byDistance[8] = {0, 0xFFFFFF, 0x00FFFF, 0xFF00FF, 0x0000FF, 0xFFFF00, 0x00FF00, 0xFF0000};

    // Each chord once, from its end with the smaller x (the upper one when
    // both x are equal); the program's repeats of a chord add nothing in OR.
    Image want = filled(200, 200, 0);
    std::vector<std::vector<std::uint32_t>> on(200 * 200); // the colours of the lines through each pixel
    for (int i = 0; i < 15; ++i)
        for (int j = i + 1; j < 15; ++j) {
            int d = std::min(j - i, 15 - (j - i));
            const int *a = ring[i], *b = ring[j];
            if (b[0] < a[0])
                std::swap(a, b);
            for (auto [x, y] : linePoints(a[0], a[1], b[0], b[1])) {
                want.px[std::size_t(y) * 200 + x] |= byDistance[d];
                on[std::size_t(y) * 200 + x].push_back(byDistance[d]);
            }
        }
    Recording rec = record(ROSETTE_SHOT, 1000);
    expectStill(rec, filled(200, 200, 0), want);
    ASSERT_EQ(rec.frames.size(), 2u);
    const Image& pic = rec.frames[1].image;

    for (auto& p : ring)
        EXPECT_EQ(pic.at(p[0], p[1]), 0xFFFFFFu) << "ring point (" << p[0] << ", " << p[1] << ")";
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            if (std::hypot(x - 100, y - 100) < 8.5) {
                ASSERT_EQ(pic.at(x, y), 0u) << "(" << x << ", " << y << ") in the disc about the centre";
            }
    // Where only a red and a green line cross, the pixel is yellow.
    int crossings = 0;
    for (int i = 0; i < 200 * 200; ++i) {
        std::set<std::uint32_t> colours(on[std::size_t(i)].begin(), on[std::size_t(i)].end());
        if (colours == std::set<std::uint32_t>{0xFF0000, 0x00FF00}) {
            ++crossings;
            EXPECT_EQ(pic.px[std::size_t(i)], 0xFFFF00u) << "red and green at (" << i % 200 << ", " << i / 200 << ")";
        }
    }
    EXPECT_GT(crossings, 0) << "no pixel where only a red and a green line cross";
}

TEST(Trifade, PascalsTriangleInEightColours)
{
    constexpr std::uint32_t grey = 0xC6C6C6;
    const std::uint32_t cycle[8] = {0x000000, 0xBF0000, 0x00BF00, 0xBFBF00, 0x0000BF, 0xBF00BF, 0x00BFBF, 0xFFFFFF};
    // Row r's cells: columns 79 - r + 2i where (r choose i) is odd, which by
    // Lucas's theorem is when i and r - i share no bit.
    std::vector<bool> cell(160 * 48);
    int cells = 0;
    for (int r = 0; r < 48; ++r)
        for (int i = 0; i <= r; ++i)
            if ((i & (r - i)) == 0) {
                cell[std::size_t(r) * 160 + std::size_t(79 - r + 2 * i)] = true;
                ++cells;
            }
    ASSERT_EQ(cells, 405);

    // Nine waits: the first paint, the pattern at 0, then one colour every 500 ms.
    Recording rec = record(TRIFADE_SHOT, 4510);
    ASSERT_EQ(rec.frames.size(), 2u + 9u);
    EXPECT_EQ(shot::firstDifference(rec.frames[0].image, filled(160, 48, 0)), "") << "the first paint";
    for (int k = 0; k <= 9; ++k) {
        const shot::Frame& f = rec.frames[std::size_t(k) + 1];
        EXPECT_EQ(f.time, std::uint32_t(500 * k)) << "frame after " << k << " waits";
        Image want = filled(160, 48, grey);
        for (std::size_t i = 0; i < cell.size(); ++i)
            if (cell[i])
                want.px[i] = cycle[k & 7];
        EXPECT_EQ(shot::firstDifference(f.image, want), "") << "after " << k << " waits";
    }
}

TEST(Tumbler, TwentyFramesASecondOfAtMostThreeFacesInsideTheMargin)
{
    const std::set<std::uint32_t> faces = {0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF};
    // 20 s: past frame 361, where the first angle comes back below 2 pi.
    Recording rec = record(TUMBLER_SHOT, 20000);
    ASSERT_EQ(rec.frames.size(), 1u + 400u);
    EXPECT_EQ(shot::firstDifference(rec.frames[0].image, filled(160, 160, 0)), "") << "the first paint";
    for (std::size_t i = 1; i < rec.frames.size(); ++i) {
        const shot::Frame& f = rec.frames[i];
        ASSERT_EQ(f.time, 50 * (i - 1)) << "tumbler frame " << i;
        std::set<std::uint32_t> seen;
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 160; ++x) {
                std::uint32_t c = f.image.at(x, y);
                if (c == 0)
                    continue;
                seen.insert(c);
                ASSERT_TRUE(x >= 8 && x <= 152 && y >= 8 && y <= 152)
                    << "tumbler frame " << i << " paints (" << x << ", " << y << ")";
            }
        ASSERT_GE(seen.size(), 1u) << "tumbler frame " << i << " is empty";
        ASSERT_LE(seen.size(), 3u) << "tumbler frame " << i << " shows more than three faces";
        for (std::uint32_t c : seen)
            ASSERT_TRUE(faces.count(c)) << "tumbler frame " << i << " has colour " << c;
    }
}

} // namespace

// sketch, played from a script: picking a colour on the palette, a stroke
// where the pointer was dragged, rubbing out, the pen drawn by a held arrow
// with its cross drawn over the page in XOR, Esc clearing the page.
namespace sketch {

constexpr int W = 320, top = 16, bottom = 224;
constexpr std::uint32_t red = 0xFF0000, white = 0xFFFFFF;

// The page (rows top .. bottom - 1) of the last frame at or before t.
Image pageAt(const Recording& rec, std::uint32_t t)
{
    const Image* img = &rec.frames.front().image;
    for (const shot::Frame& f : rec.frames)
        if (f.time <= t)
            img = &f.image;
    Image page{W, bottom - top, {}};
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < W; ++x)
            page.px.push_back(img->at(x, y));
    return page;
}

std::uint32_t& at(Image& page, int x, int y)
{
    return page.px[std::size_t(y - top) * W + std::size_t(x)];
}

// The page as shown: with the pen's cross around (x, y), XORed in white.
Image withCross(Image page, int x, int y)
{
    for (int dx = -3; dx <= 3; ++dx)
        at(page, x + dx, y) ^= white;
    for (int dy : {-3, -2, -1, 1, 2, 3})
        at(page, x, y + dy) ^= white;
    return page;
}

} // namespace sketch

TEST(Sketch, StrokesRubbingOutThePenAndClearing)
{
    using namespace sketch;
    std::string dir = shot::freshDir(testName());
    {
        std::ofstream(dir + "/script.txt") << "100 click 90 8\n" // swatch 4: red
                                              "200 move 30 50\n"
                                              "200 press left\n"
                                              "220 move 40 50\n" // a stroke to (40, 50)
                                              "240 move 40 60\n" // and on to (40, 60)
                                              "260 release left\n"
                                              "300 move 35 50\n"
                                              "300 press right\n" // rubs out 3x3 around it
                                              "320 release right\n"
                                              "400 click 150 8\n" // swatch 7: white
                                              "500 down Left\n"   // held for five frames of 20 ms
                                              "600 up Left\n"
                                              "700 key Esc\n";
    }
    shot::Run r = shot::run(SKETCH_SHOT,
                            {"--input", dir + "/script.txt", "--ms", "800", "--raw", dir + "/frames.raw"});
    ASSERT_EQ(r.status, 0) << r.err;
    Recording rec;
    ASSERT_EQ(shot::readRaw(dir + "/frames.raw", rec), "");

    Image page = filled(W, bottom - top, 0);
    for (int x = 30; x <= 40; ++x)
        at(page, x, 50) = red;
    for (int y = 50; y <= 60; ++y)
        at(page, 40, y) = red;
    EXPECT_EQ(shot::firstDifference(pageAt(rec, 290), withCross(page, 160, 120)), "") << "the stroke";
    for (int y = 49; y <= 51; ++y)
        for (int x = 34; x <= 36; ++x)
            at(page, x, y) = 0;
    EXPECT_EQ(shot::firstDifference(pageAt(rec, 490), withCross(page, 160, 120)), "") << "rubbed out";
    // One pixel a frame to the left, in white, from 160 to 155.
    for (int x = 155; x <= 160; ++x)
        at(page, x, 120) = white;
    EXPECT_EQ(shot::firstDifference(pageAt(rec, 690), withCross(page, 155, 120)), "")
        << "the line behind the pen, the cross over it";
    EXPECT_EQ(shot::firstDifference(pageAt(rec, 790), withCross(filled(W, bottom - top, 0), 155, 120)), "")
        << "after Esc only the cross is left";
}

namespace {

// harbour: the scene stays as it was drawn while the gulls fly over it. The
// scene is found as the colour each pixel shows in most of five frames far
// apart (a gull covers a pixel in at most one of them); every frame may then
// differ from it only by the gulls' own pixels and the clock, so a gull that
// left a trail, or a background put back in the wrong place, is caught.
TEST(Harbour, GullsFlyOverAPaintedSceneThatStaysAsDrawn)
{
    Recording rec = record(HARBOUR_SHOT, 2000);
    ASSERT_GE(rec.frames.size(), 90u);
    const int w = rec.w, h = rec.h;
    ASSERT_EQ(w, 480);
    ASSERT_EQ(h, 300);
    Image scene = filled(w, h, 0);
    for (std::size_t i = 0; i < scene.px.size(); ++i) {
        std::uint32_t votes[5];
        for (int k = 0; k < 5; ++k)
            votes[k] = rec.frames[10 + 20 * k].image.px[i];
        for (int k = 0; k < 5; ++k)
            if (std::count(votes, votes + 5, votes[k]) >= 3)
                scene.px[i] = votes[k];
    }
    // The painted hills, the overlap between them, the sun and the sea.
    EXPECT_EQ(scene.at(60, 180), 0x50A046u);  // rgb(80, 160, 70)
    EXPECT_EQ(scene.at(330, 190), 0x6EB450u); // rgb(110, 180, 80)
    EXPECT_EQ(scene.at(240, 190), 0x3C8C3Cu); // rgb(60, 140, 60)
    EXPECT_EQ(scene.at(380, 70), 0xFFE678u);  // rgb(255, 230, 120)
    EXPECT_EQ(scene.at(20, 250), 0x1E3C78u);  // rgb(30, 60, 120)
    EXPECT_EQ(scene.at(5, 5), 0x8CBEEBu);     // the sky, rgb(140, 190, 235)

    // The gull's colours: its outline, white, its eye and its beak.
    const std::set<std::uint32_t> gull = {0x1E1E1E, 0xFAFAFA, 0x000000, 0xFF9600};
    for (std::size_t f = 1; f < rec.frames.size(); ++f) {
        const Image& img = rec.frames[f].image;
        int gullPixels = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (x >= w - 52 && y >= h - 20) // the clock
                    continue;
                const std::uint32_t p = img.at(x, y);
                if (p == scene.at(x, y))
                    continue;
                ASSERT_TRUE(gull.count(p)) << "frame " << f << ": pixel " << x << "," << y << " is " << std::hex << p;
                ++gullPixels;
            }
        EXPECT_LE(gullPixels, 5 * 12 * 7) << "frame " << f << ": more than five gulls' worth of pixels";
    }
}

} // namespace
