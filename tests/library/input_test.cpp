// Keys and the mouse through the test driver: events are reported from inside
// chosen pumps, as a real driver's pump reports them, and read by the program
// after its waits.
#include "testdrv.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> got; // what the program read

// Every code waiting, in order.
void drain()
{
    for (int k; (k = inkey()) != 0;)
        got.push_back(k);
}

// A program that reads nothing before its first wait and everything after.
void readAfterOneWait()
{
    openWin(160, 16);
    drain(); // nothing has arrived before the first pump
    got.push_back(-1);
    waitNF(10);
    drain();
}

TEST(Keys, TypedCharactersComeAsFontCodesInOrder)
{
    struct Case {
        const char* what;
        std::vector<int> typed; // Unicode code points
        std::vector<int> codes; // what inkey gives
    } cases[] = {
        {"ASCII as it is", {'h', 'I', ' ', '~', '0'}, {'h', 'I', ' ', '~', '0'}},
        {"Enter, Backspace, Tab, Escape, Ctrl+A", {13, 8, 9, 27, 1}, {13, 8, 9, 27, 1}},
        {"accented letters and signs in the font's own places",
         {0xE9, 0xC7, 0xA3, 0xBD, 0xF1, 0x2588},
         {0x82, 0x80, 0x9C, 0xAB, 0xA4, 0xDB}},
        {"characters the font lacks, NUL and DEL are dropped", {'a', 0x4E00, 0, 0x7F, 0x20AC, -3, 'b'}, {'a', 'b'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        got.clear();
        runProgram(readAfterOneWait, 0, [&](int pump) {
            if (pump == 1)
                for (int u : c.typed)
                    vx_keyChar(u);
        });
        std::vector<int> expected = {-1};
        expected.insert(expected.end(), c.codes.begin(), c.codes.end());
        EXPECT_EQ(got, expected);
    }
}

// Keys that type no character are queued by their press, repeats as
// repeated codes; keys that do type one are queued by their character only.
TEST(Keys, KeysAbove255QueuedByTheirPressesAndRepeats)
{
    got.clear();
    runProgram(readAfterOneWait, 0, [](int pump) {
        if (pump != 1)
            return;
        vx_keyPress(vx_keyLeft);
        vx_keyPress(vx_keyLeft); // repeats while held
        vx_keyPress(vx_keyLeft);
        vx_keyRelease(vx_keyLeft);
        vx_keyPress('x'); // its character comes separately
        vx_keyChar('x');
        vx_keyRelease('x');
        vx_keyPress(vx_keyF1 + 11);
        vx_keyPress(vx_keyDel);
        vx_keyPress(vx_keyUp);
        vx_keyPress(9999); // no such key: ignored
    });
    EXPECT_EQ(got, (std::vector<int>{-1, vx_keyLeft, vx_keyLeft, vx_keyLeft, 'x', vx_keyF1 + 11, vx_keyDel,
                                     vx_keyUp}));
}

// The queue holds 64; what comes when it is full is dropped, the oldest
// kept; reading makes room again.
TEST(Keys, FullQueueKeepsTheOldest)
{
    got.clear();
    runProgram(
        [] {
            openWin(160, 16);
            waitNF(10);
            for (int i = 0; i < 10; ++i) // room for ten more
                got.push_back(inkey());
            waitNF(10);
            drain();
        },
        0, [](int pump) {
            if (pump == 1)
                for (int i = 0; i < 70; ++i)
                    vx_keyChar(33 + i);
            if (pump == 2)
                for (int i = 0; i < 12; ++i)
                    vx_keyChar(0xE9);
        });
    ASSERT_EQ(got.size(), 74u);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(got[std::size_t(i)], 33 + i) << "code " << i;
    for (int i = 64; i < 74; ++i)
        EXPECT_EQ(got[std::size_t(i)], 0x82) << "code " << i;
}

// Held state, read after each of four waits: a press and release within one
// pump is reported once; a held key stays held through repeats until its
// release; letters by either case; losing the keyboard releases everything.
TEST(Keys, HeldStateAndPressesBetweenTwoReads)
{
    got.clear();
    runProgram(
        [] {
            openWin(160, 16);
            for (int i = 0; i < 5; ++i) {
                waitNF(10);
                // One statement each: a tap is reported to the first read of
                // its key only, so the order of the reads matters.
                const int q = keyDown('q');
                const int upperQ = keyDown('Q');
                const int down = keyDown(vx_keyDown);
                const int enter = keyDown(13);
                const int none = keyDown(-1);
                const int beyond = keyDown(100000);
                got.push_back(q * 1 + upperQ * 2 + down * 4 + enter * 8 + none * 16 + beyond * 32);
            }
        },
        0, [](int pump) {
            switch (pump) {
            case 1: // tapped between two reads; the arrow and Enter go down
                vx_keyPress('q');
                vx_keyRelease('q');
                vx_keyPress(vx_keyDown);
                vx_keyPress(13);
                break;
            case 2: // Shift held: the key of Q reported as upper case
                vx_keyPress('Q');
                vx_keyPress(vx_keyDown); // a repeat
                break;
            case 3:
                vx_keyRelease(13);
                break;
            case 4:
                vx_keysUp();
                break;
            }
        });
    // Pump 1: q's tap is seen by keyDown('q') and so is gone for keyDown('Q').
    EXPECT_EQ(got, (std::vector<int>{1 + 4 + 8, 1 + 2 + 4 + 8, 1 + 2 + 4, 0, 0}));
}

TEST(Mouse, PositionButtonsAndClicksBetweenTwoReads)
{
    got.clear();
    runProgram(
        [] {
            openWin(160, 100);
            got.push_back(mouseX());
            got.push_back(mouseY());
            got.push_back(mouseB());
            for (int i = 0; i < 4; ++i) {
                waitNF(10);
                got.push_back(mouseX());
                got.push_back(mouseY());
                got.push_back(mouseB());
                got.push_back(mouseB()); // a click is reported once
            }
        },
        0, [](int pump) {
            switch (pump) {
            case 1: // moved in, clicked the left button and moved on
                vx_pointer(5, 6, 0);
                vx_pointer(5, 6, 1);
                vx_pointer(5, 6, 0);
                vx_pointer(7, 8, 0);
                break;
            case 2: // right held, dragged beyond the window
                vx_pointer(7, 8, 2);
                vx_pointer(170, -4, 2);
                break;
            case 3: // middle pressed too (only the low three bits count), then left
                vx_pointer(150, 90, 2 | 4 | 8);
                vx_pointer(-1, -1, 0);
                break;
            }
        });
    EXPECT_EQ(got, (std::vector<int>{-1, -1, 0,          //
                                     7, 8, 1, 0,         //
                                     170, -4, 2, 2,      //
                                     -1, -1, 4, 0,       //
                                     -1, -1, 0, 0}));
}

TEST(Mouse, PressPositionsAndTheWheel)
{
    got.clear();
    runProgram(
        [] {
            openWin(160, 100);
            got.push_back(mouseBX(1));
            got.push_back(mouseBY(1));
            got.push_back(mouseW());
            waitNF(10);
            got.push_back(mouseB());
            got.push_back(mouseBX(1));
            got.push_back(mouseBY(1));
            got.push_back(mouseBX(2));
            got.push_back(mouseBX(4));
            got.push_back(mouseBX(3)); // not one button
            got.push_back(mouseX());
            got.push_back(mouseW());
            got.push_back(mouseW()); // read once
            waitNF(10);
            got.push_back(mouseBX(1)); // kept until the next press
            got.push_back(mouseBY(2));
            got.push_back(mouseW());
        },
        0, [](int pump) {
            switch (pump) {
            case 1: // a stroke: pressed at (5, 6), dragged to (40, 50) within the frame
                vx_pointer(5, 6, 0);
                vx_pointer(5, 6, 1);
                vx_pointer(20, 30, 1);
                vx_pointer(40, 50, 1);
                vx_wheel(2);
                vx_wheel(-5);
                break;
            case 2: // right pressed at (9, 9), then released
                vx_pointer(9, 9, 3);
                vx_pointer(9, 9, 0);
                vx_wheel(1);
                break;
            }
        });
    EXPECT_EQ(got, (std::vector<int>{-1, -1, 0,                 //
                                     1, 5, 6, -1, -1, -1, 40, -3, 0, //
                                     5, 9, 1}));
}

TEST(Mouse, TheWheelCountsAtMostAMillionStepsBetweenReads)
{
    got.clear();
    runProgram(
        [] {
            openWin(160, 100);
            waitNF(10);
            got.push_back(mouseW());
            waitNF(10);
            got.push_back(mouseW());
        },
        0, [](int pump) {
            if (pump == 1)
                vx_pointer(1, 1, 0), vx_wheel(999999), vx_wheel(5), vx_wheel(-2);
            if (pump == 2)
                vx_wheel(-700000), vx_wheel(-700000), vx_wheel(3);
        });
    EXPECT_EQ(got, (std::vector<int>{999998, -999997}));
}

TEST(Keys, ModifiersAreHeldButNeverTyped)
{
    got.clear();
    runProgram(
        [] {
            openWin(160, 16);
            waitNF(10);
            got.push_back(keyDown(vx_keyShift));
            got.push_back(keyDown(vx_keyCtrl));
            got.push_back(keyDown(vx_keyAlt));
            drain();
            got.push_back(-1);
            waitNF(10);
            got.push_back(keyDown(vx_keyShift)); // released in the second pump
            got.push_back(keyDown(vx_keyShift));
            got.push_back(keyDown(vx_keyCtrl));
        },
        0, [](int pump) {
            if (pump == 1) {
                vx_keyPress(vx_keyShift);
                vx_keyPress(vx_keyCtrl);
                vx_keyRelease(vx_keyCtrl);
                vx_keyPress(vx_keyAlt);
                vx_keyPress(vx_keyF1);
            } else if (pump == 2) {
                vx_keyRelease(vx_keyShift);
                vx_keyRelease(vx_keyAlt);
            }
        });
    EXPECT_EQ(got, (std::vector<int>{1, 1, 1, vx_keyF1, -1, 0, 0, 0}));
}

// vx_init starts every run with nothing typed, held or pointed at.
TEST(Input, StartsEmptyInEveryRun)
{
    runProgram(
        [] {
            openWin(160, 16);
            waitNF(10);
        },
        0, [](int) {
            vx_keyChar('z');
            vx_keyPress(vx_keyEnd);
            vx_pointer(3, 4, 1);
        });
    got.clear();
    runProgram([] {
        got = {inkey(), keyDown(vx_keyEnd), mouseX(), mouseY(), mouseB()};
    });
    EXPECT_EQ(got, (std::vector<int>{0, 0, -1, -1, 0}));
}

} // namespace
