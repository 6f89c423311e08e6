// The text console: cell drawing, cls, character and formatted output, the
// cursor, and the prompts that read standard input.
#include "testdrv.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

constexpr int ink = 0xFFFF00, paper = 0x000080, ground = 0x123456;

int pix(int x, int y)
{
    return vx_work.vram[y * vx_work.xsiz + x];
}

// True when cell (column, row) shows the 8 bytes of pattern p in ink on paper,
// in the part of the cell that lies inside the image.
bool cellShows(int column, int row, const unsigned char* p)
{
    for (int r = 0; r < 8; ++r)
        for (int b = 0; b < 8; ++b) {
            int x = 8 * column + b, y = 8 * row + r;
            if (x < vx_work.xsiz && y < vx_work.ysiz && pix(x, y) != ((p[r] >> (7 - b)) & 1 ? ink : paper))
                return false;
        }
    return true;
}

// True when the text line at cell row `row` shows character code c in its
// column: the glyph's 16 rows in two cells.
bool charAt(int column, int row, int c)
{
    return cellShows(column, row, &hankaku[16 * c]) && cellShows(column, row + 1, &hankaku[16 * c + 8]);
}

// True when every pixel of the image outside the given cells is the ground.
bool untouchedOutside(int c0, int c1, int r0, int r1)
{
    for (int y = 0; y < vx_work.ysiz; ++y)
        for (int x = 0; x < vx_work.xsiz; ++x) {
            bool in = x / 8 >= c0 && x / 8 <= c1 && y / 8 >= r0 && y / 8 <= r1;
            if (!in && pix(x, y) != ground)
                return false;
        }
    return true;
}

// A window of w x h on the ground colour, then text in ink on paper.
void textWindow(int w, int h)
{
    setBCol(ground);
    openWin(w, h);
    setCol(ink);
    setBCol(paper);
}

// ---------------------------------------------------------------------------
// Cells

TEST(Cells, GridEdgesOfTheDefaultWindow)
{
    runProgram([] {
        setBCol(ground);
        cls();
        EXPECT_EQ(vx_work.cxsiz, 80);
        EXPECT_EQ(vx_work.cysiz, 50);
        const int outside[][2] = {{80, 0}, {0, 50}, {-1, 0}, {0, -1}, {INT_MAX, INT_MIN}};
        for (auto [c, r] : outside)
            vx_putchar8b(c, r, 'A', ink, paper);
        EXPECT_TRUE(untouchedOutside(0, -1, 0, -1)) << "a cell outside the grid was drawn";
        vx_putchar8b(79, 49, 'A', ink, paper);
        EXPECT_TRUE(cellShows(79, 49, &hankaku[16 * 'A']));
        EXPECT_EQ(vx_work.cbuf[49 * 80 + 79], 'A');
        EXPECT_TRUE(untouchedOutside(79, 79, 49, 49));
    });
}

TEST(Cells, CellPartlyOutsideTheImageDrawsItsVisiblePart)
{
    runProgram([] {
        textWindow(161, 20);
        EXPECT_EQ(vx_work.cxsiz, 21);
        EXPECT_EQ(vx_work.cysiz, 3);
        vx_putchar8b(20, 2, 0xDB, ink, paper); // full block: x = 160, y = 16 .. 19
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 161; ++x)
                ASSERT_EQ(pix(x, y), x == 160 && y >= 16 ? ink : ground) << x << "," << y;
        EXPECT_EQ(vx_work.cbuf[2 * 21 + 20], 0xDB);
    });
}

TEST(Cells, UpperAndLowerHalvesMakeCapitalA)
{
    static const unsigned char A[16] = {0x00, 0x18, 0x18, 0x18, 0x18, 0x24, 0x24, 0x24,
                                        0x24, 0x7E, 0x42, 0x42, 0x42, 0xE7, 0x00, 0x00};
    runProgram([] {
        textWindow(160, 16);
        vx_putchar8b(0, 0, 0x41, ink, paper);
        vx_putchar8b(0, 1, 0x141, ink, paper);
        EXPECT_TRUE(cellShows(0, 0, A));
        EXPECT_TRUE(cellShows(0, 1, A + 8));
    });
}

TEST(Cells, SolidAndBlankCells)
{
    static const struct {
        int index, fg, bg, expected;
    } cases[] = {
        {32, ink, paper, paper},    {288, ink, paper, paper}, {0xDC, ink, paper, paper},
        {0x1DC, ink, paper, ink},   {'A', 0x777, 0x777, 0x777},
        // No glyph behind these indices: the cell is drawn blank.
        {512, ink, paper, paper},   {0x3FFFF, ink, paper, paper}, {0x40000, ink, paper, paper},
        {-1, ink, paper, paper},    {INT_MIN, ink, paper, paper},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        runProgram([&] {
            textWindow(160, 16);
            vx_putchar8b(1, 1, c.index, c.fg, c.bg);
            for (int y = 8; y < 16; ++y)
                for (int x = 8; x < 16; ++x)
                    ASSERT_EQ(pix(x, y), c.expected) << x << "," << y;
            EXPECT_EQ(vx_work.cbuf[1 * 20 + 1], c.index);
            EXPECT_TRUE(untouchedOutside(1, 1, 1, 1));
        });
    }
}

TEST(Cells, TextIsOpaqueWhateverTheDrawMode)
{
    for (int mode : {5, 6, 7}) {
        SCOPED_TRACE(mode);
        runProgram([&] {
            textWindow(160, 16);
            setMode(mode);
            vx_putc('g');
            EXPECT_TRUE(charAt(0, 0, 'g'));
        });
    }
}

TEST(Cells, ClsPaintsTheBackgroundAndKeepsTheCursor)
{
    runProgram([] {
        openWin(200, 40);
        locate(3, 1);
        vx_putc('x');
        setBCol(0x0000FF);
        cls();
        for (int i = 0; i < 200 * 40; ++i)
            ASSERT_EQ(vx_work.vram[i], 0x0000FF) << "pixel " << i;
        for (int i = 0; i < 25 * 5; ++i)
            ASSERT_EQ(vx_work.cbuf[i], 32) << "cell " << i;
        EXPECT_EQ(vx_work.cx, 4);
        EXPECT_EQ(vx_work.cy, 2);
    });
    runProgram([] { cls(); });
    EXPECT_EQ(td.opens, 1);
    EXPECT_EQ(vx_work.xsiz, 640);
}

TEST(Cells, AProgramsOwnGlyph32IsWhatOpenWinAndClsDraw)
{
    // cls draws glyph 32 into every cell, in the two colours; a program that
    // installs a pattern of its own for it sees that pattern in a new window
    // and after each cls, in the cells cut by the image's edges too, as one
    // vx_putchar8b(column, row, 32, col, bcol) per cell draws it.
    static const unsigned char rows[8] = {0x80, 0x01, 0xFF, 0x00, 0x55, 0xAA, 0x0F, 0xF0};
    auto shows = [](int fg, int bg) {
        for (int y = 0; y < vx_work.ysiz; ++y)
            for (int x = 0; x < vx_work.xsiz; ++x)
                if (pix(x, y) != ((rows[y % 8] >> (7 - x % 8)) & 1 ? fg : bg)) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
                    return false;
                }
        for (int i = 0; i < vx_work.cxsiz * vx_work.cysiz; ++i)
            if (vx_work.cbuf[i] != 32)
                return false;
        return true;
    };
    const int sizes[][2] = {{160, 1}, {165, 13}, {171, 20}, {640, 400}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        runProgram([&] {
            vx_work.fptn[32] = rows;
            setBCol(paper);
            openWin(w, h);
            EXPECT_TRUE(shows(0x7F7F7F, paper)) << "the new window";
            const int last = w * h - 1;
            EXPECT_EQ(td.lastPixelAtOpen, (rows[last / w % 8] >> (7 - last % w % 8)) & 1 ? 0x7F7F7F : paper);
            locate(1, 0);
            vx_putc('x');
            setMode(7); // text and cls are opaque in every mode
            setCol(ink);
            setBCol(ground);
            cls();
            EXPECT_TRUE(shows(ink, ground)) << "after cls";
            EXPECT_EQ(vx_work.cx, 2);
            vx_work.fptn[32] = nullptr; // no pattern at all: blank
            cls();
            EXPECT_TRUE(shows(ground, ground)) << "after cls without a pattern";
        });
    }
}

// ---------------------------------------------------------------------------
// Character output and the cursor

TEST(Putc, WrapsBeforeTheLastColumn)
{
    runProgram([] {
        textWindow(640, 400);
        for (int i = 0; i < 79; ++i)
            vx_putc('0' + i % 10);
        for (int i = 0; i < 79; ++i)
            ASSERT_TRUE(charAt(i, 0, '0' + i % 10)) << "column " << i;
        EXPECT_EQ(vx_work.cx, 79);
        EXPECT_EQ(vx_work.cy, 0);
        vx_putc('Z'); // the 80th goes to the next line
        EXPECT_TRUE(charAt(0, 2, 'Z'));
        EXPECT_EQ(vx_work.cx, 1);
        EXPECT_EQ(vx_work.cy, 2);
        EXPECT_TRUE(untouchedOutside(0, 78, 0, 3)); // column 79 never printed
    });
    runProgram([] {
        openWin(640, 400);
        for (int i = 0; i < 79; ++i)
            vx_putc('a');
        vx_putc(10); // wraps first, then feeds: an empty line is left
        EXPECT_EQ(vx_work.cx, 0);
        EXPECT_EQ(vx_work.cy, 4);
    });
}

TEST(Putc, CarriageReturnAndLineFeed)
{
    runProgram([] {
        openWin(640, 400);
        vx_puts("abc\r");
        EXPECT_EQ(vx_work.cx, 0);
        EXPECT_EQ(vx_work.cy, 0);
        vx_puts("abc\n");
        EXPECT_EQ(vx_work.cx, 0);
        EXPECT_EQ(vx_work.cy, 2);
        locate(79, 3);
        vx_putc(13); // in the last column the wrap comes first
        EXPECT_EQ(vx_work.cx, 0);
        EXPECT_EQ(vx_work.cy, 8);
    });
}

struct TabCase {
    int width, start, end; // window width, cursor column before and after
    int firstBlank, lastBlank;
};

TEST(Putc, TabsDrawBlanksToTheNextStop)
{
    static const TabCase cases[] = {
        {640, 0, 8, 0, 7}, {640, 8, 16, 8, 15}, {640, 5, 8, 5, 7},
        {640, 78, 80, 78, 79}, // runs past the edge; nothing wraps
        {161, 19, 24, 19, 20}, // cells 21 .. 23 lie outside the grid
    };
    for (const TabCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "tab at " << c.start << " in width " << c.width);
        runProgram([&] {
            setBCol(ground);
            openWin(c.width, 32);
            setBCol(paper);
            vx_work.cx = c.start;
            vx_putc(9);
            EXPECT_EQ(vx_work.cx, c.end);
            EXPECT_EQ(vx_work.cy, 0);
            for (int col = c.firstBlank; col <= c.lastBlank; ++col)
                EXPECT_TRUE(charAt(col, 0, ' ')) << "column " << col;
            EXPECT_TRUE(untouchedOutside(c.firstBlank, c.lastBlank, 0, 1));
        });
    }
    runProgram([] {
        openWin(640, 400);
        setCol(ink);
        setBCol(paper);
        locate(78, 0);
        vx_puts("\tQ");
        EXPECT_TRUE(charAt(0, 2, 'Q'));
    });
}

TEST(Putc, TabSizesBelowOneDrawOneBlankAndHugeOnesRunToTheStop)
{
    // tabsiz is public. Below 1 it counts as 1: one blank cell per tab, never
    // a division by zero. A huge size blanks to the grid's edge and puts the
    // cursor on the stop without overflowing it; the next character wraps.
    // From a cursor set far left of the grid the stop is reached at once (no
    // cell lies on the way), not one column at a time.
    static const struct {
        int tabsiz, start, end, lastBlank;
    } cases[] = {
        {0, 3, 4, 3}, {-1, 3, 4, 3}, {INT_MIN, 0, 1, 0}, {1, 3, 4, 3}, {INT_MAX, 5, INT_MAX, 20},
        {INT_MAX, -(1 << 30), 0, -(1 << 30) - 1},
    };
    for (const auto& c : cases) {
        const int tabsiz = c.tabsiz, start = c.start, end = c.end, lastBlank = c.lastBlank;
        SCOPED_TRACE(testing::Message() << "tabsiz " << tabsiz);
        runProgram([&] {
            textWindow(161, 32);
            vx_work.tabsiz = tabsiz;
            vx_work.cx = start;
            vx_putc(9);
            EXPECT_EQ(vx_work.cx, end);
            for (int col = start; col <= lastBlank; ++col)
                EXPECT_TRUE(charAt(col, 0, ' ')) << "column " << col;
            EXPECT_TRUE(untouchedOutside(start, lastBlank, 0, 1));
            vx_putc('Q');
            EXPECT_TRUE(charAt(end == INT_MAX ? 0 : end, end == INT_MAX ? 2 : 0, 'Q'));
        });
    }
}

TEST(Putc, LocateBounds)
{
    static const int cases[][3] = {
        // x, y, accepted
        {79, 0, 1}, {0, 50, 1}, {0, 24, 1}, {80, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 51, 0},
    };
    for (const auto& c : cases) {
        const int x = c[0], y = c[1], ok = c[2];
        SCOPED_TRACE(testing::Message() << "locate(" << x << ", " << y << ")");
        runProgram([&] {
            locate(5, 3);
            locate(x, y);
            EXPECT_EQ(vx_work.cx, ok ? x : 5);
            EXPECT_EQ(vx_work.cy, ok ? 2 * y : 6);
        });
    }
    runProgram([] {
        setBCol(ground);
        locate(79, 0); // accepted, but the next character wraps first
        setCol(ink);
        setBCol(paper);
        vx_putc('W');
        EXPECT_TRUE(charAt(0, 2, 'W'));
        locate(0, 50); // below the grid: characters are not drawn
        vx_puts("hidden");
        EXPECT_EQ(vx_work.cx, 6);
        EXPECT_TRUE(untouchedOutside(0, 0, 2, 3));
    });
}

TEST(Putc, BelowTheLastLineNothingIsDrawnAndNothingScrolls)
{
    runProgram([] {
        textWindow(640, 400);
        locate(0, 24);
        vx_puts("last\nlost");
        EXPECT_TRUE(charAt(0, 48, 'l'));
        EXPECT_EQ(vx_work.cy, 50);
        EXPECT_TRUE(untouchedOutside(0, 3, 48, 49));
        for (int i = 0; i < 100000; ++i) // endless feeds stay defined
            vx_putc(10);
    });
    // Near INT_MAX the row stops short of overflowing (UBSan would report it),
    // however it is fed: line feeds, and wraps before the last column. It
    // never moves back and moves by one line or not at all; once it stops it
    // stays; and nothing is drawn down there.
    for (int start : {INT_MAX - 6, INT_MAX - 5, INT_MAX - 4, INT_MAX - 3, INT_MAX - 1, INT_MAX}) {
        SCOPED_TRACE(testing::Message() << "row INT_MAX - " << INT_MAX - start);
        runProgram([&] {
            textWindow(160, 16);
            vx_work.cy = start;
            int row = start;
            bool stopped = false;
            for (int i = 0; i < 4; ++i) {
                if (i % 2)
                    vx_putc(10);
                else
                    vx_puts("abcdefghijklmnopqrstu"); // 21 characters: wraps once
                const int step = vx_work.cy - row; // cy >= row, no overflow
                EXPECT_TRUE(vx_work.cy >= row && (step == 0 || step == 2)) << "from " << row << " to " << vx_work.cy;
                EXPECT_FALSE(stopped && step != 0) << "moved again after stopping";
                stopped = stopped || step == 0;
                row = vx_work.cy;
            }
            EXPECT_TRUE(stopped);
            EXPECT_GE(row, INT_MAX - 3) << "stopped far from the top of int";
            EXPECT_TRUE(untouchedOutside(0, -1, 0, -1));
        });
    }
    runProgram([] {
        textWindow(640, 200); // 25 cell rows: line 12 shows only its upper half
        locate(0, 12);
        vx_putc('A');
        EXPECT_TRUE(cellShows(0, 24, &hankaku[16 * 'A']));
        EXPECT_TRUE(untouchedOutside(0, 0, 24, 24));
    });
}

TEST(Putc, EveryCodeDrawsAGlyph)
{
    static const int cases[][2] = {
        // code given, glyph drawn
        {8, 8},    {0, 0},     {1, 1},      {12, 12},   {255, 255},
        {0x141, 0x41}, {-191, 0x41}, {265, 9}, {INT_MIN, 0},
    };
    for (const auto& c : cases) {
        const int code = c[0], glyph = c[1];
        SCOPED_TRACE(code);
        runProgram([&] {
            textWindow(160, 16);
            vx_putc(code);
            EXPECT_TRUE(charAt(0, 0, glyph));
            EXPECT_EQ(vx_work.cx, 1);
        });
    }
}

TEST(Puts, StringsBytesAndLineFeeds)
{
    runProgram([] {
        textWindow(160, 32);
        vx_puts("\xC5\x80z");
        EXPECT_TRUE(charAt(0, 0, 0xC5));
        EXPECT_TRUE(charAt(1, 0, 0x80));
        EXPECT_TRUE(charAt(2, 0, 'z'));
        vx_puts1("");
        EXPECT_EQ(vx_work.cx, 0);
        EXPECT_EQ(vx_work.cy, 2);
        vx_puts1("ok");
        EXPECT_TRUE(charAt(0, 2, 'o'));
        EXPECT_EQ(vx_work.cy, 4);
    });
}

// A program may change the glyph store between prints: a character printed
// again in the same colours shows its pattern as it is now, and a glyph
// without a pattern is blank.
TEST(Puts, AGlyphChangedBetweenPrintsIsDrawnAsItIsNow)
{
    runProgram([] {
        static unsigned char mine[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
        static const unsigned char blank[8] = {};
        textWindow(160, 32);
        vx_puts("ww");
        EXPECT_TRUE(charAt(1, 0, 'w'));
        const unsigned char* font = vx_work.fptn['w'];
        vx_work.fptn['w'] = mine;
        vx_puts("w");
        EXPECT_TRUE(cellShows(2, 0, mine));
        mine[3] = 0xFF; // the same pattern, changed in place
        vx_puts("w");
        EXPECT_TRUE(cellShows(3, 0, mine));
        vx_work.fptn['w' + 256] = nullptr;
        vx_puts("w");
        EXPECT_TRUE(cellShows(4, 0, mine) && cellShows(4, 1, blank));
        vx_work.fptn['w'] = font;
        vx_work.fptn['w' + 256] = &hankaku[16 * 'w' + 8];
        setCol(paper); // other colours: the same glyph drawn anew
        setBCol(ink);
        vx_puts("w");
        for (int y = 0; y < 16; ++y)
            for (int x = 40; x < 48; ++x)
                ASSERT_EQ(pix(x, y), (hankaku[16 * 'w' + y] >> (47 - x)) & 1 ? paper : ink) << x << "," << y;
        EXPECT_TRUE(charAt(1, 0, 'w')) << "earlier prints stay";
    });
}

TEST(Printf, FormatsAtTheCursorWithoutALineFeed)
{
    runProgram([] {
        textWindow(160, 32);
        locate(2, 1);
        vx_printf("%d", 42);
        EXPECT_TRUE(charAt(2, 2, '4'));
        EXPECT_TRUE(charAt(3, 2, '2'));
        EXPECT_EQ(vx_work.cx, 4);
        EXPECT_EQ(vx_work.cy, 2);
        vx_printf("ab%cde", 0); // output ends at the NUL it produced
        EXPECT_EQ(vx_work.cx, 6);
    });
}

TEST(Printf, LongOutputIsCutAt65534Characters)
{
    const std::string text(70000, 'x');
    runProgram([&] {
        openWin(640, 400);
        vx_printf("%s", text.c_str());
    });
    // 79 characters a line: the cursor tells how many were printed.
    EXPECT_EQ(vx_work.cy, 2 * (65534 / 79));
    EXPECT_EQ(vx_work.cx, 65534 % 79);
    // A prompt's text is cut the same way, after the full-length vx_printf.
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
    runProgram([&] {
        openWin(640, 400);
        vx_printf("%-70000d", 1);
        inptInt("%s", text.c_str());
    });
    EXPECT_EQ(vx_work.cy, 2 * (2 * 65534 / 79));
    EXPECT_EQ(vx_work.cx, 2 * 65534 % 79);
}

// Text that needs no formatting (no conversion at all, or "%s" of a string)
// is printed as the formatted text would be, up to the same limit.
TEST(Printf, PlainTextAndAStringArePrintedAsFormatted)
{
    runProgram([] {
        textWindow(160, 64);
        vx_printf("ab");
        vx_printf("%s", "cd");
        vx_printf("%%e");
        EXPECT_TRUE(charAt(0, 0, 'a') && charAt(1, 0, 'b') && charAt(2, 0, 'c') && charAt(3, 0, 'd'));
        EXPECT_TRUE(charAt(4, 0, '%') && charAt(5, 0, 'e'));
        EXPECT_EQ(vx_work.cx, 6);
    });
    const std::string whole(65534, 'x'); // exactly the limit: nothing is cut
    runProgram([&] {
        openWin(640, 400);
        vx_printf("%s", whole.c_str());
    });
    EXPECT_EQ(vx_work.cy, 2 * (65534 / 79));
    EXPECT_EQ(vx_work.cx, 65534 % 79);
}

// ---------------------------------------------------------------------------
// Input

// Makes standard input a pipe that holds `text` and then ends.
void pipeStdin(const char* text)
{
    int fd[2];
    ASSERT_EQ(pipe(fd), 0);
    std::string s = text;
    ASSERT_EQ(write(fd[1], s.data(), s.size()), ssize_t(s.size()));
    close(fd[1]);
    std::string path = "/dev/fd/" + std::to_string(fd[0]);
    ASSERT_NE(std::freopen(path.c_str(), "r", stdin), nullptr);
    close(fd[0]);
}

TEST(Input, ReadsNumbersFromStandardInput)
{
    static const struct {
        const char* input;
        bool integer;
        double expected;
    } cases[] = {
        {"42\n", true, 42},   {"  -7", true, -7}, {"3.5", false, 3.5}, {"3.5", true, 3},
        {"abc", true, 0},     {"", true, 0},      {"", false, 0},      {"\n\n -0.25e1 x", false, -2.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.input << "\"");
        pipeStdin(c.input);
        runProgram([&] {
            double got = c.integer ? inptInt("") : inptFlot("");
            EXPECT_EQ(got, c.expected);
        });
    }
}

TEST(Input, UnreadCharactersStayForTheNextRead)
{
    pipeStdin("3.5 8");
    runProgram([] {
        EXPECT_EQ(inptInt(""), 3);
        EXPECT_EQ(inptInt(""), 0);        // ".5" is no integer, and stays
        EXPECT_EQ(inptFloat(""), 0.5);    // the earlier name still works
        int a = 0;
        EXPECT_EQ(vx_scanf("%d", &a), 1);
        EXPECT_EQ(a, 8);
        EXPECT_EQ(vx_scanf("%d", &a), EOF);
    });
}

TEST(Input, PromptIsPrintedAtTheCursorAndInputIsNotEchoed)
{
    pipeStdin("12345\n");
    runProgram([] {
        textWindow(160, 32);
        EXPECT_EQ(inptInt("n%d?", 5), 12345);
        EXPECT_TRUE(charAt(0, 0, 'n'));
        EXPECT_TRUE(charAt(1, 0, '5'));
        EXPECT_TRUE(charAt(2, 0, '?'));
        EXPECT_EQ(vx_work.cx, 3);
        EXPECT_EQ(vx_work.cy, 0);
        EXPECT_TRUE(untouchedOutside(0, 2, 0, 1));
        // The whole image is shown with one pump before the read waits.
        EXPECT_EQ(td.flushes, (std::vector<Rect>{{160, 32, 0, 0}}));
        EXPECT_EQ(td.pumps, 1);
    });
}

} // namespace
