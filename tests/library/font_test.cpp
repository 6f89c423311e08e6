// The built-in font table itself: the glyphs whose bytes are fixed, which
// codes are blank, the rows letters and digits stand in, and the strokes at
// the edges of the box-drawing pieces that let neighbouring cells join.
#include "vexa.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

unsigned char rowOf(int code, int r) { return hankaku[16 * code + r]; }

bool inkAt(int code, int x, int y) { return (rowOf(code, y) >> (7 - x) & 1) != 0; }

bool blank(int code) {
    for (int r = 0; r < 16; ++r)
        if (rowOf(code, r) != 0) return false;
    return true;
}

int inkCount(int code) {
    int n = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) n += inkAt(code, x, y);
    return n;
}

// First and last row holding ink (-1 when the glyph is blank).
int topRow(int code) {
    for (int r = 0; r < 16; ++r)
        if (rowOf(code, r) != 0) return r;
    return -1;
}
int bottomRow(int code) {
    for (int r = 15; r >= 0; --r)
        if (rowOf(code, r) != 0) return r;
    return -1;
}

std::string hex(int code) {
    char s[8];
    std::snprintf(s, sizeof s, "0x%02X", code);
    return s;
}

// The glyph drawn as text, for failure messages.
std::string picture(int code) {
    std::string s;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 8; ++x) s += inkAt(code, x, y) ? '#' : '.';
        s += '\n';
    }
    return s;
}

TEST(Font, GivenGlyphsHaveTheirExactBytes) {
    struct Case {
        int code;
        std::array<unsigned char, 16> bytes;
    };
    const Case cases[] = {
        {0x41, {0x00, 0x18, 0x18, 0x18, 0x18, 0x24, 0x24, 0x24, 0x24, 0x7E, 0x42, 0x42, 0x42, 0xE7, 0x00, 0x00}},
        {0x67, {0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x4C, 0x84, 0x84, 0x84, 0x84, 0x4C, 0x34, 0x04, 0x04, 0x78}},
        {0xB0, {0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44}},
        {0xC5, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0xFF, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10}},
        {0xDC, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0xDF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases)
        for (int r = 0; r < 16; ++r)
            EXPECT_EQ(rowOf(c.code, r), c.bytes[r]) << hex(c.code) << " row " << r << "\n" << picture(c.code);
}

TEST(Font, BlankCodesAreEmptyAndEveryOtherCodeHasInk) {
    for (int code = 0; code < 256; ++code) {
        const bool wantBlank = code == 0x00 || code == 0x20 || code >= 0xE0;
        EXPECT_EQ(blank(code), wantBlank) << hex(code) << (wantBlank ? " should be blank" : " should have ink");
    }
}

TEST(Font, NoTwoCodesShareADrawing) {
    for (int a = 0x01; a < 0xE0; ++a)
        for (int b = a + 1; b < 0xE0; ++b)
            if (a != 0x20 && b != 0x20) {
                EXPECT_NE(std::memcmp(&hankaku[16 * a], &hankaku[16 * b], 16), 0)
                    << hex(a) << " and " << hex(b) << " are the same glyph:\n" << picture(a);
            }
}

TEST(Font, DigitsAndCapitalsStandOnTheBaseline) {
    std::vector<int> codes;
    for (int c = '0'; c <= '9'; ++c) codes.push_back(c);
    for (int c = 'A'; c <= 'Z'; ++c) codes.push_back(c);
    for (int c : codes) {
        EXPECT_EQ(topRow(c), 1) << static_cast<char>(c) << "\n" << picture(c);
        EXPECT_EQ(bottomRow(c), c == 'J' ? 14 : 13) << static_cast<char>(c) << "\n" << picture(c);
        if (c == 'J') {
            EXPECT_NE(rowOf(c, 13), 0) << "J reaches the baseline on its way down\n" << picture(c);
        }
    }
}

TEST(Font, SmallLettersRiseAndDescendByClass) {
    struct Class {
        const char* letters;
        int topMin, topMax; // rows where the first ink may be
        int bottom;         // the last inked row
    };
    const Class classes[] = {
        {"acemnorsuvwxz", 5, 5, 13}, // x-height: rows 5 to the baseline
        {"bdfhkl", 0, 0, 13},        // ascenders from row 0
        {"gpqy", 5, 5, 15},          // descenders to row 15
        {"it", 1, 4, 13},            // dot or short stem above the x-height
        {"j", 1, 4, 15},             // dot above, descender below
    };
    for (const Class& k : classes)
        for (const char* p = k.letters; *p != '\0'; ++p) {
            const int c = *p;
            EXPECT_GE(topRow(c), k.topMin) << *p << "\n" << picture(c);
            EXPECT_LE(topRow(c), k.topMax) << *p << "\n" << picture(c);
            EXPECT_EQ(bottomRow(c), k.bottom) << *p << "\n" << picture(c);
            if (k.bottom == 15) {
                EXPECT_NE(rowOf(c, 13), 0) << *p << " crosses the baseline\n" << picture(c);
            }
            // The x-height body: every small letter has ink in row 5.
            EXPECT_NE(rowOf(c, 5), 0) << *p << " has no ink at the x-height\n" << picture(c);
            // Column 7 stays clear so that lower-case neighbours never touch.
            for (int y = 0; y < 16; ++y) EXPECT_FALSE(inkAt(c, 7, y)) << *p << " row " << y << "\n" << picture(c);
        }
}

TEST(Font, UnderscoreIsRowFourteenAlone) {
    for (int r = 0; r < 16; ++r) EXPECT_EQ(rowOf('_', r), r == 14 ? 0xFE : 0x00) << "row " << r;
}

// A side of a box-drawing piece: no stroke, a single one or a double one.
enum Side { none, single, dbl };

struct Piece {
    int code;
    Side up, down, left, right;
};

// Code page 437's box-drawing pieces, in its order.
const Piece pieces[] = {
    {0xB3, single, single, none, none},   // vertical
    {0xB4, single, single, single, none}, // vertical and left
    {0xB5, single, single, dbl, none},
    {0xB6, dbl, dbl, single, none},
    {0xB7, none, dbl, single, none},
    {0xB8, none, single, dbl, none},
    {0xB9, dbl, dbl, dbl, none},
    {0xBA, dbl, dbl, none, none},
    {0xBB, none, dbl, dbl, none},
    {0xBC, dbl, none, dbl, none},
    {0xBD, dbl, none, single, none},
    {0xBE, single, none, dbl, none},
    {0xBF, none, single, single, none},   // down and left
    {0xC0, single, none, none, single},   // up and right
    {0xC1, single, none, single, single}, // up and horizontal
    {0xC2, none, single, single, single}, // down and horizontal
    {0xC3, single, single, none, single}, // vertical and right
    {0xC4, none, none, single, single},   // horizontal
    {0xC5, single, single, single, single},
    {0xC6, single, single, none, dbl},
    {0xC7, dbl, dbl, none, single},
    {0xC8, dbl, none, none, dbl},
    {0xC9, none, dbl, none, dbl},
    {0xCA, dbl, none, dbl, dbl},
    {0xCB, none, dbl, dbl, dbl},
    {0xCC, dbl, dbl, none, dbl},
    {0xCD, none, none, dbl, dbl},
    {0xCE, dbl, dbl, dbl, dbl},
    {0xCF, single, none, dbl, dbl},
    {0xD0, dbl, none, single, single},
    {0xD1, none, single, dbl, dbl},
    {0xD2, none, dbl, single, single},
    {0xD3, dbl, none, none, single},
    {0xD4, single, none, none, dbl},
    {0xD5, none, single, none, dbl},
    {0xD6, none, dbl, none, single},
    {0xD7, dbl, dbl, single, single},
    {0xD8, single, single, dbl, dbl},
    {0xD9, single, none, single, none},   // up and left
    {0xDA, none, single, none, single},   // down and right
};

// A vertical stroke crosses a top or bottom edge in pixel column 3 (single)
// or columns 3 and 5 (double); a horizontal one crosses a left or right edge
// in row 7 (single) or rows 7 and 9 (double).
unsigned char verticalEdge(Side s) { return s == none ? 0x00 : s == single ? 0x10 : 0x14; }
std::vector<int> horizontalEdge(Side s) {
    if (s == none) return {};
    if (s == single) return {7};
    return {7, 9};
}
std::vector<int> inkRowsInColumn(int code, int x) {
    std::vector<int> rows;
    for (int y = 0; y < 16; ++y)
        if (inkAt(code, x, y)) rows.push_back(y);
    return rows;
}

TEST(Font, BoxPiecesReachExactlyTheirSides) {
    ASSERT_EQ(std::size(pieces), 0xDA - 0xB3 + 1u);
    for (std::size_t i = 0; i < std::size(pieces); ++i) ASSERT_EQ(pieces[i].code, 0xB3 + static_cast<int>(i));
    for (const Piece& p : pieces) {
        const std::string what = hex(p.code) + "\n" + picture(p.code);
        EXPECT_EQ(rowOf(p.code, 0), verticalEdge(p.up)) << "top edge of " << what;
        EXPECT_EQ(rowOf(p.code, 15), verticalEdge(p.down)) << "bottom edge of " << what;
        EXPECT_EQ(inkRowsInColumn(p.code, 0), horizontalEdge(p.left)) << "left edge of " << what;
        EXPECT_EQ(inkRowsInColumn(p.code, 7), horizontalEdge(p.right)) << "right edge of " << what;
    }
}

// Inside the cell, strokes lie only on the stroke lines, and each stroke that
// enters at an edge runs on to meet another edge's stroke: no dead ends, no
// stray pixels. Checked by flooding each edge pixel's connected stroke.
TEST(Font, BoxPieceStrokesRunFromEdgeToEdge) {
    for (const Piece& p : pieces) {
        const std::string what = hex(p.code) + "\n" + picture(p.code);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x)
                if (inkAt(p.code, x, y)) {
                    EXPECT_TRUE(x == 3 || x == 5 || y == 7 || y == 9)
                        << "pixel (" << x << ", " << y << ") off the stroke lines in " << what;
                }

        // Label the 4-connected pieces of ink.
        int label[16][8] = {};
        int labels = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x) {
                if (!inkAt(p.code, x, y) || label[y][x] != 0) continue;
                ++labels;
                std::vector<std::pair<int, int>> stack{{x, y}};
                label[y][x] = labels;
                while (!stack.empty()) {
                    auto [cx, cy] = stack.back();
                    stack.pop_back();
                    const int nx[] = {cx - 1, cx + 1, cx, cx};
                    const int ny[] = {cy, cy, cy - 1, cy + 1};
                    for (int k = 0; k < 4; ++k)
                        if (nx[k] >= 0 && nx[k] < 8 && ny[k] >= 0 && ny[k] < 16 && label[ny[k]][nx[k]] == 0 &&
                            inkAt(p.code, nx[k], ny[k])) {
                            label[ny[k]][nx[k]] = labels;
                            stack.push_back({nx[k], ny[k]});
                        }
                }
            }
        // Count how many edge crossings each piece of ink has.
        std::vector<int> ends(labels + 1, 0);
        for (int x = 0; x < 8; ++x) {
            if (inkAt(p.code, x, 0)) ++ends[label[0][x]];
            if (inkAt(p.code, x, 15)) ++ends[label[15][x]];
        }
        for (int y = 0; y < 16; ++y) {
            if (inkAt(p.code, 0, y)) ++ends[label[y][0]];
            if (inkAt(p.code, 7, y)) ++ends[label[y][7]];
        }
        for (int l = 1; l <= labels; ++l)
            EXPECT_GE(ends[l], 2) << "a stroke with " << ends[l] << " edge crossing(s) in " << what;
    }
}

TEST(Font, ShadesDarkenInOrderUpToTheFullBlock) {
    const int shades[] = {0xB0, 0xB1, 0xB2, 0xDB};
    for (int i = 0; i + 1 < 4; ++i)
        EXPECT_LT(inkCount(shades[i]), inkCount(shades[i + 1])) << hex(shades[i]) << " against " << hex(shades[i + 1]);
    EXPECT_EQ(inkCount(0xDB), 128);
}

TEST(Font, BlocksFillTheirHalves) {
    struct Case {
        int code;
        int x0, x1, y0, y1; // the inked rectangle, inclusive
    };
    const Case cases[] = {
        {0xDB, 0, 7, 0, 15}, // full block
        {0xDC, 0, 7, 8, 15}, // lower half
        {0xDD, 0, 3, 0, 15}, // left half
        {0xDE, 4, 7, 0, 15}, // right half
        {0xDF, 0, 7, 0, 7},  // upper half
    };
    for (const Case& c : cases)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(inkAt(c.code, x, y), x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1)
                    << hex(c.code) << " pixel (" << x << ", " << y << ")";
}

} // namespace
