// The headless driver, through a probe program run as a user runs it: what
// its screen shows after each pump, its limits, its outputs, its exit status
// and its handling of bad options and paths.
#include "sandbox.h"
#include "shot.h"
#include "soundrule.h"
#include "shotoptions.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <linux/fs.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <deque>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>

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

// The WAV of a program's sound: 441 samples for each tick of the run, as the
// sound rule makes them (soundrule.h), and silence where nothing played.
TEST(ShotOutputs, WavHoldsEverySampleOnTheVirtualClock)
{
    const std::string dir = shot::freshDir(testName());
    const shot::Run r = shot::run(SOUND_PROBE_SHOT, {"--wav", dir + "/probe.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(dir + "/probe.wav", std::ios::binary);
    const std::string w((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(w.size(), 44u);
    ASSERT_EQ(w.substr(0, 4) + w.substr(8, 4) + w.substr(36, 4), "RIFFWAVEdata");
    std::vector<short> got((w.size() - 44) / 2);
    for (std::size_t i = 0; i < got.size(); ++i)
        got[i] = short(static_cast<unsigned char>(w[44 + 2 * i]) | static_cast<unsigned char>(w[45 + 2 * i]) << 8);
    std::vector<short> want = soundrule::tones(soundrule::probeTones());
    // The program ends in the pump that takes its last samples: the run is
    // whole ticks, the last one made up with silence.
    want.resize((want.size() + 440) / 441 * 441, 0);
    EXPECT_EQ(got, want);
}

TEST(ShotOutputs, WavOfAProgramWithoutSoundIsLeftAsItIs)
{
    const std::string dir = shot::freshDir(testName());
    std::ofstream(dir + "/old.wav") << "kept";
    for (const char* name : {"/old.wav", "/new.wav"}) {
        const shot::Run r = shot::run(probe, {"--ms", "50", "--wav", dir + name}, "3\n");
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::ifstream old(dir + "/old.wav");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(old)), {}), "kept");
    EXPECT_FALSE(std::filesystem::exists(dir + "/new.wav"));
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir))
        ++files, (void)e;
    EXPECT_EQ(files, 1) << "no temporary file is left";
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

// Waits (at most ten seconds) until the run has created its temporary files
// in dir; whether it did.
bool tempsMade(const std::string& dir)
{
    for (int i = 0; i < 2000; ++i) {
        for (auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string()[0] == '.')
                return true;
        usleep(5000);
    }
    return false;
}

// Sends sig once the run has created its temporary files; *sent says whether
// it got that far.
std::function<void(pid_t)> signalMidRun(const std::string& dir, int sig, std::shared_ptr<bool> sent)
{
    return [dir, sig, sent](pid_t pid) {
        *sent = tempsMade(dir);
        usleep(50000); // well into the run
        kill(pid, sig);
    };
}

void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

// The probe's mode 11 waits, in real time, for the file its SHOTPROBE_GATE
// names: so a row can change things during the run, at a known point.
void gated(shot::Launch& how, const std::string& dir)
{
    how.env = {"SHOTPROBE_GATE=" + dir + "/../gate-" + std::filesystem::path(dir).filename().string()};
}

void openGate(const std::string& dir)
{
    writeFile(dir + "/../gate-" + std::filesystem::path(dir).filename().string(), "");
}

// One run of the probe and what it must do: its exit status or signal, a
// message, and exactly which files in its directory it may change.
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
    std::shared_ptr<bool> reached = {}; // set by the launch when the run got as far as it should
};

// Runs each row in a fresh directory of its own, and checks it.
void runRows(const std::vector<Row>& rows)
{
    const std::string base = shot::freshDir(testName());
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
        if (row.launch)
            row.launch(how, dir);
        auto before = snapshot(dir);

        shot::Run r = shot::run(exe, args, how);

        SCOPED_TRACE(row.what);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_EQ(r.signal, row.signal) << r.err;
        if (row.reached) {
            EXPECT_TRUE(*row.reached) << "the run did not get as far as the row needs";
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

TEST(ShotBadInput, Options)
{
    runRows({
        {"a program that returns at once", 0, {}, 0, "shotprobe: no window, 0 frames in 0 ms \\(program returned\\)", {}},
        {"a picture ended by the time limit", 2, {"--png", "@/ok.png"}, 0, "10000 ms \\(time limit\\)", {"ok.png"}},
        {"an unknown option", 2, {"--pgn", "@/x.png"}, 2, "unknown option '--pgn'", {}},
        {"a missing value", 2, {"--ms"}, 2, "--ms needs a value", {}},
        {"an empty value", 2, {"--png="}, 2, "--png needs a value", {}},
        {"a bad number", 2, {"--ms", "ten"}, 2, "--ms needs a number.*'ten'", {}},
        {"a negative frame count", 2, {"--frames", "-1"}, 2, "--frames needs a number", {}},
        {"a seed beyond 32 bits", 2, {"--seed", "4294967296"}, 2, "--seed needs a 32-bit number", {}},
        {"control bytes in an option, escaped", 2, {"--\x1b]0;owned\x07", "--ms", "5\x9b"}, 2,
         "^shotprobe: unknown option '--\\\\x1B\\]0;owned\\\\x07' \\(try --help\\)\n$", {}},
        {"C1 controls and bytes that are not UTF-8, escaped; other characters kept", 2,
         {"--\xc2\x9b\xc3\xa9\xe2\x94\x80\xff\xc3"}, 2,
         "^shotprobe: unknown option '--\\\\xC2\\\\x9B\xc3\xa9\xe2\x94\x80\\\\xFF\\\\xC3' \\(try --help\\)\n$", {}},
    });
}

TEST(ShotBadInput, OutputFiles)
{
    const bool root = geteuid() == 0;
    const std::string name251(251, 'n'), name244(244, 'm');
    auto reached = std::make_shared<bool>(false), written = std::make_shared<bool>(false);
    runRows({
        {"a directory that does not exist", 2, {"--png", "@/none/x.png"}, 1,
         "cannot write .*/none/x.png: No such file or directory", {}},
        {"a directory in place of a file", 2, {"--gif", "@/sub"}, 1, "cannot write .*/sub: it is a directory", {},
         [](const std::string& d) { std::filesystem::create_directory(d + "/sub"); }},
        {"no window to write", 0, {"--gif", "@/nothing.gif", "--png", "@/nothing.png"}, 1,
         "cannot write .*/nothing.png: the program opened no window", {}},
        {"no window to hear, though the program plays", 14, {"--wav", "@/nothing.wav"}, 1,
         "^shotprobe: cannot write .*/nothing.wav: the program opened no window, so there is nothing to write\n"
         "shotprobe: no window", {}},
        {"no window to hear, and no sound", 0, {"--wav", "@/nothing.wav"}, 1,
         "cannot write .*/nothing.wav: the program opened no window", {}},
        {"a window too wide for a GIF", 6, {"--gif", "@/wide.gif", "--png", "@/wide.png"}, 1,
         "cannot write .*/wide.gif: the picture is too large for a GIF \\(at most 65535 pixels a side\\)", {}, {}, {},
         [](shot::Launch& how, const std::string&) { how.input = "6\n65536 1\n"; }},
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
         [](const std::string& d) {
             writeFile(d + "/e.png", "old");
             std::filesystem::create_symlink("e.png", d + "/l.png");
         }},
        {"one file and a hard link to it", 2, {"--gif", "@/e.gif", "--raw", "@/h.raw"}, 2, "same file", {},
         [](const std::string& d) {
             writeFile(d + "/e.gif", "old");
             std::filesystem::create_hard_link(d + "/e.gif", d + "/h.raw");
         }},
        {"a file replaced keeps its permissions", 2, {"--png", "@/keep.png"}, 0, "time limit", {"keep.png"},
         [](const std::string& d) { writeFile(d + "/keep.png", "old", 0600); },
         [](const std::string& d, const shot::Run&) {
             EXPECT_EQ(std::filesystem::status(d + "/keep.png").permissions(), std::filesystem::perms(0600));
             EXPECT_EQ(probePng(d + "/keep.png"), "");
         }},
        {"a link: the file it leads to is replaced", 2, {"--png", "@/l.png"}, 0, "time limit", {"sub/t.png"},
         [](const std::string& d) {
             std::filesystem::create_directory(d + "/sub");
             writeFile(d + "/sub/t.png", "old");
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
        {"a program named with control bytes, escaped in the summary", 2, {"--ms", "10"}, 0,
         "^shot\\\\x1B\\[2Jprobe: window \"shot\\\\x1B\\[2Jprobe\" 160x100", {}, {}, {}, {}, 0, "shot\x1b[2Jprobe"},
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
        // Every output is put in place, or none: a check before any of them
        // finds a target that is no longer a file...
        {"a target made a directory during the run", 11, {"--png", "@/a.png", "--gif", "@/b.gif"}, 1,
         "cannot write .*/b.gif: it was made something other than a file during the run", {"b.gif"},
         [](const std::string& d) {
             writeFile(d + "/a.png", "old");
             writeFile(d + "/b.gif", "old");
         },
         [](const std::string& d, const shot::Run&) {
             EXPECT_EQ(slurp(d + "/a.png"), "old");
             EXPECT_TRUE(std::filesystem::is_directory(d + "/b.gif"));
         },
         [reached](shot::Launch& how, const std::string& d) {
             gated(how, d);
             how.during = [d, reached](pid_t) {
                 *reached = tempsMade(d);
                 std::filesystem::remove(d + "/b.gif");
                 std::filesystem::create_directory(d + "/b.gif");
                 openGate(d);
             };
         },
         0, nullptr, reached},
        // ... while a file that another run wrote meanwhile is replaced all
        // the same: the last run to end wins.
        {"a target written by another run meanwhile", 11, {"--png", "@/a.png"}, 0, "program returned", {"a.png"},
         {},
         [](const std::string& d, const shot::Run&) { EXPECT_EQ(probePng(d + "/a.png"), ""); },
         [written](shot::Launch& how, const std::string& d) {
             gated(how, d);
             how.during = [d, written](pid_t) {
                 *written = tempsMade(d);
                 writeFile(d + "/a.png", "another run's");
                 openGate(d);
             };
         },
         0, nullptr, written},
    });
}

// ... and when the second of two replacements fails as it is put in place
// (its file made immutable during the run), the first is put back.
TEST(ShotBadInput, OutputFilesAllOrNone)
{
    auto reached = std::make_shared<bool>(false);
    auto immutable = [](const std::string& path, bool on) {
        int fd = open(path.c_str(), O_RDONLY);
        int flags = 0;
        bool ok = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                  (flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
        if (fd >= 0)
            close(fd);
        return ok;
    };
    {
        const std::string dir = shot::freshDir(testName() + "-probe");
        writeFile(dir + "/f", "");
        bool can = immutable(dir + "/f", true);
        immutable(dir + "/f", false);
        if (!can)
            GTEST_SKIP() << "cannot make a file immutable here (needs root and a file system that has the flag)";
    }
    runRows({
        {"the second replacement fails: the first is put back", 11, {"--png", "@/a.png", "--gif", "@/b.gif"}, 1,
         "cannot write .*/b.gif: Operation not permitted", {},
         [](const std::string& d) {
             writeFile(d + "/a.png", "old a");
             writeFile(d + "/b.gif", "old b");
         },
         [immutable](const std::string& d, const shot::Run&) {
             immutable(d + "/b.gif", false);
             EXPECT_EQ(slurp(d + "/a.png"), "old a");
             EXPECT_EQ(slurp(d + "/b.gif"), "old b");
         },
         [reached, immutable](shot::Launch& how, const std::string& d) {
             gated(how, d);
             how.during = [d, reached, immutable](pid_t) {
                 *reached = tempsMade(d) && immutable(d + "/b.gif", true);
                 openGate(d);
             };
         },
         0, nullptr, reached},
    });
}

// Devices as outputs, in a namespace and /dev of the test's own: a driver
// that replaced a device with its file would replace only that /dev's node.
TEST(ShotBadInput, Devices)
{
    VEXA_OWN_NAMESPACE();
    auto fifoReader = std::make_shared<int>(-1);
    auto late = std::make_shared<std::string>();
    auto reached = std::make_shared<bool>(false);
    runRows({
        {"/dev/null", 2, {"--png", "/dev/null", "--raw", "/dev/null"}, 2, "same file", {}},
        {"/dev/null as an output", 2, {"--png", "/dev/null"}, 0, "time limit", {}, {},
         [](const std::string&, const shot::Run&) { EXPECT_TRUE(charDevice("/dev/null")); }},
        {"/dev/full", 2, {"--gif", "/dev/full"}, 1, "cannot write /dev/full: No space left on device", {}, {},
         [](const std::string&, const shot::Run&) { EXPECT_TRUE(charDevice("/dev/full")); }},
        {"a failed output keeps the others from appearing", 2, {"--png", "@/ok.png", "--gif", "/dev/full"}, 1,
         "No space left on device", {}},
        {"a help that cannot be written", 2, {"--help"}, 1, "cannot write the help: No space left on device", {}, {},
         {},
         [](shot::Launch& how, const std::string&) {
             how.prefix = {"sh", "-c", "exec \"$0\" \"$@\" >/dev/full"};
         }},
        {"/dev/stdout", 2, {"--png", "/dev/stdout"}, 0, "time limit", {}, {},
         [](const std::string& d, const shot::Run& r) {
             writeFile(d + "/../stdout.png", r.out);
             EXPECT_EQ(probePng(d + "/../stdout.png"), "");
         }},
        {"a FIFO", 2, {"--png", "@/fifo"}, 0, "time limit", {"fifo"},
         [fifoReader](const std::string& d) {
             mkfifo((d + "/fifo").c_str(), 0644);
             *fifoReader = open((d + "/fifo").c_str(), O_RDONLY | O_NONBLOCK);
         },
         [fifoReader](const std::string& d, const shot::Run&) {
             std::string got;
             char b[4096];
             for (ssize_t n; (n = read(*fifoReader, b, sizeof b)) > 0;)
                 got.append(b, std::size_t(n));
             close(*fifoReader);
             writeFile(d + "/../fifo.png", got);
             EXPECT_EQ(probePng(d + "/../fifo.png"), "");
             struct stat st;
             EXPECT_TRUE(lstat((d + "/fifo").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
         }},
        // The program runs first; then the driver says that it waits for a
        // reader, and writes when one comes.
        {"a FIFO with no reader yet", 2, {"--png", "@/fifo", "--ms", "50"}, 0,
         "shotprobe: waiting for a process to read .*/fifo\nshotprobe: window \"shotprobe\" 160x100, .* in 50 ms",
         {"fifo"},
         [](const std::string& d) { mkfifo((d + "/fifo").c_str(), 0644); },
         [late](const std::string& d, const shot::Run&) {
             writeFile(d + "/../late.png", *late);
             EXPECT_EQ(probePng(d + "/../late.png"), "");
         },
         [late, reached](shot::Launch& how, const std::string& d) {
             how.during = [d, late, reached](pid_t) {
                 for (int i = 0; i < 2000 && !*reached; ++i, usleep(5000))
                     *reached = shot::errorsSoFar().find("waiting for a process to read") != std::string::npos;
                 // Not blocking, so that a driver that never writes cannot
                 // hang the test: until the writer has come and gone (ten
                 // seconds at most), no data and no writer are the same.
                 int fd = open((d + "/fifo").c_str(), O_RDONLY | O_NONBLOCK);
                 char b[4096];
                 for (int i = 0; fd >= 0 && i < 2000; ++i) {
                     ssize_t n = read(fd, b, sizeof b);
                     if (n > 0)
                         late->append(b, std::size_t(n));
                     else if (n == 0 && !late->empty())
                         break;
                     else
                         usleep(5000);
                 }
                 if (fd >= 0)
                     close(fd);
             };
         },
         0, nullptr, reached},
    });
}

TEST(ShotBadInput, Descriptors)
{
    runRows({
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
    });
}

// Runs the program under a limit on its memory: its address space, in KiB;
// with the sanitizers, whose shadow memory no such limit allows, the largest
// allocation, in MiB.
void memoryLimit(shot::Launch& how, [[maybe_unused]] int kib, [[maybe_unused]] int sanitizedMib)
{
#if defined(__SANITIZE_ADDRESS__)
    how.env = {"ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=" + std::to_string(sanitizedMib)};
#else
    how.prefix = {"sh", "-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\""};
#endif
}

TEST(ShotBadInput, Memory)
{
    runRows({
        // Only the library's own failures end a run with status 1.
        {"the program's own failed allocation, then a wait for ever with no window", 13, {}, 0,
         "shotprobe: no window, 0 frames in 0 ms \\(program ended\\)\n$", {}, {},
         [](const std::string&, const shot::Run& r) { EXPECT_EQ(r.out, "own malloc failed with ENOMEM\n"); },
         [](shot::Launch& how, const std::string&) { how.env = {"ASAN_OPTIONS=allocator_may_return_null=1"}; }},
        {"a 16384x16384 window without the memory for it", 6, {"--png", "@/big.png"}, 1,
         "out of memory for the window[^]*\\(out of memory for the window\\)", {}, {}, {},
         [](shot::Launch& how, const std::string&) {
             memoryLimit(how, 800000, 512);
             how.input = "6\n16384 16384\n";
         }},
#if !defined(__SANITIZE_ADDRESS__) // whose operator new ends the process when it fails
        // The script needs some 100 MB; the program itself under 10.
        {"an input script without the memory for it", 2, {"--input", "@/big.txt", "--png", "@/a.png"}, 1,
         "^shotprobe: out of memory for the input script .*/big.txt\n$", {},
         [](const std::string& d) {
             std::string s;
             for (int i = 0; i < 1500000; ++i)
                 s += "0 up a\n";
             writeFile(d + "/big.txt", s);
         },
         {}, [](shot::Launch& how, const std::string&) { memoryLimit(how, 40000, 16); }},
#endif
    });
}

// Signals and crashes: the temporary files go, the old file stays, and the
// process ends as the signal ends it.
TEST(ShotBadInput, Signals)
{
    std::vector<Row> rows;
    std::deque<std::string> names;
    auto old = [](const std::string& d) { writeFile(d + "/a.png", "old"); };
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGRTMIN + 3}) {
        auto sent = std::make_shared<bool>(false);
        names.push_back(strsignal(sig));
        rows.push_back({names.back().c_str(), 3, {"--ms", "100000000", "--png", "@/a.png", "--gif", "@/a.gif"}, -1, "", {},
                        old, {},
                        [sent, sig](shot::Launch& how, const std::string& d) { how.during = signalMidRun(d, sig, sent); },
                        sig, nullptr, sent});
    }
    // The program's own crashes, and its own exit(). With the sanitizers a
    // fault is theirs to report: the process then exits 1.
#if defined(__SANITIZE_ADDRESS__)
    const bool sanitized = true;
#else
    const bool sanitized = false;
#endif
    const struct {
        const char* what;
        int kind, sig;
        bool reported; // by the sanitizers, when built with them
    } crashes[] = {
        {"a segmentation fault in vxMain", 1, SIGSEGV, true},
        {"abort() in vxMain", 2, SIGABRT, false},
        {"a bus error in vxMain", 3, SIGBUS, true},
#if defined(__x86_64__) || defined(__i386__)
        {"an illegal instruction in vxMain", 4, SIGILL, false},
#else
        {"the compiler's trap in vxMain", 4, SIGTRAP, false}, // a breakpoint, where x86 has ud2
#endif
        {"SIGFPE raised in vxMain", 5, SIGFPE, true},
        {"a stack overflow in vxMain", 6, SIGSEGV, true},
    };
    for (const auto& c : crashes) {
        const bool byReport = sanitized && c.reported;
        const int kind = c.kind;
        rows.push_back({c.what, 9, {"--png", "@/a.png", "--gif", "@/a.gif"}, byReport ? 1 : -1, "", {}, old, {},
                        [kind](shot::Launch& how, const std::string&) {
                            how.input = "9\n" + std::to_string(kind) + "\n";
                        },
                        byReport ? 0 : c.sig});
    }
    rows.push_back({"exit(3) in vxMain", 10, {"--png", "@/a.png", "--gif", "@/a.gif"}, 3, "", {}, old});
    rows.push_back({"a child of the program that ends by exit()", 12, {"--png", "@/a.png"}, 0, "program returned",
                    {"a.png"}, old});
    runRows(rows);
}

// The input script, as a file: what cannot be read is said with the file,
// the line where there is one, and the cause, in bounded memory.
TEST(ShotBadInput, InputScript)
{
    const std::string big(17 << 20, '#');
    runRows({
        {"a directory", 2, {"--input", "@", "--png", "@/a.png"}, 2,
         "cannot read the input script .*: it is a directory", {}},
        {"a device with no end", 2, {"--input", "/dev/zero", "--png", "@/a.png"}, 2,
         "^shotprobe: /dev/zero:1: the line is longer than the 65536 bytes a line may have\n$", {}, {}, {},
         [](shot::Launch& how, const std::string&) { memoryLimit(how, 100000, 64); }},
        {"a line over the limit", 2, {"--input", "@/s.txt"}, 2, "s.txt:2: the line is longer than the 65536 bytes", {},
         [](const std::string& d) { writeFile(d + "/s.txt", "0 key a\n0 type " + std::string(70000, 'x') + "\n"); }},
        {"a file over the limit", 2, {"--input", "@/s.txt"}, 2,
         "cannot read the input script .*/s.txt: it is longer than the 16 MiB a script may have", {},
         [big](const std::string& d) { writeFile(d + "/s.txt", big); }},
        {"a FIFO over the limit", 2, {"--input", "/dev/stdin"}, 2,
         "cannot read the input script /dev/stdin: it is longer than the 16 MiB", {}, {}, {},
         [](shot::Launch& how, const std::string&) {
             how.prefix = {"sh", "-c", "head -c 17000000 /dev/zero | tr '\\0' '\\n' | exec \"$0\" \"$@\""};
         }},
        {"a NUL byte inside a number", 2, {"--input", "@/s.txt"}, 2, "s.txt:1: '1\\\\x009' is not a time in ms", {},
         [](const std::string& d) { writeFile(d + "/s.txt", std::string("1") + '\0' + "9 key a\n"); }},
        {"control bytes in a bad token, escaped", 2, {"--input", "@/s.txt"}, 2,
         "s.txt:1: unknown command '\\\\x1B\\[2Jjump\\\\x07'", {},
         [](const std::string& d) { writeFile(d + "/s.txt", "10 \x1b[2Jjump\x07\n"); },
         [](const std::string&, const shot::Run& r) { EXPECT_EQ(r.err.find('\x1b'), std::string::npos); }},
    });
}

// A full disk, on a small tmpfs mounted in a namespace of the test's own:
// the output does not appear and the message names the cause.
TEST(ShotBadInput, FullDiskLeavesNothing)
{
    VEXA_OWN_NAMESPACE({.scratchBytes = 64 << 10});
    const std::string dir = sandbox::scratchDir();
    shot::Run r = shot::run(probe, {"--raw", dir + "/a.raw", "--png", dir + "/a.png"}, "3\n");
    auto left = snapshot(dir);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot write " + dir + "/a.raw: No space left on device"), std::string::npos) << r.err;
    EXPECT_TRUE(left.empty()) << left.begin()->first;
}

// A check run of the probe (--expect...) in dir, where it writes its
// pictures of differences.
shot::Run checkRun(const std::string& dir, int mode, std::vector<std::string> args)
{
    shot::Launch how;
    how.input = std::to_string(mode) + "\n";
    how.prefix = {"env", "-C", dir};
    return shot::run(probe, args, how);
}

TEST(ShotExpect, PictureAndFramesAgreeOrSayHowTheyDiffer)
{
    // The animation's run of 200 ms against its own outputs, and against
    // those of a run of 230 ms: one frame more, a last picture of another
    // colour and the last common frame shown longer.
    const std::string dir = shot::freshDir(testName());
    for (const char* ms : {"200", "230"}) {
        shot::Run r = shot::run(probe, {"--ms", ms, "--png", dir + "/" + ms + ".png", "--gif", dir + "/" + ms + ".gif"},
                                "3\n");
        ASSERT_EQ(r.status, 0) << r.err;
    }
    shot::Run same = checkRun(dir, 3, {"--ms", "200", "--expect", "200.png", "--expect-gif", "200.gif"});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_NE(same.err.find("as expected: 200.png, 200.gif"), std::string::npos) << same.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/shotprobe-diff.png"));

    shot::Run other = checkRun(dir, 3, {"--ms", "200", "--expect", "230.png", "--expect-gif=230.gif"});
    EXPECT_EQ(other.status, 1) << other.err;
    Image got, want, diff;
    ASSERT_EQ(shot::readPng(dir + "/200.png", got), "");
    ASSERT_EQ(shot::readPng(dir + "/230.png", want), "");
    ASSERT_EQ(shot::readPng(dir + "/shotprobe-diff.png", diff), "") << other.err;
    // Every pixel changed colour: all of them differ, each red in the picture.
    ASSERT_EQ(got.px.size(), 160u * 100u);
    ASSERT_NE(got.at(0, 0), want.at(0, 0));
    const std::string first = "the last picture differs from 230.png: 16000 pixels of 16000, the first at (0, 0): " +
                              std::string(16, ' ');
    char colours[64];
    std::snprintf(colours, sizeof colours, "0x%06X, expected 0x%06X", got.at(0, 0), want.at(0, 0));
    EXPECT_NE(other.err.find(first.substr(0, first.size() - 16) + colours), std::string::npos) << other.err;
    EXPECT_EQ(shot::firstDifference(diff, Image{160, 100, std::vector<std::uint32_t>(16000, 0xFF0000)}), "");

    Recording g200, g230;
    ASSERT_EQ(shot::readGif(dir + "/200.gif", g200), "");
    ASSERT_EQ(shot::readGif(dir + "/230.gif", g230), "");
    ASSERT_EQ(g230.frames.size(), g200.frames.size() + 1);
    const std::size_t last = g200.frames.size() - 1;
    ASSERT_NE(g200.frames[last].time, g230.frames[last].time);
    for (const std::string& line :
         {"the frames differ from 230.gif in number: " + std::to_string(g200.frames.size()) + " frames, expected " +
              std::to_string(g230.frames.size()),
          "the frames differ from 230.gif in time: frame " + std::to_string(last + 1) + " (at " +
              std::to_string(30 * last) + " ms) is shown " + std::to_string(g200.frames[last].time) +
              " ms, expected " + std::to_string(g230.frames[last].time) + " ms"})
        EXPECT_NE(other.err.find(line), std::string::npos) << line << "\n" << other.err;
    EXPECT_EQ(other.err.find("in pixels"), std::string::npos) << "the common frames are the same: " << other.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/shotprobe-frame-diff.png"));
}

TEST(ShotExpect, DiffPictureDimsWhatAgrees)
{
    // chatty's second frame (its green square) against its last picture
    // (the green square and a red one apart from it): the red square
    // differs, the green one agrees.
    const std::string dir = shot::freshDir(testName());
    ASSERT_EQ(shot::run(probe, {"--frames", "2", "--png", dir + "/green.png"}, "5\n").status, 0);
    ASSERT_EQ(shot::run(probe, {"--png", dir + "/both.png"}, "5\n").status, 0);
    shot::Run r = checkRun(dir, 5, {"--frames", "2", "--expect", "both.png"});
    EXPECT_EQ(r.status, 1) << r.err;
    Image got, want, diff;
    ASSERT_EQ(shot::readPng(dir + "/green.png", got), "");
    ASSERT_EQ(shot::readPng(dir + "/both.png", want), "");
    ASSERT_EQ(shot::readPng(dir + "/shotprobe-diff.png", diff), "") << r.err;
    ASSERT_EQ(got.at(20, 20), 0x00FF00u);
    Image expected = got;
    long long differing = 0;
    for (std::size_t i = 0; i < expected.px.size(); ++i)
        expected.px[i] = got.px[i] == want.px[i] ? (got.px[i] >> 2) & 0x3F3F3F : (++differing, 0xFF0000);
    EXPECT_EQ(differing, 40 * 40);
    EXPECT_EQ(diff.at(20, 20), 0x003F00u) << "the green square, agreeing, at a quarter";
    EXPECT_EQ(shot::firstDifference(diff, expected), "");
    EXPECT_NE(r.err.find("1600 pixels of 16000, the first at (60, 30): 0x000000, expected 0xFF0000"),
              std::string::npos)
        << r.err;
}

TEST(ShotExpect, StandardOutputIsComparedAndStillPutOut)
{
    const std::string dir = shot::freshDir(testName());
    const std::string note = "a note on standard output\n";
    struct Case {
        std::string expected, status, line;
    } cases[] = {
        {note, "0", "as expected: out.txt"},
        {"a note on standard outpuT\n", "1",
         "standard output differs from out.txt at line 1: \"a note on standard output\", expected \"a note on "
         "standard outpuT\""},
        {note + "and more\n", "1",
         "standard output differs from out.txt at line 2: the end of the output, expected \"and more\""},
        {"", "1", "standard output differs from out.txt at line 1: \"a note on standard output\", expected the end"},
    };
    for (const Case& c : cases) {
        std::ofstream(dir + "/out.txt", std::ios::binary) << c.expected;
        shot::Run r = checkRun(dir, 5, {"--expect-out", "out.txt"});
        EXPECT_EQ(std::to_string(r.status), c.status) << r.err;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        EXPECT_EQ(r.out, note) << "the output still reaches standard output";
    }
}

TEST(ShotExpect, BadExpectedFiles)
{
    const std::string dir = shot::freshDir(testName());
    std::ofstream(dir + "/text.png") << "not a picture";
    shot::Run missing = checkRun(dir, 3, {"--ms", "50", "--expect", "none.png", "--expect-out", "none.txt"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot read the expected picture none.png"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("cannot read the expected output none.txt: No such file"), std::string::npos)
        << missing.err;
    shot::Run text = checkRun(dir, 3, {"--ms", "50", "--expect-gif", "text.png"});
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.err.find("cannot read the expected frames text.png"), std::string::npos) << text.err;
    // An output that would replace the file a check reads is refused.
    shot::Run self = checkRun(dir, 3, {"--ms", "50", "--png", "text.png", "--expect", "text.png"});
    EXPECT_EQ(self.status, 2);
    EXPECT_NE(self.err.find("that a check reads"), std::string::npos) << self.err;
    EXPECT_EQ(slurp(dir + "/text.png"), "not a picture");
}

// What the window calls' probe draws and saves: (x, y) is rgb(x, y, x * y & 255).
Image callsPicture()
{
    Image p{200, 100, {}};
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            p.px.push_back(std::uint32_t(x << 16 | y << 8 | ((x * y) & 255)));
    return p;
}

// The window calls on the headless driver: the summary line shows the
// title the probe reports in (callsprobe.cpp), and a title given back ("")
// is the program's name again.
TEST(ShotCalls, TitleAndSizeAsTheProgramAsks)
{
    const std::string dir = shot::freshDir(testName());
    shot::Launch how;
    how.env = {"CALLS_PNG=" + dir + "/calls.png"};
    shot::Run r = shot::run(CALLS_PROBE_SHOT, {"--ms", "2000"}, how);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("window \"calls 0x0 200x100 same 1\" 200x100"), std::string::npos) << r.err;
    Image saved;
    ASSERT_EQ(shot::readPng(dir + "/calls.png", saved), "");
    EXPECT_EQ(shot::firstDifference(saved, callsPicture()), "");
    shot::Run early = shot::run(CALLS_PROBE_SHOT, {"--ms", "1000"});
    EXPECT_NE(early.err.find("window \"calls: opening\" 200x100"), std::string::npos) << early.err;
    // A file that cannot be written: 0, and one line that says why.
    how.env = {"CALLS_PNG=" + dir + "/no/such/dir/calls.png"};
    shot::Run failed = shot::run(CALLS_PROBE_SHOT, {"--ms", "2000"}, how);
    EXPECT_NE(failed.err.find("window \"calls 0x0 200x100 same 0\""), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("savePng: " + dir + "/no/such/dir/calls.png: "), std::string::npos) << failed.err;
}

// The options as three places name them: the driver's own table, the lines
// of --help that start with an option, and the rows of the options table of
// docs/headless.md. All three must agree.
TEST(ShotExit, HelpAndDocDescribeEveryOption)
{
    shot::Run r = shot::run(probe, {"--help"}, "3\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "") << "--help runs no program";
    std::set<std::string> table, help, doc;
    for (const ShotOptionName& o : shotOptions)
        table.insert(o.name);
    // The names before the description: "  -h, --help   show ...", "| `--ms N` | ...".
    const std::regex helpName("-{1,2}[a-z]+(-[a-z]+)*"), docName("`(-{1,2}[a-z]+(-[a-z]+)*)");
    auto names = [](const std::string& s, std::size_t n, const std::regex& re, int group, std::set<std::string>& to) {
        for (std::sregex_iterator m(s.cbegin(), s.cbegin() + long(std::min(n, s.size())), re), end; m != end; ++m)
            to.insert((*m)[group].str());
    };
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("  -", 0) == 0)
            names(line, line.find("  ", 2), helpName, 0, help);
    std::ifstream f(HEADLESS_DOC);
    ASSERT_TRUE(f) << HEADLESS_DOC;
    bool inOptions = false;
    for (std::string line; std::getline(f, line);) {
        if (line.rfind("## ", 0) == 0)
            inOptions = line == "## Options";
        if (inOptions && line.rfind("| `-", 0) == 0)
            names(line, line.find(" |", 2), docName, 1, doc);
    }
    EXPECT_EQ(help, table) << "the options of --help and of the driver's table";
    EXPECT_EQ(doc, table) << "the options of docs/headless.md and of the driver's table";
    EXPECT_EQ(table.size(), std::size(shotOptions)) << "an option named twice in the table";
}

} // namespace

namespace {

// A picture shown for longer than a GIF frame's delay holds (655.35 s) is
// split over repeats of it, so that the animation keeps its time: the
// prompt's last picture, held by wait(-1) until the end of a run of
// 1,000,000 virtual ms.
TEST(ShotOutputs, GifKeepsTheTimeOfAFrameShownLongerThanADelayHolds)
{
    std::string dir = shot::freshDir(testName());
    shot::Run r = shot::run(probe, {"--ms", "1000000", "--gif", dir + "/long.gif", "--raw", dir + "/long.raw"},
                            "2 255\n");
    ASSERT_EQ(r.status, 0) << r.err;
    Recording raw, gif;
    ASSERT_EQ(shot::readRaw(dir + "/long.raw", raw), "");
    ASSERT_EQ(shot::readGif(dir + "/long.gif", gif), "");
    ASSERT_GE(raw.frames.size(), 2u);
    const shot::Frame& last = raw.frames.back();
    std::uint64_t total = 0;
    std::size_t atLast = 0; // GIF frames from the one the last raw frame starts
    for (const shot::Frame& f : gif.frames) {
        EXPECT_LE(f.time, 655350u);
        if (atLast || shot::firstDifference(f.image, last.image).empty()) {
            EXPECT_EQ(shot::firstDifference(f.image, last.image), "") << "a repeat shows the same picture";
            ++atLast;
        }
        total += f.time;
    }
    EXPECT_EQ(atLast, 2u) << "the last picture in one frame of the longest delay and one of the rest";
    EXPECT_EQ(total, raw.endMs - raw.frames.front().time) << "the GIF lasts as long as the run showed its frames";
    EXPECT_EQ(gif.frames.back().time, raw.endMs - last.time - 655350);
}

} // namespace
