// tumbler's own steps, on the test driver: its angles, its depth sort, its
// edge walking and the picture of the unrotated cube. The program's vxMain is
// built here as tumblerMain (see tests/demos/CMakeLists.txt), so the test driver's
// vxMain runs each test's body.
#include "testdrv.h"
#include "tumbler.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace {

TEST(TumblerAngles, StepsAreTheNearestFloatsToTheirDegrees)
{
    EXPECT_EQ(std::bit_cast<std::uint32_t>(stepX), 0x3C8EFA35u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(stepY), 0x3CD67750u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(stepZ), 0x3D0EFA35u);
}

TEST(TumblerAngles, EachComesBackBelowTwoPiOnItsFrame)
{
    // Single-precision sums fall short of 2 pi: rx is still 6.2831626 after
    // 360 frames, so its first reduction comes on frame 361.
    struct Case {
        float step;
        int frame;        // the first frame on which the angle is reduced
        double before;    // the angle on the frame before it (0: not checked)
        double after;     // the angle on that frame
    } cases[] = {
        {stepX, 361, 6.2831626, 0.0174303},
        {stepY, 241, 0, 0.0261717},
        {stepZ, 181, 0, 0.0348964},
    };
    for (const Case& c : cases) {
        float a = 0, previous = 0;
        int frame = 0;
        for (int n = 1; n <= 1000 && frame == 0; ++n) {
            previous = a;
            advance(a, c.step);
            if (a < previous)
                frame = n;
        }
        EXPECT_EQ(frame, c.frame) << "step " << c.step;
        if (c.before != 0) {
            EXPECT_NEAR(previous, c.before, 5e-7) << "step " << c.step;
        }
        EXPECT_NEAR(a, c.after, 5e-8) << "step " << c.step;
    }
}

TEST(TumblerSort, LargestKeyFirstAndTiesInTheOrderMet)
{
    Face f[6]{};
    ZItem items[6];
    const float keys[6] = {100, -100, 0, 0, 0, 0}; // the unrotated cube's
    for (int j = 0; j < 6; ++j)
        items[j] = {keys[j], &f[j]};
    sort_z(6, items);
    const int order[6] = {0, 2, 3, 4, 5, 1};
    for (int j = 0; j < 6; ++j)
        EXPECT_EQ(items[j].face, &f[order[j]]) << "position " << j;
}

TEST(TumblerEdges, EdgesWriteTheirRowsFromTheUpperEnd)
{
    // A two-corner face walks the same edge down and up, so both tables get
    // the edge's x for every row it spans.
    struct Case {
        int x0, y0, x1, y1;
        int first, last; // x written to the first and last row
    } cases[] = {
        {40, 10, 50, 20, 40, 50},  // rightward: 40, 41, ..., 50
        {50, 10, 40, 20, 49, 39},  // leftward: one column left of its corners
        {70, 5, 70, 25, 70, 70},   // vertical: x unchanged
        {50, 20, 40, 10, 40, 50},  // the first case given bottom to top
    };
    for (const Case& c : cases) {
        Point p[2] = {{0, 0, 0, c.x0, c.y0}, {0, 0, 0, c.x1, c.y1}};
        Face f{2, 0xFFFFFF, 0, {&p[0], &p[1], nullptr, nullptr}};
        static View v;
        v = View{};
        v.height = 160;
        static const Face* face;
        face = &f;
        runProgram([] {
            openWin(160, 160);
            draw_polygon(*face, v);
        });
        int top = std::min(c.y0, c.y1), rows = std::abs(c.y1 - c.y0);
        for (int i = 0; i <= rows; ++i) {
            int want = c.first + (c.last - c.first) * i / rows;
            EXPECT_EQ(v.down_edge[top + i], want) << "row " << top + i << " of " << c.x0 << "," << c.y0;
            EXPECT_EQ(v.up_edge[top + i], want) << "row " << top + i << " of " << c.x0 << "," << c.y0;
        }
        EXPECT_EQ(v.down_edge[top - 1], 0) << "the row above is not written";
        EXPECT_EQ(v.down_edge[top + rows + 1], 0) << "the row below is not written";
    }
}

std::vector<int> image;

TEST(TumblerCube, UnrotatedIsAGreenSquareAndOneMagentaPixel)
{
    runProgram([] {
        openWin(160, 160);
        static Object obj;
        static View v;
        obj = Object{};
        v = View{};
        setup(obj, v);
        rotate(obj, 0, 0, 0);
        setCol(0);
        fillRect(160, 160, 0, 0);
        draw_object(obj, v);
        image.assign(vx_work.vram, vx_work.vram + 160 * 160);
    });
    ASSERT_EQ(image.size(), 160u * 160u);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 160; ++x) {
            int want = x >= 30 && x <= 130 && y >= 30 && y <= 130 ? 0x00FF00 : x == 29 && y == 130 ? 0xFF00FF : 0;
            ASSERT_EQ(image[std::size_t(y) * 160 + x], want) << "at (" << x << ", " << y << ")";
        }
}

} // namespace
