// Library core: start-up, the window and the default-window rule, teardown,
// the clock, frame pacing and random numbers.
#include "testdrv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Standard input with nothing to read, for the operations that read it.
void emptyStdin()
{
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
}

struct WindowCase {
    const char* call;
    void (*body)();
    bool opens;
};

const WindowCase windowCases[] = {
    {"getGrpB", [] { getGrpB(); }, true},
    {"setPix", [] { setPix(-1, -1, 1); }, true},
    {"getPix", [] { getPix(-1, -1); }, true},
    {"cls", [] { cls(); }, true},
    {"vx_putc", [] { vx_putc('A'); }, true},
    {"vx_putc(LF)", [] { vx_putc(10); }, true},
    {"locate", [] { locate(5, 5); }, true},
    {"vx_puts", [] { vx_puts("a"); }, true},
    {"vx_puts1 of empty", [] { vx_puts1(""); }, true},
    {"vx_printf", [] { vx_printf("%d", 1); }, true},
    {"inptInt prompt", [] { inptInt("?"); }, true},
    {"inptFlot prompt", [] { inptFlot("?"); }, true},
    {"fillRect", [] { fillRect(1, 1, -5, -5); }, true},
    {"drawRect", [] { drawRect(1, 1, -5, -5); }, true},
    {"drawLine", [] { drawLine(-5, -5, -5, -5); }, true},
    {"setCol", [] { setCol(1); }, false},
    {"setBCol", [] { setBCol(1); }, false},
    {"rgb", [] { rgb(1, 2, 3); }, false},
    {"color", [] { color(1, 2); }, false},
    {"setMode", [] { setMode(7); }, false},
    {"flshWin", [] { flshWin(10, 10, 0, 0); }, false},
    {"wait(0)", [] { wait(0); }, false},
    {"waitNF(0)", [] { waitNF(0); }, false},
    {"waitNF(-2)", [] { waitNF(-2); }, false},
    {"vx_clock", [] { vx_clock(); }, false},
    {"rnd", [] { rnd(10); }, false},
    {"vx_scanf", [] { int v; vx_scanf("%d", &v); }, false},
    {"vx_scroll16", [] { vx_scroll16(); }, false},
    {"vx_putchar8b", [] { vx_putchar8b(0, 0, 'A', 1, 2); }, false},
    {"vx_puts of empty", [] { vx_puts(""); }, false},
    {"vx_printf of empty output", [] { vx_printf("%s", ""); }, false},
    {"inptInt with empty prompt", [] { inptInt(""); }, false},
    {"fillRect of zero width", [] { fillRect(0, 5, 0, 0); }, false},
    {"fillRect of negative height", [] { fillRect(5, -1, 0, 0); }, false},
    {"drawRect of zero width", [] { drawRect(0, 5, 0, 0); }, false},
    {"drawRect of zero height", [] { drawRect(5, 0, 0, 0); }, false},
};

TEST(DefaultWindow, OpenedExactlyByTheCallsThatNeedPixelsOrCells)
{
    emptyStdin();
    for (const WindowCase& c : windowCases) {
        SCOPED_TRACE(c.call);
        EXPECT_FALSE(runProgram(c.body));
        if (c.opens) {
            EXPECT_EQ(td.opens, 1);
            EXPECT_EQ(td.openW, 640);
            EXPECT_EQ(td.openH, 400);
            EXPECT_EQ(vx_work.xsiz, 640);
            EXPECT_EQ(vx_work.ysiz, 400);
        } else {
            EXPECT_EQ(td.opens, 0);
            EXPECT_EQ(vx_work.xsiz, 0);
        }
    }
}

TEST(DefaultWindow, GetGrpBGivesAFreshBlackImage)
{
    runProgram([] {
        int* p = getGrpB();
        ASSERT_EQ(p, vx_work.vram);
        for (int i = 0; i < 640 * 400; ++i)
            ASSERT_EQ(p[i], 0) << "pixel " << i;
    });
}

struct SizeCase {
    int w, h;
    bool opened;
    int cxsiz, cysiz;
};

TEST(OpenWin, SizesRefusedAndAccepted)
{
    static const SizeCase cases[] = {
        {159, 100, false, 0, 0},  {160, 0, false, 0, 0},   {0, 0, false, 0, 0},
        {-640, 400, false, 0, 0}, {160, -1, false, 0, 0},  {160, 1, true, 20, 1},
        {161, 9, true, 21, 2},    {640, 400, true, 80, 50}, {200, 200, true, 25, 25},
        // Pixel counts that do not fit an int are refused rather than overflowing.
        {INT_MAX, INT_MAX, false, 0, 0}, {65536, 32768, false, 0, 0}, {46341, 46341, false, 0, 0},
        {INT_MAX, 2, false, 0, 0},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        runProgram([&] { openWin(c.w, c.h); });
        EXPECT_EQ(td.opens, c.opened ? 1 : 0);
        EXPECT_EQ(vx_work.xsiz, c.opened ? c.w : 0);
        if (c.opened) {
            EXPECT_EQ(vx_work.ysiz, c.h);
            EXPECT_EQ(vx_work.cxsiz, c.cxsiz);
            EXPECT_EQ(vx_work.cysiz, c.cysiz);
            EXPECT_EQ(td.openW, c.w);
            EXPECT_EQ(td.openH, c.h);
        }
    }
}

TEST(OpenWin, SizesWhoseByteCountWouldWrapAreRefusedLikeAnyOther)
{
    // Pixel counts that fit an int but whose bytes, 4 a pixel, do not fit a
    // 32-bit size_t: counted there they wrap to 0, 4, 262144 and just under
    // 4 GiB. Each is refused as a size below 160 is, and the next drawing
    // call opens the default window.
    if (sizeof(std::size_t) > 4)
        GTEST_SKIP() << "a 64-bit size_t counts the bytes of every image whose pixels fit an int";
    const int sizes[][2] = {{32768, 32768}, {33025, 32513}, {65536, 16385}, {46340, 46340}, {INT_MAX / 2, 2}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        ASSERT_LE((long long)w * h, INT_MAX);
        ASSERT_GT((unsigned long long)w * h * 4, SIZE_MAX);
        runProgram([&] {
            openWin(w, h);
            EXPECT_EQ(vx_work.xsiz, 0);
            EXPECT_EQ(vx_work.vram, nullptr);
            EXPECT_EQ(td.opens, 0);
            setPix(0, 0, 1);
        });
        EXPECT_EQ(td.opens, 1);
        EXPECT_EQ(vx_work.xsiz, 640);
        EXPECT_EQ(vx_work.ysiz, 400);
    }
}

TEST(OpenWin, RefusedSizeLeavesTheDefaultToTheNextDrawingCall)
{
    runProgram([] {
        openWin(159, 100);
        setPix(0, 0, 1);
    });
    EXPECT_EQ(td.opens, 1);
    EXPECT_EQ(vx_work.xsiz, 640);
    EXPECT_EQ(vx_work.ysiz, 400);
}

TEST(OpenWin, FirstSuccessfulCallWins)
{
    runProgram([] {
        openWin(320, 200);
        openWin(640, 480);
    });
    EXPECT_EQ(td.opens, 1);
    EXPECT_EQ(vx_work.xsiz, 320);
    EXPECT_EQ(vx_work.ysiz, 200);

    runProgram([] {
        setPix(0, 0, 1);
        openWin(320, 200);
    });
    EXPECT_EQ(td.opens, 1);
    EXPECT_EQ(vx_work.xsiz, 640);
    EXPECT_EQ(vx_work.ysiz, 400);
}

TEST(OpenWin, PaintsTheImageInTheBackgroundBeforeShowingIt)
{
    int cells[21 * 2];
    runProgram([&] {
        setCol(0x123456);
        setBCol(0x0000FF);
        openWin(161, 9);
        EXPECT_EQ(vx_work.col, 0x123456);
        EXPECT_EQ(vx_work.bcol, 0x0000FF);
        for (int i = 0; i < 161 * 9; ++i)
            ASSERT_EQ(vx_work.vram[i], 0x0000FF) << "pixel " << i;
        for (int i = 0; i < 21 * 2; ++i)
            cells[i] = vx_work.cbuf[i];
        EXPECT_NE(vx_work.cbuf1, nullptr);
        EXPECT_NE(vx_work.cbuf2, nullptr);
    });
    EXPECT_EQ(td.lastPixelAtOpen, 0x0000FF); // painted before the driver was asked
    for (int cell : cells)
        EXPECT_EQ(cell, 32);
}

TEST(Lifecycle, InitialState)
{
    runProgram([] {
        const VxWork& v = vx_work;
        EXPECT_EQ(v.xsiz, 0);
        EXPECT_EQ(v.cx, 0);
        EXPECT_EQ(v.cy, 0);
        EXPECT_EQ(v.col, 0x7F7F7F);
        EXPECT_EQ(v.bcol, 0);
        EXPECT_EQ(v.tabsiz, 8);
        EXPECT_EQ(v.clk, 0);
        EXPECT_EQ(v.clk0, 0);
        EXPECT_EQ(v.mod, 20);
        EXPECT_EQ(v.vram, nullptr);
    });
}

TEST(Lifecycle, GlyphStorePointsIntoTheFont)
{
    runProgram([] {
        const VxWork& v = vx_work;
        for (int c = 0; c < 256; ++c) {
            ASSERT_EQ(v.fptn[c], &hankaku[16 * c]) << c;
            ASSERT_EQ(v.fptn[256 + c], &hankaku[16 * c + 8]) << c;
        }
        for (int i = 0; i < vx_glyphs; ++i) {
            ASSERT_EQ(v.ftyp[i], i < 512 ? 1 : 0) << i;
            if (i >= 512) {
                ASSERT_EQ(v.fptn[i], nullptr) << i;
            }
        }
    });
}

TEST(Lifecycle, ExitReleasesEverythingAndIsSafeTwice)
{
    runProgram([] { openWin(200, 100); });
    const VxWork& v = vx_work;
    EXPECT_EQ(v.vram, nullptr);
    EXPECT_EQ(v.cbuf, nullptr);
    EXPECT_EQ(v.cbuf1, nullptr);
    EXPECT_EQ(v.cbuf2, nullptr);
    EXPECT_EQ(v.ftyp, nullptr);
    EXPECT_EQ(v.fptn, nullptr);
    EXPECT_EQ(v.xsiz, 200); // the size is kept
    vx_exit();              // a second release must do nothing (ASan would report a double free)
    EXPECT_EQ(v.vram, nullptr);
}

// A driver may lend the library memory for the image (a display's shared
// segment): the picture moves there, drawing and getGrpB use it from then
// on, and vx_exit forgets it without freeing it, on either way out. ASan
// reports a free of memory malloc never gave, LeakSanitizer an own buffer
// left behind; a later program owns its image again.
int lent[160 * 2 + 1]; // one word beyond the image, which nothing may touch

TEST(Lifecycle, LentImageIsUsedAndLeftToTheDriver)
{
    for (const int closeAtPump : {0, 1}) {
        SCOPED_TRACE(closeAtPump ? "window closed" : "vxMain returned");
        std::fill(std::begin(lent), std::end(lent), 0x5A5A5A5A);
        int* lentSeen = nullptr;
        const bool exited = runProgram(
            [&] {
                setBCol(0x00FF00);
                openWin(160, 2);
                setPix(3, 1, 0x123456);
                vx_lendImage(lent);
                lentSeen = getGrpB();
                setMode(7);
                setPix(5, 0, 0xFFFFFF);
                wait(10);
            },
            closeAtPump);
        EXPECT_EQ(exited, closeAtPump != 0);
        EXPECT_EQ(lentSeen, lent);
        EXPECT_EQ(vx_work.vram, nullptr);
        for (int i = 0; i < 160 * 2; ++i)
            ASSERT_EQ(lent[i], i == 160 + 3 ? 0x123456 : i == 5 ? 0xFF00FF : 0x00FF00) << "pixel " << i;
        EXPECT_EQ(lent[160 * 2], 0x5A5A5A5A) << "written beyond the image";
    }
    int* ownSeen = nullptr;
    runProgram([&] {
        openWin(160, 2);
        ownSeen = getGrpB();
    });
    EXPECT_NE(ownSeen, lent) << "the next program must draw into an image of its own";
}

TEST(Lifecycle, ClosingTheWindowLeavesTheProgramDuringItsWait)
{
    bool afterWait = false;
    bool exited = runProgram(
        [&] {
            openWin(160, 100);
            wait(1000);
            afterWait = true;
        },
        3);
    EXPECT_TRUE(exited);
    EXPECT_FALSE(afterWait) << "statements after the interrupted wait ran";
    EXPECT_EQ(td.pumps, 3);
    EXPECT_EQ(td.exits, 1);
    EXPECT_EQ(vx_work.vram, nullptr);
    EXPECT_EQ(vx_work.fptn, nullptr);
}

TEST(Lifecycle, ReturningFromVxMainEndsWithoutTheExitPath)
{
    EXPECT_FALSE(runProgram([] { openWin(160, 100); }));
    EXPECT_EQ(td.exits, 0);
    EXPECT_EQ(vx_work.vram, nullptr);
}

// ---------------------------------------------------------------------------
// Pacing

TEST(Pacing, FixedRateWaitReturnsOnAverageEveryMs)
{
    int returns[8];
    runProgram([&] {
        openWin(160, 10);
        for (int& r : returns) {
            waitNF(15);
            r = vx_clock();
        }
    });
    const int expected[8] = {20, 30, 50, 60, 80, 90, 110, 120}; // references 15, 30, ..., 120
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(returns[i], expected[i]) << "return " << i;
}

TEST(Pacing, WaitOf50LeavesTheReferenceOnTheClock)
{
    int refs[4], pumps[4];
    runProgram([&] {
        openWin(160, 10);
        for (int i = 0; i < 4; ++i) {
            waitNF(50);
            refs[i] = vx_work.clk0;
            pumps[i] = td.pumps;
            EXPECT_EQ(vx_work.clk0, vx_work.clk);
        }
    });
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(refs[i], 50 * (i + 1));
        EXPECT_EQ(pumps[i], 5 * (i + 1));
    }
}

TEST(Pacing, ZeroWaitsDoNotPump)
{
    runProgram([] {
        openWin(160, 10);
        waitNF(0);
        wait(0);
    });
    EXPECT_EQ(td.pumps, 0);
    ASSERT_EQ(td.flushes.size(), 1u);
    EXPECT_EQ(td.flushes[0], (Rect{160, 10, 0, 0}));
}

TEST(Pacing, NegativeWaitMovesTheReferenceBack)
{
    runProgram([] {
        openWin(160, 10);
        waitNF(-30);
        EXPECT_EQ(td.pumps, 0);
        EXPECT_EQ(vx_work.clk0, -30);
        waitNF(50); // 30 of its 50 ms are already owed
        EXPECT_EQ(vx_clock(), 20);
        EXPECT_EQ(td.pumps, 2);
    });
}

TEST(Pacing, NegativeWaitsNeverPump)
{
    // However far back the reference is moved, a negative wait returns at
    // once, and the reference stays at most INT_MAX behind the clock, so the
    // waits after it end at once instead of wrapping into a wait of weeks.
    bool exited = runProgram(
        [] {
            openWin(160, 1);
            waitNF(INT_MIN);
            waitNF(-3);
            EXPECT_EQ(td.pumps, 0);
            EXPECT_EQ(vx_work.clk - vx_work.clk0, INT_MAX);
            waitNF(INT_MIN + 1);
            waitNF(50);
            EXPECT_EQ(td.pumps, 0);
            EXPECT_EQ(vx_work.clk - vx_work.clk0, INT_MAX - 50);
            vx_work.clk = INT_MIN + 5; // near the wrap of the clock too
            vx_work.clk0 = INT_MIN + 5;
            waitNF(-10);
            EXPECT_EQ(vx_work.clk0, INT_MAX - 4);
            waitNF(20);
            EXPECT_EQ(td.pumps, 1);
        },
        1000);
    EXPECT_FALSE(exited) << "a negative wait pumped until the window closed";
}

TEST(Pacing, ResetStartsANewSequenceFromThePresent)
{
    runProgram([] {
        openWin(160, 10);
        waitNF(35); // clock 40, reference 35
        waitNF(-100); // reference -65: the next wait would be overdue
        waitNF(-2);
        EXPECT_EQ(vx_work.clk0, 40);
        int before = td.pumps;
        waitNF(100);
        EXPECT_EQ(td.pumps - before, 10);
        EXPECT_EQ(vx_clock(), 140);
    });
}

TEST(Pacing, ClockArithmeticWraps)
{
    runProgram([] {
        openWin(160, 10);
        vx_work.clk = vx_work.clk0 = INT_MAX - 5;
        waitNF(20);
        EXPECT_EQ(td.pumps, 2);
        EXPECT_EQ(vx_work.clk, INT_MIN + 14);
        EXPECT_EQ(vx_work.clk0, INT_MIN + 14);
    });
}

TEST(Pacing, WaitEndsWhenItsTimeIsPassedNearIntMax)
{
    // 15 ms are left of a wait of INT_MAX; the second tick carries the
    // difference past INT_MAX, and the wait must end there all the same.
    bool exited = runProgram(
        [] {
            openWin(160, 10);
            vx_work.clk0 = INT_MIN + 16; // INT_MAX - 15 behind the clock at 0
            waitNF(INT_MAX);
            EXPECT_EQ(td.pumps, 2);
            EXPECT_EQ(vx_work.clk0, 15);
        },
        1000);
    EXPECT_FALSE(exited) << "the wait went on past its time";
}

TEST(Pacing, WaitForeverPumpsUntilTheWindowCloses)
{
    bool afterWait = false;
    EXPECT_TRUE(runProgram(
        [&] {
            openWin(160, 10);
            wait(-1);
            afterWait = true;
        },
        25));
    EXPECT_FALSE(afterWait);
    EXPECT_EQ(td.pumps, 25);
    ASSERT_EQ(td.flushes.size(), 1u);
    EXPECT_EQ(td.flushes[0], (Rect{160, 10, 0, 0}));
}

TEST(Pacing, WithoutAWindowNothingWaits)
{
    // No window, no ticks: a positive wait returns at once and leaves the
    // reference alone; waiting forever ends the program.
    runProgram([] {
        waitNF(50);
        EXPECT_EQ(vx_work.clk0, 0);
        wait(30);
    });
    EXPECT_EQ(td.pumps, 0);
    bool afterWait = false;
    EXPECT_TRUE(runProgram([&] {
        wait(-1);
        afterWait = true;
    }));
    EXPECT_FALSE(afterWait);
    EXPECT_EQ(td.pumps, 0);
}

TEST(Pacing, FlushPassesItsRectangleUnchanged)
{
    runProgram([] {
        flshWin(10, 10, 0, 0);
        openWin(160, 10);
        flshWin(-5, 3, 700, -2);
    });
    ASSERT_EQ(td.flushes.size(), 2u);
    EXPECT_EQ(td.flushes[0], (Rect{10, 10, 0, 0}));
    EXPECT_EQ(td.flushes[1], (Rect{-5, 3, 700, -2}));
}

// ---------------------------------------------------------------------------
// Random numbers

TEST(Rnd, OneDrawUpTo4096AndTwoAbove)
{
    int got[7];
    runProgram([&] {
        const int ns[7] = {10, 4096, 4097, -7, 1, 0, INT_MIN};
        for (int i = 0; i < 7; ++i)
            got[i] = rnd(ns[i]);
    });
    // The same stream, drawn independently: 15-bit draws after srand(seed).
    std::srand(unsigned(td.seed));
    auto draw = [] { return std::rand() & 0x7FFF; };
    int d0 = draw(), d1 = draw(), d2 = draw(), d3 = draw(), d4 = draw(), d5 = draw(), d6 = draw();
    EXPECT_EQ(got[0], d0 % 10);
    EXPECT_EQ(got[1], d1 % 4096);
    EXPECT_EQ(got[2], (d2 | d3 << 15) % 4097);
    EXPECT_EQ(got[3], d4 % -7);
    EXPECT_EQ(got[4], d5 % 1);
    EXPECT_EQ(got[5], 0); // rnd(0) takes no draw
    EXPECT_EQ(got[6], d6); // INT_MIN: one draw, and r % INT_MIN is r
}

TEST(Rnd, ResultsStayInRange)
{
    bool ok = true;
    runProgram([&] {
        for (int i = 0; i < 2000; ++i) {
            int a = rnd(7), b = rnd(100000), c = rnd(-5);
            ok = ok && a >= 0 && a < 7 && b >= 0 && b < 100000 && c >= 0 && c < 5;
        }
    });
    EXPECT_TRUE(ok);
}

TEST(Rnd, SeedRndRepeatsTheNumbersAsTheDriversSeedDoes)
{
    // seedRnd(n) gives the stream of a run whose driver seeded it with n.
    std::vector<int> seeded, again, driver;
    runProgram([&] {
        seedRnd(777);
        for (int i = 0; i < 8; ++i)
            seeded.push_back(rnd(100000));
        seedRnd(777);
        for (int i = 0; i < 8; ++i)
            again.push_back(rnd(100000));
    });
    std::srand(777u);
    for (int i = 0; i < 8; ++i) {
        const int lo = std::rand() & 0x7FFF, hi = std::rand() & 0x7FFF;
        driver.push_back((lo | hi << 15) % 100000);
    }
    EXPECT_EQ(seeded, again);
    EXPECT_EQ(seeded, driver);
}

TEST(WindowCalls, SizeIsZeroUntilAWindowOpensAndOpensNone)
{
    struct Case {
        const char* what;
        std::function<void()> open;
        int w, h;
    } cases[] = {
        {"no window", [] {}, 0, 0},
        {"a refused openWin", [] { openWin(100, 50); }, 0, 0},
        {"openWin", [] { openWin(321, 123); }, 321, 123},
        {"the default window", [] { setPix(0, 0, 1); }, 640, 400},
    };
    for (const Case& c : cases) {
        int before[2] = {-1, -1}, after[2] = {-1, -1};
        runProgram([&] {
            before[0] = winW(), before[1] = winH();
            c.open();
            after[0] = winW(), after[1] = winH();
        });
        EXPECT_EQ(before[0], 0) << c.what;
        EXPECT_EQ(before[1], 0) << c.what;
        EXPECT_EQ(after[0], c.w) << c.what;
        EXPECT_EQ(after[1], c.h) << c.what;
        EXPECT_EQ(td.opens, c.w ? 1 : 0) << c.what << ": winW and winH open no window";
    }
}

TEST(WindowCalls, SetTitleCutsAsTitlesAreCutAndPassesItOn)
{
    const std::string a31(31, 'a'), a30(30, 'a');
    const struct {
        bool null;
        std::string text, title;
    } cases[] = {
        {false, "Snake / level 1", "Snake / level 1"}, // a slash is text, not a directory
        {false, "", ""},
        {true, "", ""},                                // null: the program's name again
        {false, a31 + "bcd", a31},
        {false, a30 + "\xC3\xA9", a30},             // a character across the cut is left out whole
        {false, a30.substr(1) + "\xC3\xA9z", a30.substr(1) + "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        runProgram([&] {
            std::memset(td.title, '#', sizeof td.title);
            setTitle(c.null ? nullptr : c.text.c_str());
        });
        EXPECT_EQ(std::string(td.title, strnlen(td.title, sizeof td.title)), c.title) << c.text;
        EXPECT_EQ(td.opens, 0) << "setTitle opens no window";
    }
}

TEST(WindowCalls, SavePngNeedsAWindowAndANameAndOpensNone)
{
    int results[3] = {-1, -1, -1};
    runProgram([&] {
        results[0] = savePng("early.png"); // no window: nothing to save
        results[1] = savePng("");
        openWin(160, 10);
        results[2] = savePng("late.png");
    });
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(results[2], 1);
    EXPECT_EQ(td.savedPng, "late.png") << "only a call with a window and a name reaches the driver";
    EXPECT_EQ(td.opens, 1);
}

TEST(DriverServices, TitleIsTheFileNameCutAt31BytesBetweenCharacters)
{
    const std::string a31(31, 'a'), a30(30, 'a');
    const struct {
        std::string path, title;
    } cases[] = {
        {"tumbler", "tumbler"},
        {"/usr/local/bin/tumbler-shot", "tumbler-shot"},
        {"./my dir/hello world", "hello world"},
        {"", ""},
        {"dir/", ""},
        {a31 + "bcd", a31},                    // cut after 31 bytes
        {a30 + "\xC3\xA9", a30},               // an e-acute across the cut is left out whole
        {"x/" + a30.substr(1) + "\xC3\xA9z", a30.substr(1) + "\xC3\xA9"}, // ending on byte 31 it stays
        {a30.substr(1) + "\xE2\x82\xAC", a30.substr(1)}, // a 3-byte character from byte 30 on
    };
    for (const auto& c : cases) {
        char title[32];
        std::memset(title, '#', sizeof title);
        vx_title(c.path.c_str(), title);
        EXPECT_EQ(std::string(title), c.title) << c.path;
    }
}

} // namespace
