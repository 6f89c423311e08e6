// The AppKit driver, built on GNUstep, against a real X server: each test
// starts its own Xvfb and runs programs built on the driver (NAME-appkit:
// the demos, the input probe, the X11 tests' probe) each in a PID and mount
// namespace of its own (inSandbox), so that the helper daemon GNUstep starts
// (gdnc) ends with it and what GNUstep keeps in /tmp is its own, with HOME
// and TMPDIR in the test's scratch directory, where GNUstep keeps its
// defaults. The windows are looked at from
// outside through screenshots, played with xdotool and closed as a window
// manager does (WM_DELETE_WINDOW), and compared pixel for pixel with what the
// headless driver records for the same program and the same input.
//
// gtest before Xlib, whose macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include "inputsteps.h"
#include "macos_programs.h"
#include "shot.h"
#include "soundfile.h"
#include "xharness.h"

#include <X11/keysym.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double startSeconds = 60; // a program's window, on a loaded machine
constexpr double paintSeconds = 30; // a picture to appear
constexpr double endSeconds = 30;   // a program to end

constexpr std::uint32_t grey = 0xC0C0C0; // the drawing area beyond the image

// What GNUstep itself says, which is neither the driver's nor the
// program's: the line it prints without a window manager (it cannot learn
// the size of a frame that nobody draws), and the X11 probe's complaint about
// the shared memory segments that GNUstep's X backend keeps for its windows
// until the process ends.
std::string ownErrors(const std::string& err)
{
    std::istringstream in(err);
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.find("Failed to determine offsets for style") == std::string::npos &&
            line.find("a shared memory segment is still attached:") == std::string::npos)
            out += line + "\n";
    return out;
}

std::string baseName(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

// The test's name, for its scratch directory and its screenshots.
std::string testName()
{
    const auto* i = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string n = std::string(i->test_suite_name()) + "." + i->name();
    for (char& c : n)
        if (c == '/')
            c = '_';
    return n;
}

// The command that runs a program in a PID namespace of its own, with its
// own /proc (GNUstep reads its arguments there) and a /tmp of its own, a
// tmpfs that ends with it: GNUstep keeps its message ports in /tmp whatever
// TMPDIR says, named by the process number, which is 1 in every namespace.
// The X server is still reached through its abstract socket.
std::vector<std::string> inSandbox(const std::string& exe)
{
    return {"unshare", "--pid", "--fork", "--kill-child", "--mount-proc", "sh", "-c",
            "mount -t tmpfs -o size=64m tmpfs /tmp && exec \"$0\"", exe};
}

// Why no program can be run in such a namespace here, or "": where the
// root is no mount point (a chroot), unshare cannot make the new mount
// table private, and then nothing of GNUstep's may run.
std::string sandboxWhyNot()
{
    static const std::string why = [] {
        xh::Proc p;
        xh::ProcOptions o;
        std::string w;
        if (!xh::start(p, inSandbox("/bin/true"), o, w))
            return w;
        if (!xh::waitExit(p, endSeconds) || p.code != 0)
            return "cannot run a program in a PID and mount namespace of its own here: " + xh::describe(p);
        return std::string();
    }();
    return why;
}

// The environment of a GNUstep program whose files are to stay in dir:
// HOME and TMPDIR there, and a GNUstep configuration of its own that is the
// system's with the user's folders in dir (GNUstep finds the user's home
// from the password database, not from HOME).
std::vector<std::string> gnustepEnv(const std::string& dir)
{
    std::vector<std::string> env = {"HOME=" + dir, "TMPDIR=" + dir,
                                    "LSAN_OPTIONS=print_suppressions=0:suppressions=" + std::string(lsanSuppressions)};
    std::ifstream system("/etc/GNUstep/GNUstep.conf");
    if (!system)
        return env;
    // Every user folder the system's configuration names relative to the
    // home directory, and the user's own configuration file, moved into dir.
    std::ofstream conf(dir + "/GNUstep.conf");
    for (std::string line; std::getline(system, line);) {
        const std::size_t eq = line.find('=');
        if (line.rfind("GNUSTEP_USER_", 0) == 0 && eq != std::string::npos && line[eq + 1] != '/')
            line = line.substr(0, eq + 1) + dir + "/" + line.substr(eq + 1);
        conf << line << "\n";
    }
    conf << "GNUSTEP_USER_DIR=" << dir << "/GNUstep\n";
    env.push_back("GNUSTEP_CONFIG_FILE=" + dir + "/GNUstep.conf");
    return env;
}

struct Session {
    xh::Server server;
    xh::Proc proc;
    Window win = 0;
    std::string dir; // HOME and TMPDIR of the programs
    ~Session()
    {
        xh::stop(proc);
        xh::stopXvfb(server);
    }
};

void startServer(Session& s)
{
    if (const std::string no = sandboxWhyNot(); !no.empty())
        GTEST_SKIP() << no;
    std::string why;
    ASSERT_TRUE(xh::startXvfb(s.server, why)) << why;
    s.dir = shot::freshDir("macos-" + testName());
    // The programs' sound (the X11 driver's ALSA, under GNUstep) goes to
    // ALSA's null device: a machine without a sound card is not the test.
    std::ofstream(s.dir + "/.asoundrc") << "pcm.!default {\n type null\n}\n";
}

// The program's window: GNUstep's own windows of the same title are a 1x1
// group leader and an unmapped icon, never viewable and larger.
Window waitAppWindow(Display* dpy, const std::string& title, std::string& why)
{
    Window found = 0;
    xh::waitUntil([&] {
        for (const xh::WinInfo& w : xh::listWindows(dpy))
            if ((w.wmName == title || w.netWmName == title) && w.viewable && w.w > 1 && w.h > 1)
                found = w.id;
        return found != 0;
    }, startSeconds);
    if (!found)
        why = "no viewable window titled " + title;
    return found;
}

// Starts a program on the session's server in a PID namespace of its own
// and waits for its window.
void startProgram(Session& s, const std::string& exe, const std::vector<std::string>& env)
{
    xh::ProcOptions o;
    o.env = env;
    o.env.push_back(xh::displayEnv(s.server));
    for (const std::string& e : gnustepEnv(s.dir))
        o.env.push_back(e);
    std::string why;
    ASSERT_TRUE(xh::start(s.proc, inSandbox(exe), o, why)) << why;
    s.win = waitAppWindow(s.server.dpy, baseName(exe), why);
    ASSERT_NE(s.win, 0u) << why << "; the program " << xh::describe(s.proc);
}

// The expected w x h window showing img at zoom z, centred, on bg.
xh::Image zoomed(const xh::Image& img, int w, int h, int z, std::uint32_t bg = grey)
{
    const int ox = std::max(0, (w - img.w * z) / 2), oy = std::max(0, (h - img.h * z) / 2);
    xh::Image e;
    e.w = w;
    e.h = h;
    e.px.resize(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool in = x >= ox && y >= oy && (x - ox) / z < img.w && (y - oy) / z < img.h;
            e.px[std::size_t(y) * std::size_t(w) + std::size_t(x)] = in ? img.at((x - ox) / z, (y - oy) / z) : bg;
        }
    return e;
}

xh::Image toX(const shot::Image& i)
{
    xh::Image o;
    o.w = i.w;
    o.h = i.h;
    o.px = i.px;
    return o;
}

// Waits until the window shows exactly expected, saving the last screenshot
// in the scratch directory when it never does.
void expectPicture(Session& s, const xh::Image& expected, const std::string& what)
{
    xh::Image last;
    std::string why;
    if (!xh::waitPicture(
            s.server.dpy, s.win, [&](const xh::Image& shot) { return xh::compare(expected, shot); }, paintSeconds,
            last, why)) {
        const std::string file = s.dir + "/last.ppm";
        xh::writePpm(last, file);
        ADD_FAILURE() << what << ": " << why << " (screenshot in " << file << "); the program "
                      << xh::describe(s.proc);
    }
}

// Closes the window as a window manager does: the program ends with status
// 0, without running anything after its wait, saying nothing.
void closeAndCheck(Session& s)
{
    xh::sendDelete(s.server.dpy, s.win);
    ASSERT_TRUE(xh::waitExit(s.proc, endSeconds))
        << "the program did not end after WM_DELETE_WINDOW; " << xh::describe(s.proc);
    EXPECT_EQ(s.proc.code, 0) << xh::describe(s.proc);
    EXPECT_EQ(s.proc.out.find("after wait"), std::string::npos) << "the interrupted wait returned: " << s.proc.out;
    EXPECT_EQ(ownErrors(s.proc.err), "") << "the program had something to complain about";
}

// Runs a headless build for ms of virtual time, with more options, and
// reads its frames.
void record(const char* shotExe, int ms, shot::Recording& r, const std::vector<std::string>& options = {})
{
    const std::string file = shot::freshDir("macos-rec-" + testName()) + "/frames.raw";
    std::vector<std::string> args = {"--raw", file, "--ms", std::to_string(ms)};
    args.insert(args.end(), options.begin(), options.end());
    const shot::Run run = shot::run(shotExe, args);
    ASSERT_EQ(run.status, 0) << shotExe << ": " << run.err;
    ASSERT_EQ(shot::readRaw(file, r), "");
    ASSERT_FALSE(r.frames.empty()) << shotExe << " recorded no frame";
}

// A finished picture: nothing changes after the first 100 ms.
bool still(const shot::Recording& r)
{
    return r.frames.back().time <= 100;
}

// The frame a recording shows at virtual time t.
xh::Image frameAt(const shot::Recording& r, int t)
{
    std::size_t i = 0;
    while (i + 1 < r.frames.size() && int(r.frames[i + 1].time) <= t)
        ++i;
    return toX(r.frames[i].image);
}

// ---------------------------------------------------------------------------
// The demos, each against what the headless driver records: the same
// pixels, frame for frame, 1:1 (VEXA_SCALE=1), in a window made larger
// (centred on grey) and closed by the window manager.

struct DemoCase {
    const AppkitDemo* demo;
};

void PrintTo(const DemoCase& c, std::ostream* os)
{
    *os << c.demo->name;
}

std::vector<DemoCase> demoCases()
{
    std::vector<DemoCase> v;
    for (const AppkitDemo* d = appkitDemos; d->name; ++d)
        v.push_back({d});
    return v;
}

class Demo : public ::testing::TestWithParam<DemoCase> {};

// Whether the screenshot shows one of the recorded frames, at zoom 1 centred
// in a window of the screenshot's size; the index, or -1.
int matchFrame(const xh::Image& shot, const shot::Recording& r)
{
    for (std::size_t i = 0; i < r.frames.size(); ++i)
        if (xh::compare(zoomed(toX(r.frames[i].image), shot.w, shot.h, 1), shot).empty())
            return int(i);
    return -1;
}

TEST_P(Demo, showsWhatTheHeadlessDriverRecords)
{
    const AppkitDemo& d = *GetParam().demo;
    constexpr int recordMs = 15000;
    shot::Recording rec;
    ASSERT_NO_FATAL_FAILURE(record(d.shot, recordMs, rec));

    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s));
    if (::testing::Test::IsSkipped())
        return; // no namespace for the programs here: said by startServer
    const double started = xh::now();
    ASSERT_NO_FATAL_FAILURE(startProgram(s, d.appkit, {"VEXA_SCALE=1"}));
    std::string why;
    ASSERT_TRUE(xh::waitSize(s.server.dpy, s.win, rec.w, rec.h, 5, why)) << why;
    if (still(rec)) {
        const xh::Image last = toX(rec.frames.back().image);
        expectPicture(s, last, "the finished picture");
        xh::resize(s.server.dpy, s.win, rec.w + 40, rec.h + 24);
        expectPicture(s, zoomed(last, rec.w + 40, rec.h + 24, 1), "after enlarging the window");
    } else {
        // Its clock never runs ahead of real time, so within the recorded
        // span the window can only show recorded frames: one, then a later one.
        xh::Image first;
        for (int step = 0; step < 2; ++step) {
            xh::Image shot;
            ASSERT_TRUE(xh::waitPicture(
                s.server.dpy, s.win,
                [&](const xh::Image& img) -> std::string {
                    if (step == 1 && xh::compare(first, img).empty())
                        return "the animation does not move on";
                    return matchFrame(img, rec) >= 0 ? "" : "the window shows none of the recorded frames";
                },
                paintSeconds, shot, why))
                << why;
            ASSERT_LT(xh::now() - started, recordMs / 1000.0 - 1)
                << "too slow to compare: the animation ran past the recorded span";
            first = shot;
        }
        xh::resize(s.server.dpy, s.win, rec.w + 40, rec.h + 24);
        xh::Image shot;
        ASSERT_TRUE(xh::waitPicture(
            s.server.dpy, s.win,
            [&](const xh::Image& img) -> std::string {
                return matchFrame(img, rec) >= 0 ? "" : "the enlarged window shows none of the recorded frames";
            },
            paintSeconds, shot, why))
            << why;
    }
    closeAndCheck(s);
}

std::string demoName(const ::testing::TestParamInfo<DemoCase>& i)
{
    return i.param.demo->name;
}

INSTANTIATE_TEST_SUITE_P(Appkit, Demo, ::testing::ValuesIn(demoCases()), demoName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Demo);

// The finished demos enlarged: VEXA_SCALE=2 and 3, and auto (on the
// harness's 1280x1024 screen with no window manager: the largest zoom
// within three quarters of it), each pixel a crisp square.
TEST(AppkitZoom, finishedDemosEnlargedAsAskedFor)
{
    int tried = 0;
    for (const AppkitDemo* d = appkitDemos; d->name; ++d) {
        shot::Recording rec;
        ASSERT_NO_FATAL_FAILURE(record(d->shot, 1000, rec));
        if (!still(rec))
            continue;
        ++tried;
        const xh::Image last = toX(rec.frames.back().image);
        const int autoZoom = std::max(1, std::min(1280 * 3 / 4 / rec.w, 1024 * 3 / 4 / rec.h));
        for (const auto& [scale, z] : {std::pair<const char*, int>{"2", 2}, {"3", 3}, {"auto", autoZoom}}) {
            SCOPED_TRACE(std::string(d->name) + " VEXA_SCALE=" + scale);
            if (rec.w * z > 1280 || rec.h * z > 1024)
                continue; // larger than the screen: capped, and the cap is the policy's own test
            Session s;
            ASSERT_NO_FATAL_FAILURE(startServer(s));
            if (::testing::Test::IsSkipped())
                return; // no namespace for the programs here: said by startServer
            ASSERT_NO_FATAL_FAILURE(startProgram(s, d->appkit, {std::string("VEXA_SCALE=") + scale}));
            std::string why;
            ASSERT_TRUE(xh::waitSize(s.server.dpy, s.win, rec.w * z, rec.h * z, 5, why)) << why;
            expectPicture(s, zoomed(last, rec.w * z, rec.h * z, z), "enlarged");
            closeAndCheck(s);
        }
    }
    EXPECT_GT(tried, 0) << "no finished demo to enlarge";
}

// ---------------------------------------------------------------------------
// Keys and the mouse: real events from the server's XTest extension
// (xdotool), drawn by the input probe, against the headless run of the same
// events as a script.

// Runs xdotool with the arguments, WIN standing for the window; "" or why not.
std::string xdotool(const Session& s, std::vector<std::string> args)
{
    if (xh::which("xdotool").empty())
        return "xdotool is not installed (tools/test installs it)";
    for (std::string& a : args)
        if (a == "WIN")
            a = std::to_string(s.win);
    args.insert(args.begin(), "xdotool");
    xh::Proc p;
    xh::ProcOptions o;
    o.env = {xh::displayEnv(s.server)};
    std::string why;
    if (!xh::start(p, args, o, why))
        return why;
    const bool ended = xh::waitExit(p, endSeconds);
    xh::stop(p);
    if (!ended || p.code != 0)
        return "xdotool failed: " + xh::describe(p);
    return "";
}

// The steps' xdotool commands for an image shown at zoom z: a position in
// the window is the middle of the image pixel's square (the far corner of
// the screen stays where it is).
std::vector<std::string> atZoom(std::vector<std::string> args, int z)
{
    for (std::size_t i = 0; i + 4 < args.size() + 1; ++i)
        if (args[i] == "mousemove" && i + 4 <= args.size() && args[i + 1] == "--window")
            for (std::size_t k = i + 3; k <= i + 4 && k < args.size(); ++k)
                args[k] = std::to_string(std::stoi(args[k]) * z + z / 2);
    return args;
}

// Plays the steps into a program with the server's auto-repeat off: after
// each step the window shows, at zoom z, what the headless run of the
// steps' script shows before the next step.
void playSteps(const char* appkitExe, const char* shotExe, const std::vector<InputStep>& steps, int z)
{
    const std::string script = shot::freshDir("macos-script-" + testName()) + "/script.txt";
    { std::ofstream(script) << inputScript(steps); }
    shot::Recording rec;
    ASSERT_NO_FATAL_FAILURE(record(shotExe, steps.back().ms + 200, rec, {"--input", script}));

    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s));
    if (::testing::Test::IsSkipped())
        return; // no namespace for the programs here: said by startServer
    std::string why;
    ASSERT_TRUE(xh::addKeysym(s.server.dpy, XK_eacute, XK_Eacute, why)) << why; // typed in the steps
    XWarpPointer(s.server.dpy, 0, DefaultRootWindow(s.server.dpy), 0, 0, 0, 0, 1279, 1023);
    ASSERT_NO_FATAL_FAILURE(startProgram(s, appkitExe, {"VEXA_SCALE=" + std::to_string(z)}));
    XSetInputFocus(s.server.dpy, s.win, RevertToParent, CurrentTime);
    XAutoRepeatOff(s.server.dpy);
    XSync(s.server.dpy, False);
    expectPicture(s, zoomed(frameAt(rec, 90), rec.w * z, rec.h * z, z), "before any event");
    for (const InputStep& st : steps) {
        SCOPED_TRACE(st.what);
        for (const auto& args : st.xdo)
            ASSERT_EQ(xdotool(s, atZoom(args, z)), "");
        expectPicture(s, zoomed(frameAt(rec, st.ms + 90), rec.w * z, rec.h * z, z), st.what);
    }
    closeAndCheck(s);
}

// Typed text in the font's codes, keys above 255, held keys and modifiers,
// clicks of the three buttons where they landed, the wheel, a drag: 1:1 and
// with the image enlarged, where the pointer maps back to image pixels.
TEST(AppkitInput, RealEventsDrawWhatTheHeadlessScriptDraws)
{
    playSteps(appkitInputProbe, shotInputProbe, inputSteps, 1);
}

TEST(AppkitInput, RealEventsAtZoomTwoDrawWhatTheHeadlessScriptDraws)
{
    playSteps(appkitInputProbe, shotInputProbe, inputSteps, 2);
}

TEST(AppkitInput, SketchPlayedForRealDrawsWhatItsScriptDraws)
{
    const AppkitDemo* sketch = nullptr;
    for (const AppkitDemo* d = appkitDemos; d->name; ++d)
        if (std::strcmp(d->name, "sketch") == 0)
            sketch = d;
    ASSERT_NE(sketch, nullptr) << "no sketch demo in this build";
    playSteps(sketch->appkit, sketch->shot, sketchSteps, 1);
}

// ---------------------------------------------------------------------------
// The driver's in-process self-test (VEXA_SELFTEST), as a Mac's CI runs it:
// the same steps posted into the program's own queue, the view read back
// after each, every frame equal to the headless run's picture at the same
// moment; then the program closes its window and ends with status 0.

void selfTest(const char* appkitExe, const char* shotExe, const std::vector<InputStep>& steps, int z)
{
    const std::string dir = shot::freshDir("macos-self-" + testName());
    const std::string script = dir + "/script.txt", raw = dir + "/self.raw";
    { std::ofstream(script) << inputScript(steps); }
    shot::Recording rec;
    ASSERT_NO_FATAL_FAILURE(record(shotExe, steps.back().ms + 200, rec, {"--input", script}));

    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s));
    if (::testing::Test::IsSkipped())
        return; // no namespace for the programs here: said by startServer
    ASSERT_NO_FATAL_FAILURE(startProgram(s, appkitExe,
                                         {"VEXA_SCALE=" + std::to_string(z), "VEXA_SELFTEST=" + script,
                                          "VEXA_SELFTEST_RAW=" + raw}));
    ASSERT_TRUE(xh::waitExit(s.proc, 120)) << "the self-test did not end: " << xh::describe(s.proc);
    EXPECT_EQ(s.proc.code, 0) << xh::describe(s.proc);
    EXPECT_EQ(ownErrors(s.proc.err), "");
    shot::Recording self;
    ASSERT_EQ(shot::readRaw(raw, self), "");
    ASSERT_EQ(self.frames.size(), steps.size() + 1) << "a frame before the events and one after each step";
    EXPECT_EQ(xh::compare(frameAt(rec, 90), toX(self.frames[0].image)), "") << "before any event";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(int(self.frames[i + 1].time), steps[i].ms);
        EXPECT_EQ(xh::compare(frameAt(rec, steps[i].ms + 90), toX(self.frames[i + 1].image)), "") << steps[i].what;
    }
}

TEST(AppkitSelfTest, InputStepsPostedInProcessDrawWhatTheHeadlessScriptDraws)
{
    selfTest(appkitInputProbe, shotInputProbe, inputSteps, 1);
}

TEST(AppkitSelfTest, AtZoomThree)
{
    selfTest(appkitInputProbe, shotInputProbe, inputSteps, 3);
}

TEST(AppkitSelfTest, SketchDrawnInProcess)
{
    for (const AppkitDemo* d = appkitDemos; d->name; ++d)
        if (std::strcmp(d->name, "sketch") == 0)
            return selfTest(d->appkit, d->shot, sketchSteps, 1);
    FAIL() << "no sketch demo in this build";
}

// ---------------------------------------------------------------------------
// Keys and the pointer as the header promises them, read back from the
// probe's input log (PROBE=input, see tests/x11/x11_probe.cpp).

std::vector<std::string> logLines(const std::string& out, std::size_t from)
{
    std::vector<std::string> v;
    std::istringstream in(out.substr(std::min(from, out.size())));
    for (std::string line; std::getline(in, line);)
        v.push_back(line);
    return v;
}

// Whether every line of want comes in lines. Not in order: the probe logs
// the keys that changed within one frame in the order of their codes, and
// how presses fall into frames is the machine's timing.
bool allOf(const std::vector<std::string>& lines, const std::vector<std::string>& want)
{
    for (const std::string& w : want)
        if (std::find(lines.begin(), lines.end(), w) == lines.end())
            return false;
    return true;
}

struct LogCase {
    const char* what;
    std::vector<std::vector<std::string>> xdo; // xdotool argument lists
    std::vector<int> keys;                     // every inkey code, exactly
    std::vector<std::string> lines;            // other log lines that must come
    int wheel;                                 // the wheel steps, summed
};

TEST(AppkitInput, keysAndPointerAsTheHeaderSays)
{
    const LogCase cases[] = {
        {"Ctrl with a letter types 1-26; other Ctrl and any Alt combination nothing",
         {{"key", "ctrl+b", "ctrl+shift+z", "alt+c", "ctrl+Return", "ctrl+1", "alt+Tab", "Return"}},
         {2, 26, 13}, {"down 98", "down 122", "down 99", "down 49", "down 9", "down 13"}, 0},
        {"Shift types the shifted character, the key is named by its letter",
         {{"key", "shift+a", "shift+1", "Return"}}, {'A', '!', 13}, {"down 97", "down 13"}, 0},
        {"the function and editing keys",
         {{"key", "F1", "F5", "F10", "Escape", "BackSpace", "Delete", "Home", "End", "Prior", "Next", "Insert", "Up",
           "Down", "Left", "Right", "Tab", "Return"}},
         {266, 270, 275, 27, 8, 265, 260, 261, 262, 263, 264, 256, 257, 258, 259, 9, 13},
         {"down 266", "down 275", "down 27", "down 8", "down 265"}, 0},
        {"the modifiers, either side, held and released, typing nothing",
         {{"keydown", "Shift_R"}, {"keyup", "Shift_R"}, {"keydown", "Control_L"}, {"keyup", "Control_L"},
          {"keydown", "Alt_L"}, {"keyup", "Alt_L"}, {"key", "Return"}},
         {13}, {"down 278", "up 278", "down 279", "up 279", "down 280", "up 280", "down 13"}, 0},
        {"the wheel: 4 away, 5 towards",
         {{"mousemove", "--window", "WIN", "10", "10"}, {"click", "4"}, {"click", "5"}, {"click", "5"},
          {"click", "4"}, {"click", "4"}, {"mousemove", "--window", "WIN", "12", "10"}},
         {}, {"at 12 10 0"}, 1},
        {"clicks at image pixels, the press where it was",
         {{"mousemove", "--window", "WIN", "0", "0"}, {"click", "1"}, {"mousemove", "--window", "WIN", "319", "199"},
          {"click", "3"}, {"mousemove", "--window", "WIN", "5", "7"}, {"click", "2"}},
         {}, {"press 1 0 0", "press 2 319 199", "press 4 5 7"}, 0},
        {"a drag released outside: the pointer gone, the press where it was",
         {{"mousemove", "--window", "WIN", "30", "40"},
          {"mousedown", "1"},
          {"mousemove", "--window", "WIN", "400", "250"},
          {"mouseup", "1"},
          {"mousemove", "1279", "1023"}},
         {}, {"press 1 30 40", "at -1 -1 0"}, 0},
    };
    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s));
    if (::testing::Test::IsSkipped())
        return; // no namespace for the programs here: said by startServer
    XWarpPointer(s.server.dpy, 0, DefaultRootWindow(s.server.dpy), 0, 0, 0, 0, 1279, 1023);
    ASSERT_NO_FATAL_FAILURE(startProgram(s, appkitProbe, {"PROBE=input", "PROBE_SIZE=320x200", "VEXA_SCALE=1"}));
    XSetInputFocus(s.server.dpy, s.win, RevertToParent, CurrentTime);
    XAutoRepeatOff(s.server.dpy);
    XSync(s.server.dpy, False);
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t from = s.proc.out.size();
        for (const auto& args : c.xdo)
            ASSERT_EQ(xdotool(s, args), "");
        std::vector<int> keys;
        std::vector<std::string> lines;
        int wheel = 0;
        auto read = [&](const xh::Proc& p) {
            keys.clear();
            wheel = 0;
            lines = logLines(p.out, from);
            for (const std::string& l : lines) {
                int v = 0;
                if (std::sscanf(l.c_str(), "key %d", &v) == 1)
                    keys.push_back(v);
                else if (std::sscanf(l.c_str(), "wheel %d", &v) == 1)
                    wheel += v;
            }
            return keys.size() >= c.keys.size() && allOf(lines, c.lines) && wheel == c.wheel;
        };
        const bool complete = xh::waitOutput(s.proc, read, 5);
        std::string log;
        for (const std::string& l : lines)
            log += l + "; ";
        EXPECT_TRUE(complete) << "the log: " << log;
        EXPECT_EQ(keys, c.keys) << "the log: " << log;
        EXPECT_EQ(wheel, c.wheel) << "the log: " << log;
    }
    closeAndCheck(s);
}

// A key held with the server's auto-repeat on repeats as presses and stays
// held; losing the keyboard releases it.
TEST(AppkitInput, HeldKeyRepeatsAndLosingTheKeyboardReleasesIt)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s));
    if (::testing::Test::IsSkipped())
        return; // no namespace for the programs here: said by startServer
    ASSERT_NO_FATAL_FAILURE(startProgram(s, appkitProbe, {"PROBE=input", "PROBE_SIZE=320x200", "VEXA_SCALE=1"}));
    XSetInputFocus(s.server.dpy, s.win, RevertToParent, CurrentTime);
    XAutoRepeatOn(s.server.dpy);
    XSync(s.server.dpy, False);
    const std::size_t from = s.proc.out.size();
    ASSERT_EQ(xdotool(s, {"keydown", "Right"}), "");
    auto count = [&](const xh::Proc& p, const std::string& line) {
        const std::vector<std::string> l = logLines(p.out, from);
        return std::count(l.begin(), l.end(), line);
    };
    EXPECT_TRUE(xh::waitOutput(s.proc, [&](const xh::Proc& p) { return count(p, "key 259") >= 3; }, 5))
        << "a held key must repeat: " << s.proc.out.substr(from);
    EXPECT_EQ(count(s.proc, "up 259"), 0) << "Right reported up while held";
    XSetInputFocus(s.server.dpy, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(s.server.dpy, False);
    EXPECT_TRUE(xh::waitOutput(s.proc, [&](const xh::Proc& p) { return count(p, "up 259") == 1; }, 5))
        << "Right still held after the window lost the keyboard: " << s.proc.out.substr(from);
    ASSERT_EQ(xdotool(s, {"keyup", "Right"}), "");
    XSetInputFocus(s.server.dpy, s.win, RevertToParent, CurrentTime);
    XSync(s.server.dpy, False);
    closeAndCheck(s);
}

// ---------------------------------------------------------------------------
// The contract's other ends.

TEST(Appkit, titleAndReturnFromVxMainEndWithStatusZero)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s));
    if (::testing::Test::IsSkipped())
        return; // no namespace for the programs here: said by startServer
    xh::ProcOptions o;
    o.env = gnustepEnv(s.dir);
    o.env.insert(o.env.end(), {xh::displayEnv(s.server), "PROBE=return"});
    std::string why;
    ASSERT_TRUE(xh::start(s.proc, inSandbox(appkitProbe), o, why)) << why;
    ASSERT_TRUE(xh::waitExit(s.proc, endSeconds)) << xh::describe(s.proc);
    EXPECT_EQ(s.proc.code, 0) << xh::describe(s.proc);
    EXPECT_EQ(ownErrors(s.proc.err), "");
}

// A prompt waiting for standard input keeps the window alive: the prompt is
// on screen (as the headless driver shows it at the prompt), a resize is
// repainted, the answer is read as before, and a close while it waits ends
// the program at once with status 0.
TEST(Appkit, promptShownAndWindowAliveWhileTheReadWaits)
{
    shot::Recording rec;
    const std::string raw = shot::freshDir("macos-prompt-rec") + "/prompt.raw";
    const shot::Run headless = shot::run(shotPromptProbe, {"--raw", raw, "--ms", "200"}, "16711680\n");
    ASSERT_EQ(headless.status, 0) << headless.err;
    ASSERT_EQ(shot::readRaw(raw, rec), "");
    ASSERT_GE(rec.frames.size(), 2u);
    const xh::Image prompt = toX(rec.frames.front().image), answered = toX(rec.frames.back().image);
    ASSERT_NE(xh::compare(prompt, answered), "") << "the answer must change the picture";
    for (bool answer : {true, false}) {
        SCOPED_TRACE(answer ? "answered" : "closed while it waits");
        Session s;
        ASSERT_NO_FATAL_FAILURE(startServer(s));
        if (::testing::Test::IsSkipped())
            return; // no namespace for the programs here: said by startServer
        xh::ProcOptions o;
        o.env = gnustepEnv(s.dir);
        o.env.insert(o.env.end(), {xh::displayEnv(s.server), "VEXA_SCALE=1"});
        o.stdinPipe = true;
        std::string why;
        ASSERT_TRUE(xh::start(s.proc, inSandbox(appkitPromptProbe),
                              o, why))
            << why;
        s.win = waitAppWindow(s.server.dpy, "promptprobe-appkit", why);
        ASSERT_NE(s.win, 0u) << why;
        expectPicture(s, prompt, "the prompt while the read waits");
        xh::resize(s.server.dpy, s.win, prompt.w + 40, prompt.h + 24);
        expectPicture(s, zoomed(prompt, prompt.w + 40, prompt.h + 24, 1), "repainted after a resize");
        if (answer) {
            ASSERT_EQ(write(s.proc.inFd, "16711680\n", 9), 9);
            expectPicture(s, zoomed(answered, prompt.w + 40, prompt.h + 24, 1), "the answer read");
        }
        closeAndCheck(s);
    }
}

// Memory that runs out in vx_init, for the image, or for a window too large
// is said on standard error, with status 1, and no window is left.
TEST(Appkit, outOfMemoryIsSaidAndFails)
{
#ifndef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the allocation limit is the sanitizer's (the test preset)";
#else
    struct Case {
        const char* what;
        const char* size;
        const char* limitMb; // vx_init takes 2 MiB at once, a 1500x1000 image 6 MB
    } cases[] = {{"in vx_init", "1500x1000", "1"},
                 {"in openWin", "1500x1000", "4"},
                 {"a 16384x16384 window", "16384x16384", "900"}};
    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s));
    if (::testing::Test::IsSkipped())
        return; // no namespace for the programs here: said by startServer
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        xh::ProcOptions o;
        o.env = gnustepEnv(s.dir);
        o.env.insert(o.env.end(), {xh::displayEnv(s.server), "PROBE=picture", std::string("PROBE_SIZE=") + c.size,
                                   std::string("ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=") +
                                       c.limitMb});
        std::string why;
        ASSERT_TRUE(xh::start(s.proc, inSandbox(appkitProbe), o,
                              why))
            << why;
        ASSERT_TRUE(xh::waitExit(s.proc, endSeconds)) << xh::describe(s.proc);
        EXPECT_EQ(s.proc.code, 1) << xh::describe(s.proc);
        EXPECT_NE(s.proc.err.find("macos_probe: out of memory"), std::string::npos) << xh::describe(s.proc);
        EXPECT_EQ(s.proc.out, "") << "vxMain went on after the failed allocation";
        bool left = false;
        for (const xh::WinInfo& w : xh::listWindows(s.server.dpy))
            left = left || (w.wmName == "macos_probe" && w.viewable && w.w > 1);
        EXPECT_FALSE(left) << "a window was left behind";
        xh::stop(s.proc);
    }
#endif
}

// VEXA_RECORD records what the window shows: a finished demo's GIF ends on
// its picture, 1:1 whatever the zoom.
TEST(Appkit, recordingEndsOnTheFinishedPicture)
{
    const AppkitDemo* d = nullptr;
    for (const AppkitDemo* p = appkitDemos; p->name; ++p)
        if (std::strcmp(p->name, "rosette") == 0)
            d = p;
    ASSERT_NE(d, nullptr) << "no rosette demo in this build";
    shot::Recording rec;
    ASSERT_NO_FATAL_FAILURE(record(d->shot, 1000, rec));
    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s));
    if (::testing::Test::IsSkipped())
        return; // no namespace for the programs here: said by startServer
    const std::string gif = s.dir + "/rosette.gif";
    ASSERT_NO_FATAL_FAILURE(startProgram(s, d->appkit, {"VEXA_SCALE=2", "VEXA_RECORD=" + gif}));
    const xh::Image last = toX(rec.frames.back().image);
    expectPicture(s, zoomed(last, rec.w * 2, rec.h * 2, 2), "the finished picture, enlarged");
    xh::sendDelete(s.server.dpy, s.win);
    ASSERT_TRUE(xh::waitExit(s.proc, endSeconds)) << xh::describe(s.proc);
    EXPECT_EQ(s.proc.code, 0) << xh::describe(s.proc);
    EXPECT_NE(s.proc.err.find("rosette-appkit: recorded "), std::string::npos) << s.proc.err;
    shot::Recording r;
    ASSERT_EQ(shot::readGif(gif, r), "");
    ASSERT_FALSE(r.frames.empty());
    EXPECT_EQ(xh::compare(last, toX(r.frames.back().image)), "") << "the recording's last frame";
}

// The sound under GNUstep (the X11 driver's ALSA), into ALSA's file plugin:
// every sounding sample of the rule of vexa.h, in order.
TEST(Appkit, soundIntoAFileIsTheRulesOwn)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s));
    if (::testing::Test::IsSkipped())
        return; // no namespace for the programs here: said by startServer
    soundfile::makeHome(s.dir, soundfile::toFile);
    xh::ProcOptions o;
    o.env = gnustepEnv(s.dir);
    o.env.push_back(xh::displayEnv(s.server));
    std::string why;
    ASSERT_TRUE(xh::start(s.proc, inSandbox(appkitSoundProbe), o, why)) << why;
    ASSERT_TRUE(xh::waitExit(s.proc, 60)) << xh::describe(s.proc);
    EXPECT_EQ(s.proc.code, 0) << xh::describe(s.proc);
    EXPECT_EQ(ownErrors(s.proc.err), "");
    const std::vector<short> got = soundfile::samples(s.dir), want = soundrule::tones(soundrule::probeTones());
    EXPECT_EQ(soundfile::withoutZeros(got), soundfile::withoutZeros(want));
    EXPECT_GE(soundfile::zeros(got), soundfile::zeros(want) - 4410); // the last rest may be cut short
}

TEST(Appkit, noDisplayIsSaidAndFails)
{
    if (const std::string no = sandboxWhyNot(); !no.empty())
        GTEST_SKIP() << no;
    xh::Proc p;
    xh::ProcOptions o;
    const std::string dir = shot::freshDir("macos-nodisplay");
    o.env = gnustepEnv(dir);
    o.env.insert(o.env.end(), {"DISPLAY", "PROBE=picture"});
    std::string why;
    ASSERT_TRUE(xh::start(p, inSandbox(appkitProbe), o, why)) << why;
    ASSERT_TRUE(xh::waitExit(p, endSeconds)) << xh::describe(p);
    EXPECT_EQ(p.code, 1) << xh::describe(p);
    EXPECT_NE(p.err.find("macos_probe: the window system failed: Unable to connect to X Server"), std::string::npos)
        << p.err;
    EXPECT_EQ(p.out.find("drawn"), std::string::npos) << "nothing may be drawn without a window";
}

} // namespace
