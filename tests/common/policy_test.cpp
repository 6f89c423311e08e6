// The window policy and the typing rule over the table of cases that the
// web page's script is checked against too (policy_cases.txt).
#include "typing.h"
#include "zoom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One table line split into words. f[0] is the keyword, so a test's own fields start at index 1,
// and line, counted from 1, points failure messages to the table.
struct Case {
    int line;
    std::vector<std::string> f; // the keyword, then the fields
};

// Reads the table anew on each call and keeps the lines whose first word is kind, in file order.
// An empty result fails the test, since a loop over no cases would otherwise pass unnoticed.
std::vector<Case> cases(const std::string& kind)
{
    std::ifstream in(VEXA_POLICY_CASES);
    EXPECT_TRUE(in) << VEXA_POLICY_CASES;
    std::vector<Case> out;
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        // Without a '#', find gives npos and substr keeps the whole line. Blank and comment lines
        // end up with no words and are skipped, but still count in the line number.
        text = text.substr(0, text.find('#'));
        std::istringstream words(text);
        Case c{line, {}};
        for (std::string w; words >> w;)
            c.f.push_back(w);
        if (!c.f.empty() && c.f[0] == kind)
            out.push_back(c);
    }
    EXPECT_FALSE(out.empty()) << "no " << kind << " cases";
    return out;
}

// EXPECT_LT reports a missing field without stopping, so the return needs its own bounds check and
// yields 0. Text that doesn't start with a number makes stoll throw.
int num(const Case& c, std::size_t i)
{
    EXPECT_LT(i, c.f.size()) << "line " << c.line;
    return i < c.f.size() ? int(std::stoll(c.f[i])) : 0;
}

TEST(Policy, ScaleSetting)
{
    for (const Case& c : cases("scale")) {
        const std::string& v = c.f[1];
        const char* value = v == "<none>" ? nullptr : v == "<empty>" ? "" : v.c_str();
        EXPECT_EQ(vxd_scaleOf(value), num(c, 2)) << "line " << c.line << ": " << v;
    }
}

TEST(Policy, ScaleWarningNamesTheValueCut)
{
    char buf[128];
    vxd_scaleWarning(buf, sizeof buf, "seventeen");
    EXPECT_STREQ(buf, "VEXA_SCALE=seventeen is no zoom (1 to 16, or auto): auto");
    const std::string longValue(100, 'x');
    vxd_scaleWarning(buf, sizeof buf, longValue.c_str());
    // Only 40 of the 100 characters remain. The message then takes 87 characters, so the 128-byte
    // buffer is not what cuts it.
    EXPECT_EQ(std::string(buf), "VEXA_SCALE=" + std::string(40, 'x') + " is no zoom (1 to 16, or auto): auto");
}

TEST(Policy, NewWindowZoom)
{
    for (const Case& c : cases("window"))
        EXPECT_EQ(vxd_windowZoom(num(c, 1), num(c, 2), num(c, 3), num(c, 4), num(c, 5), num(c, 6)), num(c, 7))
            << "line " << c.line;
}

TEST(Policy, FitAndCentre)
{
    for (const Case& c : cases("fit")) {
        const VxdLayout l = vxd_fit(num(c, 1), num(c, 2), num(c, 3), num(c, 4), num(c, 5));
        EXPECT_EQ(l.zoom, num(c, 6)) << "line " << c.line;
        EXPECT_EQ(l.x, num(c, 7)) << "line " << c.line;
        EXPECT_EQ(l.y, num(c, 8)) << "line " << c.line;
    }
}

// Every size of image and area up to a bound, against the definition: the
// zoomed image fits, one zoom more would not, and the borders differ by at
// most one pixel.
TEST(Policy, FitIsTheLargestCentred)
{
    for (int w = 1; w <= 12; ++w)
        for (int h = 1; h <= 7; ++h)
            for (int aw = 0; aw <= 60; ++aw)
                for (int ah = 0; ah <= 30; ++ah) {
                    const VxdLayout l = vxd_fit(w, h, aw, ah, 0);
                    ASSERT_GE(l.zoom, 1);
                    if (w <= aw && h <= ah) {
                        ASSERT_TRUE(w * l.zoom <= aw && h * l.zoom <= ah);
                        ASSERT_TRUE(w * (l.zoom + 1) > aw || h * (l.zoom + 1) > ah);
                        const int right = aw - w * l.zoom - l.x, bottom = ah - h * l.zoom - l.y;
                        // An odd spare pixel goes to the right or bottom: width 3 in 10 at zoom 3
                        // leaves 1, so l.x is 0 and right is 1.
                        ASSERT_TRUE(right - l.x == 0 || right - l.x == 1) << w << "x" << h << " in " << aw;
                        ASSERT_TRUE(bottom - l.y == 0 || bottom - l.y == 1);
                    } else {
                        // An image larger than the area in either direction stays at zoom 1; its
                        // offsets are not checked here.
                        ASSERT_EQ(l.zoom, 1);
                    }
                }
}

TEST(Policy, FloorDiv)
{
    for (const Case& c : cases("floordiv"))
        EXPECT_EQ(vxd_floorDiv(num(c, 1), num(c, 2)), num(c, 3)) << "line " << c.line;
}

TEST(Policy, PointerAndDrag)
{
    VxdLayout l{1, 0, 0};
    int w = 1, h = 1;
    VxdDrag drag{};
    int seen = 0;
    // Layout and point lines in order: the drag state runs through them.
    std::vector<Case> all = cases("layout"), points = cases("point");
    all.insert(all.end(), points.begin(), points.end());
    // Sorting by line number restores the table's order after the two lists were joined, so each
    // point meets the layout line before it.
    std::sort(all.begin(), all.end(), [](const Case& a, const Case& b) { return a.line < b.line; });
    for (const Case& c : all) {
        if (c.f[0] == "layout") {
            l = {num(c, 1), num(c, 2), num(c, 3)};
            w = num(c, 4);
            h = num(c, 5);
            // A new layout starts with a cleared drag state, so nothing carries over from earlier
            // points.
            drag = {};
            continue;
        }
        const VxdPoint p = vxd_pointerAt(drag, l, w, h, num(c, 1), num(c, 2), num(c, 3));
        EXPECT_EQ(p.x, num(c, 4)) << "line " << c.line;
        EXPECT_EQ(p.y, num(c, 5)) << "line " << c.line;
        ++seen;
    }
    EXPECT_GT(seen, 0);
}

TEST(Policy, PointerFarAwayDoesNotOverflow)
{
    VxdDrag drag{true};
    const VxdLayout l{16, 2000000000, 0};
    // The distance from the layout's x is -4000000000, beyond a 32-bit int; wrapped, it would come
    // out positive. In y, 5 lies within the first 16-pixel step, hence 0.
    const VxdPoint p = vxd_pointerAt(drag, l, 10, 10, -2000000000, 5, 1);
    EXPECT_LT(p.x, 0);
    EXPECT_EQ(p.y, 0);
}

TEST(Typing, CtrlAndAltRule)
{
    for (const Case& c : cases("type")) {
        const VxdMods m{num(c, 3) != 0, num(c, 4) != 0, num(c, 5) != 0};
        EXPECT_EQ(vxd_typed(num(c, 1), num(c, 2), m), num(c, 6)) << "line " << c.line;
    }
}

// The callback receives nothing but a name, so the set it searches lives outside the test, which
// refills it for each case.
std::set<std::string> taken;

bool isTaken(const char* name)
{
    return taken.count(name) != 0;
}

TEST(Policy, RecordingName)
{
    char buf[64];
    for (const Case& c : cases("name")) {
        // Fields from the fourth on are the names already in use; a line without them gives an
        // empty set.
        taken = std::set<std::string>(c.f.begin() + 3, c.f.end());
        const char* title = c.f[1] == "<empty>" ? "" : c.f[1].c_str();
        ASSERT_TRUE(vxd_recordName(buf, sizeof buf, title, isTaken)) << "line " << c.line;
        EXPECT_STREQ(buf, c.f[2].c_str()) << "line " << c.line;
    }
    // A title too long for the buffer gives no name rather than a cut one.
    taken.clear();
    EXPECT_FALSE(vxd_recordName(buf, 12, "abcdef", isTaken));
    // "abcdef-1.gif" has 12 characters and needs a 13th byte for the terminating null, so 13 is
    // the smallest size that works.
    ASSERT_TRUE(vxd_recordName(buf, 13, "abcdef", isTaken));
    EXPECT_STREQ(buf, "abcdef-1.gif");
}

} // namespace
