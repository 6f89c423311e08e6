// The headless driver, through a probe program run as a user runs it: what
// its screen shows after each pump, its limits, its outputs, its exit status
// and its handling of bad options and paths.
#include "shot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>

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

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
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

TEST(ShotScreen, ManyFlushesRepaintExactlyTheirUnion)
{
    // Rounds of random rectangles, many overlapping, touching or outside on
    // the same rows; the screen after each pump must be the previous one
    // with exactly their union (clipped) in the round's colour.
    std::mt19937 rng(12345);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::string input = "10\n";
    Image expected{160, 100, std::vector<std::uint32_t>(160 * 100, 0)};
    std::vector<Image> frames = {expected};
    for (int round = 0; round < 10; ++round) {
        std::uint32_t colour = 0x010101u * std::uint32_t(round + 1) | 0x800000;
        int n = round == 0 ? 1 : pick(1, 60);
        input += std::to_string(colour) + " " + std::to_string(n) + "\n";
        std::vector<Rect> rects;
        for (int i = 0; i < n; ++i) {
            Rect r{pick(0, 40), pick(0, 6), pick(-20, 170), pick(-5, 104)};
            if (pick(0, 9) == 0)
                r = {pick(100, 200), pick(1, 3), pick(-50, 60), pick(0, 99)}; // wide, often clipped
            rects.push_back(r);
            input += std::to_string(r.w) + " " + std::to_string(r.h) + " " + std::to_string(r.x) + " " +
                     std::to_string(r.y) + "\n";
        }
        for (Rect r : rects)
            expected = paint(expected, {r}, colour);
        if (expected.px != frames.back().px)
            frames.push_back(expected);
    }
    Recording rec;
    shot::Run r = runProbe(7, {}, rec, input);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(rec.frames.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(shot::firstDifference(rec.frames[i].image, frames[i]), "") << "frame " << i + 1;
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

// The LZW minimum code size of each image in a GIF, in order, by a walk over
// its blocks; empty when the blocks do not add up.
std::vector<int> gifCodeSizes(const std::string& path)
{
    std::string s = slurp(path);
    auto at = [&s](std::size_t i) { return i < s.size() ? (unsigned char)s[i] : -1; };
    auto table = [](int packed) { return packed & 0x80 ? 3 * (2 << (packed & 7)) : 0; };
    auto skipBlocks = [&at](std::size_t& i) {
        for (int n; (n = at(i)) > 0;)
            i += 1 + std::size_t(n);
        return at(i++) == 0;
    };
    std::vector<int> sizes;
    std::size_t i = 13 + std::size_t(table(at(10)));
    for (;;) {
        int b = at(i++);
        if (b == 0x3B)
            return i == s.size() ? sizes : std::vector<int>{};
        if (b == 0x21 && at(i) >= 0 && skipBlocks(++i))
            continue;
        if (b != 0x2C)
            return {};
        i += 9 + std::size_t(table(at(i + 8)));
        sizes.push_back(at(i++));
        if (!skipBlocks(i))
            return {};
    }
}

// Our own compressor, against giflib's reader: frames of 1 to 256 colours
// (the fewest take the smallest code size GIF has, 2 bits), random ones that
// fill the code table many times, changes of one pixel, and changed rows of
// every length from 1 to 96 pixels, whose codes end on both sides of each
// change of code width. Every frame shown for a while must come back exactly.
TEST(ShotOutputs, GifFramesOfEveryColourCountAndSizeComeBackExactly)
{
    std::string dir = shot::freshDir(testName());
    shot::Run r = shot::run(probe, {"--gif", dir + "/edges.gif", "--raw", dir + "/edges.raw"}, "8\n");
    ASSERT_EQ(r.status, 0) << r.err;
    Recording raw, gif;
    ASSERT_EQ(shot::readRaw(dir + "/edges.raw", raw), "");
    ASSERT_EQ(shot::readGif(dir + "/edges.gif", gif), "");

    // The frames the GIF holds: a frame replaced at the same time is left out.
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < raw.frames.size(); ++i)
        if (i + 1 == raw.frames.size() || raw.frames[i + 1].time > raw.frames[i].time)
            shown.push_back(i);
    ASSERT_EQ(shown.size(), 8u + 2u + 96u);
    ASSERT_EQ(gif.frames.size(), shown.size());
    std::vector<std::size_t> colourCounts;
    for (std::size_t k = 0; k < shown.size(); ++k) {
        const shot::Frame& f = raw.frames[shown[k]];
        std::uint32_t until = k + 1 < shown.size() ? raw.frames[shown[k + 1]].time : raw.endMs;
        EXPECT_EQ(gif.frames[k].time, until - f.time) << "delay of GIF frame " << k;
        ASSERT_EQ(shot::firstDifference(gif.frames[k].image, f.image), "") << "GIF frame " << k;
        if (k < 8)
            colourCounts.push_back(std::set<std::uint32_t>(f.image.px.begin(), f.image.px.end()).size());
    }
    // The probe drew what it means to.
    EXPECT_EQ(colourCounts, (std::vector<std::size_t>{1, 2, 3, 4, 5, 17, 255, 256}));

    // Each image's code size fits its colours, and is never below the 2 bits
    // GIF requires (giflib's reader would take 1; others do not).
    std::vector<int> sizes = gifCodeSizes(dir + "/edges.gif");
    ASSERT_EQ(sizes.size(), shown.size());
    EXPECT_EQ(std::vector<int>(sizes.begin(), sizes.begin() + 9), (std::vector<int>{2, 2, 2, 2, 3, 5, 8, 8, 2}));
    for (int b : sizes)
        EXPECT_TRUE(b >= 2 && b <= 8) << b;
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

// What a directory holds, entry by entry (type, permissions, size, time and
// contents or link), for telling that a run changed nothing it should not.
std::map<std::string, std::string> snapshot(const std::string& dir)
{
    std::map<std::string, std::string> m;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        struct stat st;
        if (lstat(e.path().c_str(), &st) != 0)
            continue;
        // A directory's own time changes with its entries, which are compared.
        std::string v = std::to_string(st.st_mode) + " " + std::to_string(st.st_size);
        if (!S_ISDIR(st.st_mode))
            v += " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        if (S_ISLNK(st.st_mode))
            v += " -> " + std::filesystem::read_symlink(e.path()).string();
        else if (S_ISREG(st.st_mode))
            v += " " + std::to_string(std::hash<std::string>()(slurp(e.path())));
        m[e.path().lexically_relative(dir).string()] = v;
    }
    return m;
}

bool charDevice(const char* path)
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISCHR(st.st_mode);
}

// A PNG of the probe's 160x100 window, or why not.
std::string probePng(const std::string& path)
{
    Image im;
    std::string why = shot::readPng(path, im);
    if (why.empty() && (im.w != 160 || im.h != 100))
        why = path + " is " + std::to_string(im.w) + "x" + std::to_string(im.h);
    return why;
}

// Sends sig once the run has created its temporary files; *sent says whether
// it got that far.
std::function<void(pid_t)> signalMidRun(const std::string& dir, int sig, std::shared_ptr<bool> sent)
{
    return [dir, sig, sent](pid_t pid) {
        for (int i = 0; i < 2000 && !*sent; ++i) {
            for (auto& e : std::filesystem::directory_iterator(dir))
                if (e.path().filename().string()[0] == '.')
                    *sent = true;
            usleep(5000);
        }
        usleep(50000); // well into the run
        kill(pid, sig);
    };
}

TEST(ShotBadInput, EachRowEndsAsItShouldAndTouchesNothingElse)
{
    const std::string base = shot::freshDir(testName());
    const bool root = geteuid() == 0;
    const std::string name251(251, 'n'), name244(244, 'm');
    auto fifoReader = std::make_shared<int>(-1);
    auto sent = std::make_shared<bool>(false);
    auto file = [](const std::string& path, const std::string& text, mode_t mode = 0644) {
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
    };

    struct Row {
        const char* what;
        int mode;                         // the probe's mode, on its standard input
        std::vector<std::string> args;    // "@" at the start stands for the row's directory
        int status;                       // the exit status; -1 when a signal ends the run
        const char* message;              // a regular expression the standard error contains
        std::vector<std::string> changed; // what in the directory is new or changed afterwards
        std::function<void(const std::string& dir)> setup = {};
        std::function<void(const std::string& dir, const shot::Run&)> check = {};
        std::function<void(shot::Launch&, const std::string& dir)> launch = {};
        int signal = 0;
        const char* program = nullptr; // the probe under another name, linked in the directory
    };
    const Row rows[] = {
        // Options and values.
        {"a program that returns at once", 0, {}, 0, "shotprobe: no window, 0 frames in 0 ms \\(program returned\\)", {}},
        {"a picture ended by the time limit", 2, {"--png", "@/ok.png"}, 0, "10000 ms \\(time limit\\)", {"ok.png"}},
        {"an unknown option", 2, {"--pgn", "@/x.png"}, 2, "unknown option '--pgn'", {}},
        {"a missing value", 2, {"--ms"}, 2, "--ms needs a value", {}},
        {"an empty value", 2, {"--png="}, 2, "--png needs a value", {}},
        {"a bad number", 2, {"--ms", "ten"}, 2, "--ms needs a number.*'ten'", {}},
        {"a negative frame count", 2, {"--frames", "-1"}, 2, "--frames needs a number", {}},
        {"a seed beyond 32 bits", 2, {"--seed", "4294967296"}, 2, "--seed needs a 32-bit number", {}},
        // Paths.
        {"a directory that does not exist", 2, {"--png", "@/none/x.png"}, 1,
         "cannot write .*/none/x.png: No such file or directory", {}},
        {"a directory in place of a file", 2, {"--gif", "@/sub"}, 1, "cannot write .*/sub: it is a directory", {},
         [](const std::string& d) { std::filesystem::create_directory(d + "/sub"); }},
        {"no window to write", 0, {"--gif", "@/nothing.gif", "--png", "@/nothing.png"}, 1,
         "cannot write .*/nothing.png: the program opened no window", {}},
        {"one name for two outputs", 2, {"--png", "@/x", "--gif", "@/x"}, 2, "same file, named for two outputs", {}},
        {"two spellings of one new name", 2, {"--png", "@/a.png", "--gif", "@/./a.png"}, 2,
         "--png '.*/a.png' and --gif '.*/\\./a.png' are the same file", {}},
        {"one new name through a linked directory", 2, {"--png", "@/sub/a.png", "--raw", "@/via/a.png"}, 2,
         "same file", {},
         [](const std::string& d) {
             std::filesystem::create_directory(d + "/sub");
             std::filesystem::create_directory_symlink("sub", d + "/via");
         }},
        {"one file and a link to it", 2, {"--png", "@/e.png", "--raw", "@/l.png"}, 2, "same file", {},
         [&](const std::string& d) {
             file(d + "/e.png", "old");
             std::filesystem::create_symlink("e.png", d + "/l.png");
         }},
        {"one file and a hard link to it", 2, {"--gif", "@/e.gif", "--raw", "@/h.raw"}, 2, "same file", {},
         [&](const std::string& d) {
             file(d + "/e.gif", "old");
             std::filesystem::create_hard_link(d + "/e.gif", d + "/h.raw");
         }},
        {"a file replaced keeps its permissions", 2, {"--png", "@/keep.png"}, 0, "time limit", {"keep.png"},
         [&](const std::string& d) { file(d + "/keep.png", "old", 0600); },
         [](const std::string& d, const shot::Run&) {
             EXPECT_EQ(std::filesystem::status(d + "/keep.png").permissions(), std::filesystem::perms(0600));
             EXPECT_EQ(probePng(d + "/keep.png"), "");
         }},
        {"a link: the file it leads to is replaced", 2, {"--png", "@/l.png"}, 0, "time limit", {"sub/t.png"},
         [&](const std::string& d) {
             std::filesystem::create_directory(d + "/sub");
             file(d + "/sub/t.png", "old");
             std::filesystem::create_symlink("sub/t.png", d + "/l.png");
         },
         [](const std::string& d, const shot::Run&) { EXPECT_EQ(probePng(d + "/sub/t.png"), ""); }},
        {"a link to a file yet to be made", 2, {"--png", "@/l.png"}, 0, "time limit", {"sub/new.png"},
         [](const std::string& d) {
             std::filesystem::create_directory(d + "/sub");
             std::filesystem::create_symlink("sub/new.png", d + "/l.png");
         },
         [](const std::string& d, const shot::Run&) { EXPECT_EQ(probePng(d + "/sub/new.png"), ""); }},
        {"names of 248 and 255 bytes", 2, {"--png", "@/" + name244 + ".png", "--gif", "@/" + name251 + ".gif"}, 0,
         "time limit", {name244 + ".png", name251 + ".gif"}, {},
         [&](const std::string& d, const shot::Run&) { EXPECT_EQ(probePng(d + "/" + name244 + ".png"), ""); }},
        {"a title cut before a character of two bytes", 2, {"--ms", "10"}, 0,
         "window \"shotprobe-(\xC3\xA9){10}\" 160x100", {}, {}, {}, {}, 0,
         "shotprobe-\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"a directory the program may not write", 2, {"--png", "@/ro/a.png"}, 1,
         "cannot write .*/ro/a.png: Permission denied", {},
         [](const std::string& d) {
             std::filesystem::create_directory(d + "/ro");
             chmod((d + "/ro").c_str(), 0555);
         },
         {},
         [root](shot::Launch& how, const std::string&) {
             if (root) // root may write anywhere: run as nobody
                 how.prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
         }},
        // Devices, written through and never replaced.
        {"/dev/null", 2, {"--png", "/dev/null", "--raw", "/dev/null"}, 2, "same file", {}},
        {"/dev/null as an output", 2, {"--png", "/dev/null"}, 0, "time limit", {}, {},
         [](const std::string&, const shot::Run&) { EXPECT_TRUE(charDevice("/dev/null")); }},
        {"/dev/full", 2, {"--gif", "/dev/full"}, 1, "cannot write /dev/full: No space left on device", {}, {},
         [](const std::string&, const shot::Run&) { EXPECT_TRUE(charDevice("/dev/full")); }},
        {"a failed output keeps the others from appearing", 2, {"--png", "@/ok.png", "--gif", "/dev/full"}, 1,
         "No space left on device", {}},
        {"/dev/stdout", 2, {"--png", "/dev/stdout"}, 0, "time limit", {}, {},
         [base](const std::string&, const shot::Run& r) {
             std::ofstream(base + "/stdout.png", std::ios::binary) << r.out;
             EXPECT_EQ(probePng(base + "/stdout.png"), "");
         }},
        {"a FIFO", 2, {"--png", "@/fifo"}, 0, "time limit", {"fifo"},
         [fifoReader](const std::string& d) {
             mkfifo((d + "/fifo").c_str(), 0644);
             *fifoReader = open((d + "/fifo").c_str(), O_RDONLY | O_NONBLOCK);
         },
         [fifoReader, base](const std::string& d, const shot::Run&) {
             std::string got;
             char b[4096];
             for (ssize_t n; (n = read(*fifoReader, b, sizeof b)) > 0;)
                 got.append(b, std::size_t(n));
             close(*fifoReader);
             std::ofstream(base + "/fifo.png", std::ios::binary) << got;
             EXPECT_EQ(probePng(base + "/fifo.png"), "");
             struct stat st;
             EXPECT_TRUE(lstat((d + "/fifo").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
         }},
        // Closed descriptors: no output takes their place.
        {"standard error closed while the program writes to it", 5, {"--png", "@/a.png"}, 0, "", {"a.png"}, {},
         [](const std::string& d, const shot::Run&) { EXPECT_EQ(probePng(d + "/a.png"), ""); },
         [](shot::Launch& how, const std::string&) { how.closeErr = true; }},
        {"descriptors 0-2 all closed", 0, {"--png", "@/a.png", "--raw", "@/a.raw"}, 0, "", {"a.png", "a.raw"}, {},
         [](const std::string& d, const shot::Run&) {
             Image im;
             ASSERT_EQ(shot::readPng(d + "/a.png", im), "");
             EXPECT_EQ(im.at(20, 20), 0x00FF00u);
             EXPECT_EQ(im.at(70, 40), 0xFF0000u);
             Recording rec;
             EXPECT_EQ(shot::readRaw(d + "/a.raw", rec), "");
         },
         [](shot::Launch& how, const std::string&) {
             how.closeIn = how.closeOut = how.closeErr = true;
             how.env = {"SHOTPROBE_MODE=5"};
         }},
        {"standard input closed: the prompt reads nothing", 0, {"--ms", "50", "--png", "@/a.png"}, 0,
         "50 ms \\(time limit\\)", {"a.png"}, {},
         [](const std::string& d, const shot::Run&) {
             Image im;
             ASSERT_EQ(shot::readPng(d + "/a.png", im), "");
             EXPECT_EQ(im.at(80, 50), 0u) << "inptInt read 0";
         },
         [](shot::Launch& how, const std::string&) {
             how.closeIn = true;
             how.env = {"SHOTPROBE_MODE=2"};
         }},
        // Memory.
        {"a 16384x16384 window without the memory for it", 6, {"--png", "@/big.png"}, 1,
         "out of memory for the program's window[^]*\\(out of memory\\)", {}, {}, {},
         [](shot::Launch& how, const std::string&) {
#if defined(__SANITIZE_ADDRESS__)
             how.env = {"ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=512"};
#else
             how.prefix = {"sh", "-c", "ulimit -v 800000 && exec \"$0\" \"$@\""};
#endif
             how.input = "6\n16384 16384\n";
         }},
        // Signals: the temporary files go, the old file stays.
        {"SIGINT", 3, {"--ms", "100000000", "--png", "@/a.png", "--gif", "@/a.gif"}, -1, "", {},
         [&](const std::string& d) { file(d + "/a.png", "old"); }, {},
         [sent](shot::Launch& how, const std::string& d) { how.during = signalMidRun(d, SIGINT, sent); }, SIGINT},
        {"SIGTERM", 3, {"--ms", "100000000", "--png", "@/a.png", "--gif", "@/a.gif"}, -1, "", {},
         [&](const std::string& d) { file(d + "/a.png", "old"); }, {},
         [sent](shot::Launch& how, const std::string& d) { how.during = signalMidRun(d, SIGTERM, sent); }, SIGTERM},
        {"SIGHUP", 3, {"--ms", "100000000", "--png", "@/a.png", "--gif", "@/a.gif"}, -1, "", {},
         [&](const std::string& d) { file(d + "/a.png", "old"); }, {},
         [sent](shot::Launch& how, const std::string& d) { how.during = signalMidRun(d, SIGHUP, sent); }, SIGHUP},
    };

    int n = 0;
    for (const Row& row : rows) {
        const std::string dir = base + "/" + std::to_string(++n);
        std::filesystem::create_directory(dir);
        if (row.setup)
            row.setup(dir);
        std::string exe = probe;
        if (row.program) {
            exe = dir + "/" + row.program;
            std::filesystem::create_symlink(probe, exe);
        }
        std::vector<std::string> args;
        for (const std::string& a : row.args)
            args.push_back(a[0] == '@' ? dir + a.substr(1) : a);
        shot::Launch how;
        how.input = std::to_string(row.mode) + "\n";
        *sent = false;
        if (row.launch)
            row.launch(how, dir);
        auto before = snapshot(dir);

        shot::Run r = shot::run(exe, args, how);

        SCOPED_TRACE(row.what);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_EQ(r.signal, row.signal) << r.err;
        if (row.signal) {
            EXPECT_TRUE(*sent) << "the signal came before the run had made its temporary files";
        }
        EXPECT_TRUE(std::regex_search(r.err, std::regex(row.message))) << "stderr was: " << r.err;
        auto after = snapshot(dir);
        for (const std::string& c : row.changed) {
            EXPECT_TRUE(after.count(c)) << c << " was not written";
            before.erase(c), after.erase(c);
        }
        EXPECT_EQ(after, before) << "what else changed in " << dir;
        if (row.check)
            row.check(dir, r);
    }
}

// A full disk, on a small tmpfs of its own: the output does not appear and
// the message names the cause.
TEST(ShotBadInput, FullDiskLeavesNothing)
{
    const std::string dir = shot::freshDir(testName());
    if (mount("vexa-test", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                     << "); the full-disk case needs root and a kernel that allows it";
    shot::Run r = shot::run(probe, {"--raw", dir + "/a.raw", "--png", dir + "/a.png"}, "3\n");
    auto left = snapshot(dir);
    umount(dir.c_str());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot write " + dir + "/a.raw: No space left on device"), std::string::npos) << r.err;
    EXPECT_TRUE(left.empty()) << left.begin()->first;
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
