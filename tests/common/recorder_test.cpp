// The recorder: frames taken at given moments come out of the GIF (read by
// giflib, tests/support/shot.h) with the delays the timing rule gives.
#include "recorder.h"

#include "shot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const char* putInString(void* to, const unsigned char* p, std::size_t n)
{
    static_cast<std::string*>(to)->append(reinterpret_cast<const char*>(p), n);
    return nullptr;
}

const char* putRefused(void*, const unsigned char*, std::size_t)
{
    return "the disk is full";
}

constexpr int w = 4, h = 3;

// A picture of one colour.
std::vector<int> plain(int c)
{
    return std::vector<int>(w * h, c);
}

struct Taken {
    long long atMs;
    int colour;
};

// Records the frames and returns the GIF as read back.
shot::Recording record(const std::vector<Taken>& frames, long long stopMs, long long startMs = 1000)
{
    std::string gif;
    VxdRecorder r{};
    EXPECT_EQ(vxd_recStart(r, w, h, startMs, putInString, &gif), nullptr);
    for (const Taken& t : frames)
        vxd_recFrame(r, plain(t.colour).data(), t.atMs);
    EXPECT_EQ(vxd_recStop(r, stopMs), nullptr);
    shot::Recording rec;
    EXPECT_EQ(shot::readGifData(gif, rec), "");
    EXPECT_EQ(int(rec.frames.size()), r.frames);
    return rec;
}

// Each frame's colour (the top-left pixel) and delay.
std::vector<std::pair<std::uint32_t, std::uint32_t>> shown(const shot::Recording& rec)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const shot::Frame& f : rec.frames)
        out.push_back({f.image.at(0, 0), f.time});
    return out;
}

using Shown = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

TEST(Recorder, DelaysInStepsFromTheStart)
{
    // 1000 start; frames at +0, +33, +67, +100 ms: steps 0, 3 (3.3), 7 (6.7), 10.
    const shot::Recording rec =
        record({{1000, 0x112233}, {1033, 0x445566}, {1067, 0x778899}, {1100, 0xAABBCC}}, 1150);
    EXPECT_EQ(shown(rec), (Shown{{0x112233, 30}, {0x445566, 40}, {0x778899, 30}, {0xAABBCC, 50}}));
    EXPECT_EQ(rec.w, w);
    EXPECT_EQ(rec.h, h);
}

TEST(Recorder, FrameReplacedWithinItsStepIsNeverShown)
{
    // The second frame comes 4 ms after the first (the same step) and takes
    // its place; the top byte of the words is no colour.
    const shot::Recording rec = record({{1000, 0x0000FF}, {1004, 0x00FF00}, {1020, int(0xFF0000FFu)}}, 1040);
    EXPECT_EQ(shown(rec), (Shown{{0x00FF00, 20}, {0x0000FF, 20}}));
}

TEST(Recorder, SamePictureOnlyLastsLonger)
{
    const shot::Recording rec = record({{1000, 7}, {1010, 7}, {1020, 7}, {1030, 9}}, 1050);
    EXPECT_EQ(shown(rec), (Shown{{7, 30}, {9, 20}}));
}

TEST(Recorder, LastFrameLastsAtLeastOneStep)
{
    EXPECT_EQ(shown(record({{1000, 5}}, 1000)), (Shown{{5, 10}}));
    EXPECT_EQ(shown(record({{1000, 5}, {1010, 6}}, 1012)), (Shown{{5, 10}, {6, 10}}));
}

TEST(Recorder, LongDelaySplitOverRepeats)
{
    // 1,000,000 ms is more than a GIF frame's 655,350: one frame of the
    // longest delay and a repeat for the rest, 1,000,000 ms in all.
    const shot::Recording rec = record({{0, 1}, {1'000'000, 2}}, 1'000'010, 0);
    EXPECT_EQ(shown(rec), (Shown{{1, 655350}, {1, 344650}, {2, 10}}));
    // Exactly the longest delay needs no repeat.
    EXPECT_EQ(shown(record({{0, 1}, {655350, 2}}, 655360, 0)), (Shown{{1, 655350}, {2, 10}}));
}

TEST(Recorder, NoFrameIsAFailure)
{
    std::string gif;
    VxdRecorder r{};
    ASSERT_EQ(vxd_recStart(r, w, h, 0, putInString, &gif), nullptr);
    const char* why = vxd_recStop(r, 100);
    ASSERT_NE(why, nullptr);
    EXPECT_STREQ(why, "no frame was shown");
}

TEST(Recorder, DestinationFailureIsKeptAndSaid)
{
    VxdRecorder r{};
    const char* why = vxd_recStart(r, w, h, 0, putRefused, nullptr);
    ASSERT_NE(why, nullptr);
    EXPECT_STREQ(why, "the disk is full");
    EXPECT_FALSE(r.on);
    // A destination that fails later: the frames after it are ignored and
    // the stop says why.
    struct Budget {
        std::size_t left;
    } budget{40};
    auto limited = [](void* to, const unsigned char*, std::size_t n) -> const char* {
        Budget& b = *static_cast<Budget*>(to);
        if (n > b.left)
            return "the disk is full";
        b.left -= n;
        return nullptr;
    };
    ASSERT_EQ(vxd_recStart(r, w, h, 0, limited, &budget), nullptr);
    for (int i = 0; i < 20; ++i)
        vxd_recFrame(r, plain(i).data(), i * 10);
    why = vxd_recStop(r, 300);
    ASSERT_NE(why, nullptr);
    EXPECT_STREQ(why, "the disk is full");
    EXPECT_FALSE(r.on);
}

TEST(Recorder, RefusesWhatTheGifCannotHold)
{
    VxdRecorder r{};
    std::string gif;
    EXPECT_NE(vxd_recStart(r, 70000, 1, 0, putInString, &gif), nullptr);
    EXPECT_NE(vxd_recStart(r, 0, 1, 0, putInString, &gif), nullptr);
    EXPECT_FALSE(r.on);
}

} // namespace
