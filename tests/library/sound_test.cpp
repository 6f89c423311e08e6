// Sound through the test driver: the samples the library makes for tones,
// rests and tunes, against the rule of vexa.h computed here, and the queue.
#include "soundrule.h"
#include "testdrv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using soundrule::hz;
using soundrule::tone;
using soundrule::tones;
using T = soundrule::Tone;

// Everything the queue holds, taken in pieces of odd sizes as a device would.
std::vector<short> takeAll()
{
    std::vector<short> all;
    short buf[333];
    // A return of 0 or less ends the loop, and only the n samples really written are appended, so
    // a short last piece adds no stale data. 333 does not divide the 4410 samples of a 100 ms
    // tone, so pieces also break off inside a tone.
    for (int n; (n = vx_soundTake(buf, 333)) > 0;)
        all.insert(all.end(), buf, buf + n);
    return all;
}

// Runs a program that makes sound, then takes what it queued.
std::vector<short> heard(void (*program)())
{
    // The samples are taken after the program has returned, so the comparison also relies on the
    // queue outliving the run.
    runProgram(program);
    return takeAll();
}

TEST(Sound, TonesRestsAndBeepFollowTheRule)
{
    EXPECT_EQ(heard([] { sound(440, 100); }), tone(440, 100));
    // Seven calls give five entries. A pitch that cannot sound still takes its time as silence, 5
    // ms each for 30000 and -5, while a duration of zero or less queues nothing at all.
    EXPECT_EQ(heard([] {
                  sound(1000, 30);
                  sound(0, 20); // a rest
                  sound(1000, 1);
                  sound(30000, 5); // above half the rate: silent
                  sound(-5, 5);
                  sound(300, 0); // nothing
                  sound(300, -7);
              }),
              tones({{1000, 30}, {0, 20}, {1000, 1}, {0, 5}, {0, 5}}));
    EXPECT_EQ(heard([] { beep(); }), tone(800, 250));
}

TEST(Sound, TheRuleItself)
{
    // A few samples worked by hand: at 441 Hz the sign changes every 50
    // samples; the fade is 88 samples long at each end.
    const std::vector<short> s = tone(441, 100);
    // 100 ms at 44100 samples a second.
    ASSERT_EQ(s.size(), 4410u);
    EXPECT_EQ(s[0], 8000 * 1 / 88);
    // The fade in is still rising at the first sign change: 4545 here, then -4636 at the next
    // sample.
    EXPECT_EQ(s[49], 8000 * 50 / 88);
    EXPECT_EQ(s[50], -(8000 * 51 / 88));
    // Sample 100 lies past the 88 of the fade, so it has full level; two half waves of 50 have
    // gone by, so the sign is positive again.
    EXPECT_EQ(s[100], 8000);
    EXPECT_EQ(s[150], -8000);
    EXPECT_EQ(s[4409], 8000 * 1 / 88); // (2 * 441 * 4409) / 44100 = 88: even
}

TEST(Sound, TunesOfEveryCommand)
{
    struct Case {
        const char* tune;
        std::vector<T> expected;
    } cases[] = {
        // T120 L4 MN: a quarter is 500 ms, sounding 437 and resting 63.
        {"C", {{hz(48), 437}, {0, 63}}},
        {"c d e", {{hz(48), 437}, {0, 63}, {hz(50), 437}, {0, 63}, {hz(52), 437}, {0, 63}}},
        {"A8", {{440, 218}, {0, 32}}},            // 250 ms
        {"A4.", {{440, 656}, {0, 94}}},           // 500 + 250
        {"A4..", {{440, 765}, {0, 110}}},         // 500 + 250 + 125
        {"C# D- E+ F-", {{hz(49), 437}, {0, 63}, {hz(49), 437}, {0, 63}, {hz(53), 437}, {0, 63},
                         {hz(52), 437}, {0, 63}}},
        {"O0 C- O6 B+", {{hz(-1), 437}, {0, 63}, {hz(84), 437}, {0, 63}}},
        {"O2 A > A < < A", {{hz(33), 437}, {0, 63}, {hz(45), 437}, {0, 63}, {hz(21), 437}, {0, 63}}},
        {"L8 A L2 A", {{440, 218}, {0, 32}, {440, 875}, {0, 125}}},
        {"T60 A", {{440, 875}, {0, 125}}},        // 1000 ms
        {"T255 L64 A", {{440, 12}, {0, 2}}},      // 240000 / 16320 = 14
        {"P4 R8 P", {{0, 500}, {0, 250}, {0, 500}}},
        {"R4.", {{0, 750}}},
        {"N58 N0 N1", {{440, 437}, {0, 63}, {0, 500}, {hz(0), 437}, {0, 63}}},
        {"ML A MS A MN A MF A MB A", {{440, 500}, {440, 375}, {0, 125}, {440, 437}, {0, 63},
                                      {440, 437}, {0, 63}, {440, 437}, {0, 63}}},
        {"  t120o4l4a  ", {{440, 437}, {0, 63}}},
        // Spaces are ignored inside numbers too, and leading zeros do not count.
        {"T1 50 L1 6 A", {{440, 87}, {0, 13}}},   // T150 L16: 100 ms
        {"T000000120 L00000004 A00000008", {{440, 218}, {0, 32}}},
        // Dots after N lengthen it as after a letter.
        {"N58.", {{440, 656}, {0, 94}}},
        // The octave stays within 0 to 6.
        {"O6 > A O0 < < C", {{hz(81), 437}, {0, 63}, {hz(0), 437}, {0, 63}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tune);
        static const char* tune;
        tune = c.tune;
        testing::internal::CaptureStderr();
        const std::vector<short> got = heard([] { play(tune); });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(got, tones(c.expected));
    }
}

TEST(Sound, BadTunesPlayUpToTheErrorAndSayWhereOnce)
{
    struct Case {
        const char* tune;
        std::vector<T> played;
        const char* message;
    } cases[] = {
        {"A X A", {{440, 437}, {0, 63}}, "vexa: play: an unknown command at character 3 (\"X A\")"},
        {"A0", {}, "vexa: play: a note length outside 1 to 64 at character 1 (\"A0\")"},
        {"A65 A", {}, "vexa: play: a note length outside 1 to 64 at character 1 (\"A65 A\")"},
        {"A O7 A", {{440, 437}, {0, 63}}, "vexa: play: an octave outside 0 to 6 at character 3"},
        {"L99999999999999999999", {}, "vexa: play: a length outside 1 to 64 at character 1"},
        {"C6 5", {}, "vexa: play: a note length outside 1 to 64 at character 1"}, // C65
        {"T", {}, "vexa: play: T without its number at character 1"},
        {"T31", {}, "vexa: play: a tempo outside 32 to 255 at character 1"},
        {"L123456", {}, "vexa: play: a length outside 1 to 64 at character 1"},
        {"N85", {}, "vexa: play: a note number outside 0 to 84 at character 1"},
        {"MX", {}, "vexa: play: M not followed by N, L, S, F or B at character 1"},
        {"A\x1b[2J", {{440, 437}, {0, 63}}, "vexa: play: an unknown command at character 2 (\"\\x1B[2J\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tune);
        static const char* tune;
        tune = c.tune;
        testing::internal::CaptureStderr();
        const std::vector<short> got = heard([] { play(tune); });
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, tones(c.played));
        EXPECT_EQ(err.find(c.message), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

TEST(Sound, SoundLeftCountsDownAndStopEmptiesTheQueue)
{
    static std::vector<int> left;
    // Being static, the vector would keep its values if the test were repeated in one process.
    left.clear();
    runProgram([] {
        left.push_back(soundLeft());
        sound(440, 100);
        sound(0, 50);
        left.push_back(soundLeft());
        short buf[2205]; // 50 ms
        // Takes 2205 of the 6615 queued samples, which leaves 50 ms of the tone and the 50 ms
        // rest: 100.
        vx_soundTake(buf, 2205);
        left.push_back(soundLeft());
        soundStop();
        left.push_back(soundLeft());
        sound(440, 10); // queued after the stop: kept
        left.push_back(soundLeft());
    });
    EXPECT_EQ(left, (std::vector<int>{0, 150, 100, 0, 10}));
    // Only the tone queued after the stop remains, starting with its own fade; nothing of the
    // interrupted one is left.
    EXPECT_EQ(takeAll(), tone(440, 10));
}

TEST(Sound, StopEmptiesAFullQueueForTheNextSound)
{
    static int left;
    runProgram([] {
        for (int i = 0; i < vx_soundQueue; ++i)
            sound(1000, 1);
        soundStop();
        sound(880, 1000);
        left = soundLeft();
    });
    EXPECT_EQ(left, 1000);
    EXPECT_EQ(takeAll(), tone(880, 1000));
}

TEST(Sound, ATooLongToneIsCutToItsLongestLength)
{
    // 2^31 - 1 samples, the longest tone: 48,695,774 ms is the last length
    // in full.
    static int left[3];
    runProgram([] {
        sound(440, 48695774);
        left[0] = soundLeft();
        soundStop();
        sound(440, 48695775);
        left[1] = soundLeft();
        soundStop();
        sound(440, 0x7FFFFFFF);
        left[2] = soundLeft();
        soundStop();
    });
    EXPECT_EQ(left[0], 48695774);
    EXPECT_EQ(left[1], 48695775); // (2^31 - 1) * 1000 / 44100, rounded up
    EXPECT_EQ(left[2], 48695775);
}

// Ten tones too many are queued, each at its own pitch, so the samples show which were dropped:
// the newest, not the oldest.
TEST(Sound, TheQueueKeepsItsFirstTones)
{
    runProgram([] {
        for (int i = 0; i < vx_soundQueue + 10; ++i)
            sound(1000 + i, 1);
    });
    std::vector<T> first;
    for (int i = 0; i < vx_soundQueue; ++i)
        first.push_back({1000 + i, 1});
    EXPECT_EQ(takeAll(), tones(first));
}

} // namespace
