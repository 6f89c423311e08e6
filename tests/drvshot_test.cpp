// The headless driver, through a probe program run as a user runs it: what
// its screen shows after each pump, its limits, its outputs, its exit status
// and its handling of bad options and paths.
#include "shot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace {

using shot::Image;
using shot::Recording;

const std::string probe = SHOT_PROBE;
constexpr std::uint32_t white = 0xFFFFFF, blue = 0x0000FF;

struct Rect {
    int w, h, x, y;
};

// pic with the parts of the rectangles inside it set to c.
Image paint(Image pic, std::initializer_list<Rect> rects, std::uint32_t c)
{
    for (Rect r : rects)
        for (int y = std::max(r.y, 0); y < std::min(r.y + r.h, pic.h); ++y)
            for (int x = std::max(r.x, 0); x < std::min(r.x + r.w, pic.w); ++x)
                pic.px[std::size_t(y) * pic.w + x] = c;
    return pic;
}

std::string testName()
{
    const auto* t = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(t->test_suite_name()) + "." + t->name();
}

// Runs the probe in the given mode with extra arguments and reads its --raw file.
shot::Run runProbe(int mode, std::vector<std::string> args, Recording& rec, const std::string& more = "")
{
    std::string dir = shot::freshDir(testName());
    args.insert(args.end(), {"--raw", dir + "/frames.raw"});
    shot::Run r = shot::run(probe, args, std::to_string(mode) + "\n" + more);
    std::string why = shot::readRaw(dir + "/frames.raw", rec);
    EXPECT_EQ(why, "") << r.err;
    return r;
}

std::vector<std::uint32_t> times(const Recording& rec)
{
    std::vector<std::uint32_t> t;
    for (auto& f : rec.frames)
        t.push_back(f.time);
    return t;
}

TEST(ShotScreen, PumpRepaintsExactlyTheFlushedPixels)
{
    Recording rec;
    shot::Run r = runProbe(1, {}, rec);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(rec.w, 160);
    ASSERT_EQ(rec.h, 100);
    ASSERT_EQ(times(rec), (std::vector<std::uint32_t>{0, 0, 10, 20, 40}))
        << "frames at the first paint, after the three flushed pumps and after wait(0)";

    // The first paint shows the image as openWin left it; each later frame
    // adds exactly the flushed rectangles, clipped to the screen.
    Image black{160, 100, std::vector<std::uint32_t>(160 * 100, 0)};
    Image f2 = paint(black, {{10, 5, 20, 30}}, white);
    Image f3 = paint(f2, {{10, 10, -5, -5}, {20, 20, 155, 95}}, white);
    f3.px[99 * 160 + 40] = 0x00FF00;
    Image f4 = paint(f3, {{5, 5, 0, 50}, {5, 5, 100, 80}}, white);
    Image f5 = paint(f4, {{160, 100, 0, 0}}, blue);
    const Image* expected[] = {&black, &f2, &f3, &f4, &f5};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(shot::firstDifference(rec.frames[std::size_t(i)].image, *expected[i]), "") << "frame " << i + 1;
    EXPECT_EQ(rec.endMs, 50u);
    EXPECT_NE(r.err.find("5 frames in 50 ms (program returned)"), std::string::npos) << r.err;
}

TEST(ShotLimits, TimeAndFrameLimitsEndTheRunAtTheRightPump)
{
    // The probe shows a new colour every 30 ms from time 0; its window's
    // first paint is frame 1, also at time 0.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::uint32_t> times;
        std::uint32_t endMs;
        const char* summary;
    } cases[] = {
        {{"--ms", "95"}, {0, 0, 30, 60, 90}, 100, "5 frames in 100 ms (time limit)"},
        {{"--ms=90"}, {0, 0, 30, 60}, 90, "4 frames in 90 ms (time limit)"},
        {{"--ms", "0"}, {0}, 0, "1 frames in 0 ms (time limit)"},
        {{"--frames", "4"}, {0, 0, 30, 60}, 90, "4 frames in 90 ms (frame limit)"},
        {{"--frames=1"}, {0}, 0, "1 frames in 0 ms (frame limit)"},
        {{"--frames", "100", "--ms", "60"}, {0, 0, 30}, 60, "3 frames in 60 ms (time limit)"},
    };
    for (const Case& c : cases) {
        std::string label = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        Recording rec;
        shot::Run r = runProbe(3, c.args, rec);
        EXPECT_EQ(r.status, 0) << label << ": " << r.err;
        EXPECT_EQ(times(rec), c.times) << label;
        EXPECT_EQ(rec.endMs, c.endMs) << label;
        EXPECT_NE(r.err.find(c.summary), std::string::npos) << label << ": " << r.err;
    }
}

TEST(ShotLimits, DefaultIsTenVirtualSeconds)
{
    Recording rec;
    shot::Run r = runProbe(3, {}, rec);
    ASSERT_EQ(r.status, 0) << r.err;
    // The first paint, then one frame every 30 ms from 0 to 9990.
    ASSERT_EQ(rec.frames.size(), 1u + 334u);
    for (std::size_t i = 1; i < rec.frames.size(); ++i) {
        ASSERT_EQ(rec.frames[i].time, 30 * (i - 1)) << "frame " << i + 1;
        std::uint32_t colour = (i & 255) << 16 | ((i >> 8) & 255) << 8 | 0x80;
        ASSERT_EQ(rec.frames[i].image.at(80, 50), colour) << "frame " << i + 1;
    }
    EXPECT_EQ(rec.endMs, 10000u);
    EXPECT_NE(r.err.find("window \"shotprobe\" 160x100, 335 frames in 10000 ms (time limit)"),
              std::string::npos)
        << r.err;
}

TEST(ShotOutputs, PngAndGifHoldTheRecordedFrames)
{
    std::string dir = shot::freshDir(testName());
    shot::Run r = shot::run(probe,
                            {"--ms", "200", "--png", dir + "/end.png", "--gif", dir + "/all.gif", "--raw",
                             dir + "/all.raw"},
                            "3\n");
    ASSERT_EQ(r.status, 0) << r.err;
    Recording raw, gif;
    Image png;
    ASSERT_EQ(shot::readRaw(dir + "/all.raw", raw), "");
    ASSERT_EQ(shot::readPng(dir + "/end.png", png), "");
    ASSERT_EQ(shot::readGif(dir + "/all.gif", gif), "");

    ASSERT_EQ(raw.frames.size(), 1u + 7u); // times 0, 0, 30, ..., 180
    EXPECT_EQ(shot::firstDifference(png, raw.frames.back().image), "") << "the PNG is the last frame";

    // The GIF leaves out the first paint, replaced at the same time; every
    // other frame is there, exactly, shown until the next one (the last
    // until the end of the run).
    ASSERT_EQ(gif.frames.size(), raw.frames.size() - 1);
    for (std::size_t i = 0; i < gif.frames.size(); ++i) {
        const shot::Frame& g = gif.frames[i];
        std::uint32_t until = i + 2 < raw.frames.size() ? raw.frames[i + 2].time : raw.endMs;
        EXPECT_EQ(g.time, until - raw.frames[i + 1].time) << "delay of GIF frame " << i;
        EXPECT_EQ(shot::firstDifference(g.image, raw.frames[i + 1].image), "") << "GIF frame " << i;
    }
    // Written whole and renamed into place: nothing else is left behind.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir))
        ++files, (void)e;
    EXPECT_EQ(files, 3);
}

TEST(ShotOutputs, GifOfManyColoursMapsEachToTheNearestCubeColour)
{
    std::string dir = shot::freshDir(testName());
    shot::Run r = shot::run(RAMP_SHOT, {"--ms", "10", "--gif", dir + "/ramp.gif"});
    ASSERT_EQ(r.status, 0) << r.err;
    Recording gif;
    ASSERT_EQ(shot::readGif(dir + "/ramp.gif", gif), "");
    ASSERT_EQ(gif.frames.size(), 1u);
    // 6 levels of red and blue, 7 of green: each channel is the nearest level.
    auto nearest = [](int v, int levels) { return (v * (levels - 1) + 127) / 255 * 255 / (levels - 1); };
    const Image& g = gif.frames[0].image;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            std::uint32_t want = std::uint32_t(nearest(x, 6)) << 16 | std::uint32_t(nearest(y, 7)) << 8;
            ASSERT_EQ(g.at(x, y), want) << "at (" << x << ", " << y << ")";
        }
}

TEST(ShotInput, StandardInputReachesTheProgramsPrompt)
{
    Recording rec;
    shot::Run r = runProbe(2, {"--ms", "20"}, rec, "1193046\n");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(rec.frames.empty());
    const Image& last = rec.frames.back().image;
    EXPECT_EQ(last.at(80, 50), 0x123456u) << "the colour read by inptInt";
    // The prompt itself is printed in the first text line, in grey.
    int ink = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 160; ++x)
            ink += last.at(x, y) == 0x7F7F7F;
    EXPECT_GT(ink, 20) << "pixels of the prompt's glyphs";
}

TEST(ShotInput, SeedOptionRepeatsTheRandomNumbers)
{
    Recording a, b, c;
    ASSERT_EQ(runProbe(4, {"--seed", "7"}, a).status, 0);
    ASSERT_EQ(runProbe(4, {"--seed=7"}, b).status, 0);
    ASSERT_EQ(runProbe(4, {"--seed", "8"}, c).status, 0);
    ASSERT_FALSE(a.frames.empty());
    ASSERT_FALSE(c.frames.empty());
    EXPECT_EQ(a.frames.back().image.px, b.frames.back().image.px);
    EXPECT_NE(a.frames.back().image.px, c.frames.back().image.px);
}

TEST(ShotExit, StatusMessagesAndNoStrayFiles)
{
    std::string dir = shot::freshDir(testName());
    std::filesystem::create_directories(dir + "/sub");
    struct Case {
        const char* what;
        int mode;
        std::vector<std::string> args;
        int status;
        const char* message; // a regular expression the standard error must contain
    } cases[] = {
        {"a program that returns at once", 0, {}, 0, "shotprobe: no window, 0 frames in 0 ms \\(program returned\\)"},
        {"a picture ended by the time limit", 2, {"--png", dir + "/ok.png"}, 0, "10000 ms \\(time limit\\)"},
        {"an unknown option", 2, {"--pgn", dir + "/x.png"}, 2, "unknown option '--pgn'"},
        {"a missing value", 2, {"--ms"}, 2, "--ms needs a value"},
        {"a bad number", 2, {"--ms", "ten"}, 2, "--ms needs a number.*'ten'"},
        {"a negative frame count", 2, {"--frames", "-1"}, 2, "--frames needs a number"},
        {"one file for two outputs", 2, {"--png", dir + "/x", "--gif", dir + "/x"}, 2, "named for two outputs"},
        {"a directory that does not exist", 2, {"--png", dir + "/none/x.png"}, 1,
         "cannot write .*/none/x.png: No such file or directory"},
        {"a directory in place of a file", 2, {"--gif", dir + "/sub"}, 1, "cannot write .*/sub: it is a directory"},
        {"no window to write", 0, {"--gif", dir + "/nothing.gif", "--png", dir + "/nothing.png"}, 1,
         "cannot write .*/nothing.png: the program opened no window"},
    };
    for (const Case& c : cases) {
        shot::Run r = shot::run(probe, c.args, std::to_string(c.mode) + "\n");
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.message))) << c.what << ": stderr was: " << r.err;
    }
    // Only the one file that could be written, and the directory.
    std::vector<std::string> left;
    for (auto& e : std::filesystem::directory_iterator(dir))
        left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"ok.png", "sub"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/sub"));
}

TEST(ShotExit, HelpDescribesEveryOption)
{
    shot::Run r = shot::run(probe, {"--help"}, "3\n");
    EXPECT_EQ(r.status, 0);
    for (const char* o : {"--ms N", "--frames N", "--png FILE", "--gif FILE", "--raw FILE", "--seed N"})
        EXPECT_NE(r.out.find(o), std::string::npos) << o << " in: " << r.out;
    EXPECT_EQ(r.err, "") << "--help runs no program";
}

} // namespace
