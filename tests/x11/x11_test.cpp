// The X11 driver against a real X server: each test starts its own Xvfb,
// runs programs built on the driver (the probe in x11_probe.cpp and the
// demos), and looks at their windows from outside as a user would, through
// screenshots taken from the server.
//
// The painting tests run once per way the pixels can travel: through shared
// memory, through XPutImage because VEXA_NO_SHM asks for it, because the
// server has no MIT-SHM, because attaching fails (the server in another IPC
// namespace, like a display on another machine), and with conversion on a
// 16-bit and an 8-bit server. Which way was taken is checked from outside:
// a client that uses MIT-SHM owns a shared memory segment that the server
// has attached. Every way a program ends is checked for what it leaves: no
// segment in the system, and (the probe looks at its own mappings as it
// ends) none still attached to it.
//
// gtest before Xlib, whose macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include "contract.h"
#include "inputsteps.h"
#include "shot.h"
#include "xharness.h"
#include "x11_programs.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <csignal>
#include <cstdlib>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double startSeconds = 60; // a program's window, on a loaded machine
constexpr double paintSeconds = 30; // a picture to appear
constexpr double endSeconds = 30;   // a program to end

// The probe's pattern: the same formula as in x11_probe.cpp, which also puts
// junk into the top byte of each word, which no window may show.
std::uint32_t pattern(int x, int y)
{
    return std::uint32_t(((x * 7 + y) & 255) << 16 | ((y * 3) & 255) << 8 | ((x ^ y) & 255));
}

constexpr std::uint32_t grey = 0xC0C0C0; // the drawing area beyond the image
// The windows open 1:1 unless a test asks for a zoom: auto, the default,
// enlarges most images on the harness's 1280x1024 screen.
constexpr const char* oneToOne = "VEXA_SCALE=1";

struct Mode {
    const char* name;
    std::string screen;                // Xvfb -screen 0 argument
    std::vector<std::string> args;     // more Xvfb arguments
    std::vector<std::string> wrapper;  // command around Xvfb
    std::vector<std::string> env;      // for the program
    bool shm;                          // the program must use MIT-SHM
    bool serverShm;                    // the server must offer MIT-SHM
};

const Mode modes[] = {
    {"shm", "1280x1024x24", {}, {}, {}, true, true},
    {"noShmByEnv", "1280x1024x24", {}, {}, {"VEXA_NO_SHM=1"}, false, true},
    {"serverWithoutShm", "1280x1024x24", {"-extension", "MIT-SHM"}, {}, {}, false, false},
    {"attachFails", "1280x1024x24", {}, {"unshare", "--ipc"}, {}, false, true},
    {"depth16Shm", "1280x1024x16", {}, {}, {}, true, true},
    {"depth16NoShm", "1280x1024x16", {}, {}, {"VEXA_NO_SHM=1"}, false, true},
    // A PseudoColor default visual: the driver picks the 3-3-2 TrueColor one.
    {"depth8Shm", "1280x1024x8", {}, {}, {}, true, true},
};

// A shared memory segment as /proc/sysvipc/shm lists it.
struct Segment {
    long size = 0;
    int mode = 0;   // permission bits and flags; 01000 marks it for removal
    int nattch = 0; // processes attached
};

// The segments the process pid created.
std::vector<Segment> segmentsOf(pid_t pid)
{
    std::vector<Segment> v;
    std::ifstream f("/proc/sysvipc/shm");
    std::string line;
    std::getline(f, line); // header
    while (std::getline(f, line)) {
        std::istringstream in(line);
        long key, id, size, cpid, lpid, nattch;
        int perms;
        if (in >> key >> id >> std::oct >> perms >> std::dec >> size >> cpid >> lpid >> nattch && cpid == pid)
            v.push_back({size, perms, int(nattch)});
    }
    return v;
}

// The windows of that title, viewable or not.
std::vector<xh::WinInfo> listWindowsTitled(Display* dpy, const std::string& title)
{
    std::vector<xh::WinInfo> v;
    for (const xh::WinInfo& w : xh::listWindows(dpy))
        if (w.wmName == title || w.netWmName == title)
            v.push_back(w);
    return v;
}

// Everything a test needs: its server and the program under test.
struct Session {
    xh::Server server;
    xh::Proc proc;
    Window win = 0;
    ~Session()
    {
        xh::stop(proc);
        xh::stopXvfb(server);
    }
};

void startServer(Session& s, const Mode& m)
{
    xh::XvfbOptions o;
    o.screen = m.screen;
    o.args = m.args;
    o.wrapper = m.wrapper;
    std::string why;
    ASSERT_TRUE(xh::startXvfb(s.server, o, why)) << why;
    int opcode = 0, event = 0, error = 0;
    ASSERT_EQ(bool(XQueryExtension(s.server.dpy, "MIT-SHM", &opcode, &event, &error)), m.serverShm)
        << "the server was expected " << (m.serverShm ? "to offer" : "not to offer") << " MIT-SHM";
}

// Starts a program on the session's server and waits for its window.
void startProgram(Session& s, const Mode& m, const std::string& exe, const std::vector<std::string>& env,
                  const std::string& title, bool stdinPipe = false)
{
    xh::ProcOptions o;
    o.env = {oneToOne};
    o.env.insert(o.env.end(), m.env.begin(), m.env.end());
    o.env.insert(o.env.end(), env.begin(), env.end());
    o.env.push_back(xh::displayEnv(s.server));
    o.stdinPipe = stdinPipe;
    std::string why;
    ASSERT_TRUE(xh::start(s.proc, {exe}, o, why)) << why;
    s.win = xh::waitWindow(s.server.dpy, title, startSeconds, why);
    ASSERT_NE(s.win, 0u) << why << "; the program " << xh::describe(s.proc);
}

// The expected picture of a w x h window showing img as a window lays it
// out: at the largest whole zoom that fits (at least 1), centred (at the
// top-left when even 1:1 does not fit), grey around it, as the window's
// pixel format stores it. No image: all grey.
xh::Image framed(const xh::Image& img, int w, int h, const xh::PixelFormat& f)
{
    const int z = img.w > 0 && img.h > 0 ? std::max(1, std::min(w / img.w, h / img.h)) : 1;
    const int ox = std::max(0, (w - img.w * z) / 2), oy = std::max(0, (h - img.h * z) / 2);
    xh::Image e;
    e.w = w;
    e.h = h;
    e.px.resize(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int ix = (x - ox) / z, iy = (y - oy) / z;
            const bool in = x >= ox && y >= oy && ix < img.w && iy < img.h;
            e.px[std::size_t(y) * std::size_t(w) + std::size_t(x)] = xh::throughFormat(f, in ? img.at(ix, iy) : grey);
        }
    return e;
}

xh::Image patternImage(int w, int h)
{
    xh::Image p;
    p.w = w;
    p.h = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.px.push_back(pattern(x, y));
    return p;
}

// Waits until the window shows exactly expected, saving the last screenshot
// beside the test when it never does.
void expectPicture(Session& s, const xh::Image& expected, const std::string& what)
{
    xh::Image last;
    std::string why;
    const bool ok = xh::waitPicture(
        s.server.dpy, s.win, [&](const xh::Image& shot) { return xh::compare(expected, shot); }, paintSeconds,
        last, why);
    if (!ok) {
        const std::string file = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                 ".ppm";
        std::string name = file;
        for (char& c : name)
            if (c == '/')
                c = '_';
        xh::writePpm(last, name);
        ADD_FAILURE() << what << ": " << why << " (screenshot in " << name << "); the program "
                      << xh::describe(s.proc);
    }
}

// Checks from outside which way the program's pixels travel.
void expectShmUse(const Session& s, const Mode& m, long bytes)
{
    const std::vector<Segment> segs = segmentsOf(s.proc.pid);
    if (!m.shm) {
        EXPECT_TRUE(segs.empty()) << "expected no shared memory segment of the program's, saw " << segs.size();
        return;
    }
    ASSERT_EQ(segs.size(), 1u) << "expected the program to own one shared memory segment";
    EXPECT_GE(segs[0].size, bytes) << "the segment must hold the whole image";
    EXPECT_EQ(segs[0].nattch, 2) << "expected the program and the server attached to the segment";
    EXPECT_TRUE(segs[0].mode & 01000) << "expected the segment marked for removal, so no exit path can leak it";
}

// Closes the window as a window manager does and checks the program ended
// cleanly, without running anything after its wait, and left no segment.
void closeAndCheck(Session& s)
{
    xh::sendDelete(s.server.dpy, s.win);
    ASSERT_TRUE(xh::waitExit(s.proc, endSeconds)) << "the program did not end after WM_DELETE_WINDOW; "
                                                  << xh::describe(s.proc);
    EXPECT_EQ(s.proc.code, 0) << xh::describe(s.proc);
    EXPECT_EQ(s.proc.out.find("after wait"), std::string::npos) << "the interrupted wait returned: " << s.proc.out;
    EXPECT_EQ(s.proc.err, "") << "the program had something to complain about";
    EXPECT_TRUE(xh::waitUntil([&] { return segmentsOf(s.proc.pid).empty(); }, endSeconds))
        << "the program's shared memory segment outlived it";
    std::string why;
    EXPECT_TRUE(xh::waitUntil([&] {
        xh::WinInfo i;
        return !xh::windowInfo(s.server.dpy, s.win, i);
    }, endSeconds)) << "the window outlived the program";
}

void PrintTo(const Mode& m, std::ostream* os)
{
    *os << m.name;
}

class Painting : public ::testing::TestWithParam<Mode> {};

std::string modeName(const ::testing::TestParamInfo<Mode>& i)
{
    return i.param.name;
}

// The probe's window: exact size, the picture 1:1, resized (bigger: image at
// the top-left, grey beyond; smaller and bigger again: the hidden part
// repainted), cleared and unmapped and mapped again (repainted), then closed.
TEST_P(Painting, windowShowsTheImageThroughResizeAndRemap)
{
    const Mode& m = GetParam();
    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s, m));
    const int w = 300, h = 200;
    ASSERT_NO_FATAL_FAILURE(startProgram(s, m, x11Probe, {"PROBE=picture", "PROBE_SIZE=300x200"}, "x11_probe"));
    std::string why;
    ASSERT_TRUE(xh::waitSize(s.server.dpy, s.win, w, h, 1, why)) << why;
    xh::PixelFormat f;
    ASSERT_TRUE(xh::pixelFormat(s.server.dpy, s.win, f));
    const xh::Image img = patternImage(w, h);

    expectPicture(s, framed(img, w, h, f), "the first picture");
    expectShmUse(s, m, long(w) * h * (f.depth > 16 ? 4 : f.depth > 8 ? 2 : 1));

    xh::resize(s.server.dpy, s.win, w + 57, h + 31);
    expectPicture(s, framed(img, w + 57, h + 31, f), "after enlarging the window");
    xh::resize(s.server.dpy, s.win, w / 3, h / 2);
    expectPicture(s, framed(img, w / 3, h / 2, f), "after shrinking the window");
    xh::resize(s.server.dpy, s.win, w + 5, h + 70);
    expectPicture(s, framed(img, w + 5, h + 70, f), "after enlarging it again");

    // Clear it behind the program's back (no Expose), so that only a real
    // repaint can bring the picture back after it is mapped again.
    XClearArea(s.server.dpy, s.win, 0, 0, 0, 0, False);
    XSync(s.server.dpy, False);
    xh::Image blank = framed(xh::Image{}, w + 5, h + 70, f);
    expectPicture(s, blank, "after clearing the window from outside");
    xh::unmap(s.server.dpy, s.win);
    ASSERT_TRUE(xh::waitViewable(s.server.dpy, s.win, false, paintSeconds, why)) << why;
    xh::map(s.server.dpy, s.win);
    ASSERT_TRUE(xh::waitViewable(s.server.dpy, s.win, true, paintSeconds, why)) << why;
    expectPicture(s, framed(img, w + 5, h + 70, f), "after unmapping and mapping again");

    closeAndCheck(s);
}

// A flush of a small rectangle repaints only that rectangle: the image
// changed everywhere, but only the flushed square shows it.
TEST_P(Painting, onlyMarkedRectanglesArePainted)
{
    const Mode& m = GetParam();
    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s, m));
    const int w = 200, h = 100;
    ASSERT_NO_FATAL_FAILURE(
        startProgram(s, m, x11Probe, {"PROBE=partial", "PROBE_SIZE=200x100"}, "x11_probe", true));
    xh::PixelFormat f;
    ASSERT_TRUE(xh::pixelFormat(s.server.dpy, s.win, f));
    xh::Image img = patternImage(w, h);
    expectPicture(s, framed(img, w, h, f), "the pattern");
    ASSERT_TRUE(xh::waitOutput(s.proc, [](const xh::Proc& p) { return p.out.find("pattern") != std::string::npos; },
                               endSeconds))
        << xh::describe(s.proc);
    ASSERT_EQ(write(s.proc.inFd, "go\n", 3), 3);
    for (int y = 30; y < 40; ++y)
        for (int x = 20; x < 30; ++x)
            img.px[std::size_t(y) * std::size_t(w) + std::size_t(x)] ^= 0xFFFFFF;
    expectPicture(s, framed(img, w, h, f), "the pattern with only the flushed square inverted");
    closeAndCheck(s);
}

// A lost connection ends the program through the exit path (status 0, the
// wait never returns), not through Xlib's exit or a SIGPIPE.
TEST_P(Painting, lostConnectionEndsTheProgram)
{
    const Mode& m = GetParam();
    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s, m));
    ASSERT_NO_FATAL_FAILURE(startProgram(s, m, x11Probe, {"PROBE=picture", "PROBE_SIZE=160x100"}, "x11_probe"));
    xh::PixelFormat f;
    ASSERT_TRUE(xh::pixelFormat(s.server.dpy, s.win, f));
    expectPicture(s, framed(patternImage(160, 100), 160, 100, f), "the picture");
    XCloseDisplay(s.server.dpy);
    s.server.dpy = nullptr;
    xh::sendSignal(s.server.proc, SIGKILL);
    ASSERT_TRUE(xh::waitExit(s.proc, endSeconds)) << "the program outlived its X server; " << xh::describe(s.proc);
    EXPECT_EQ(s.proc.signal, 0) << xh::describe(s.proc);
    EXPECT_EQ(s.proc.code, 0) << xh::describe(s.proc);
    EXPECT_EQ(s.proc.out.find("after wait"), std::string::npos) << "the interrupted wait returned";
    EXPECT_EQ(s.proc.err, "") << "the program had something to complain about";
    EXPECT_TRUE(segmentsOf(s.proc.pid).empty()) << "the program's shared memory segment outlived it";
}

// What the image held before the window opened (cls in the background
// colour) is what the window shows first, whatever memory the image lives
// in from then on.
TEST_P(Painting, backgroundSetBeforeOpeningIsShown)
{
    const Mode& m = GetParam();
    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s, m));
    ASSERT_NO_FATAL_FAILURE(startProgram(s, m, x11Probe, {"PROBE=ground", "PROBE_SIZE=170x60"}, "x11_probe"));
    xh::PixelFormat f;
    ASSERT_TRUE(xh::pixelFormat(s.server.dpy, s.win, f));
    xh::Image ground;
    ground.w = 170;
    ground.h = 60;
    ground.px.assign(170 * 60, 0x2468AC);
    expectPicture(s, framed(ground, 170, 60, f), "the background");
    closeAndCheck(s);
}

INSTANTIATE_TEST_SUITE_P(X11, Painting, ::testing::ValuesIn(modes), modeName);

// ---------------------------------------------------------------------------
// Behaviour that does not depend on how pixels travel.

const Mode& plain = modes[0];

// The title is argv[0]'s file name without its directory, at most 31 bytes,
// in WM_NAME and _NET_WM_NAME alike; the window accepts WM_DELETE_WINDOW.
TEST(X11, titleFromArgv0)
{
    struct Case {
        std::string argv0, title;
    } cases[] = {
        {"/some/dir/my game", "my game"},
        {"relative/dir/probe.bin", "probe.bin"},
        {"plain", "plain"},
        {"/a/b/a-name-that-is-longer-than-thirty-one-bytes", "a-name-that-is-longer-than-thir"},
        {"back\\slash\\name", "back\\slash\\name"},
        {"/dir/caf\xC3\xA9", "caf\xC3\xA9"},
        // 30 bytes and a two-byte character: cut before the character, not inside it.
        {"/d/" + std::string(30, 'x') + "\xC3\xA9z", std::string(30, 'x')},
        {"/d/" + std::string(29, 'x') + "\xC3\xA9z", std::string(29, 'x') + "\xC3\xA9"},
    };
    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s, plain));
    for (const Case& c : cases) {
        SCOPED_TRACE("argv[0] = " + c.argv0);
        xh::ProcOptions o;
        o.exe = x11Probe;
        o.env = {xh::displayEnv(s.server), oneToOne, "PROBE=picture", "PROBE_SIZE=160x20"};
        std::string why;
        ASSERT_TRUE(xh::start(s.proc, {c.argv0}, o, why)) << why;
        s.win = xh::waitWindow(s.server.dpy, c.title, startSeconds, why);
        ASSERT_NE(s.win, 0u) << why;
        EXPECT_EQ(xh::property(s.server.dpy, s.win, "WM_NAME"), c.title);
        EXPECT_EQ(xh::property(s.server.dpy, s.win, "_NET_WM_NAME"), c.title);
        Atom* prot = nullptr;
        int n = 0;
        bool deleteOk = false;
        if (XGetWMProtocols(s.server.dpy, s.win, &prot, &n)) {
            for (int i = 0; i < n; ++i)
                deleteOk |= prot[i] == XInternAtom(s.server.dpy, "WM_DELETE_WINDOW", False);
            XFree(prot);
        }
        EXPECT_TRUE(deleteOk) << "WM_PROTOCOLS must list WM_DELETE_WINDOW";
        closeAndCheck(s);
        xh::stop(s.proc);
    }
}

// setTitle before the window opens titles it as it opens, and afterwards
// retitles it; winW, winH and seedRnd as the probe reports them there.
TEST(X11, windowCallsTitleAndSize)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s, plain));
    const std::string dir = shot::freshDir("x11_calls");
    ASSERT_NO_FATAL_FAILURE(startProgram(s, plain, x11CallsProbe, {"CALLS_PNG=" + dir + "/calls.png"}, "calls: opening"));
    std::string why;
    const char* title = "calls 0x0 200x100 same 1";
    Window later = xh::waitWindow(s.server.dpy, title, startSeconds, why);
    ASSERT_EQ(later, s.win) << why << "; the probe " << xh::describe(s.proc);
    EXPECT_EQ(xh::property(s.server.dpy, s.win, "WM_NAME"), title);
    EXPECT_EQ(xh::property(s.server.dpy, s.win, "_NET_WM_NAME"), title);
    // savePng wrote the picture the probe drew: (x, y) is rgb(x, y, x * y & 255).
    shot::Image saved;
    ASSERT_EQ(shot::readPng(dir + "/calls.png", saved), "");
    ASSERT_EQ(saved.w, 200);
    ASSERT_EQ(saved.h, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(saved.at(x, y), std::uint32_t(x << 16 | y << 8 | ((x * y) & 255))) << x << ", " << y;
    closeAndCheck(s);
}

// The clock: one tick per pump at most (busy periods merge), and never ahead
// of real time (ten ticks take at least nine periods).
TEST(X11, clockMergesBusyPeriodsAndKeepsToRealTime)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s, plain));
    ASSERT_NO_FATAL_FAILURE(startProgram(s, plain, x11Probe, {"PROBE=clock"}, "x11_probe"));
    ASSERT_TRUE(xh::waitExit(s.proc, endSeconds)) << xh::describe(s.proc);
    EXPECT_EQ(s.proc.code, 0) << xh::describe(s.proc);
    int merge = -1, pace = -1;
    double real = -1;
    ASSERT_EQ(std::sscanf(s.proc.out.c_str(), "merge %d\npace %d %lf", &merge, &pace, &real), 3) << s.proc.out;
    EXPECT_EQ(merge, 10) << "200 ms of busy drawing must give one merged tick, not one per period";
    EXPECT_EQ(pace, 100) << "waitNF(100) after a reset returns when the clock has moved 100";
    EXPECT_GE(real, 89.0) << "ten ticks came in less real time than nine periods of 10 ms";
}

// Other clients can end the window: destroying it, or killing the program's
// connection as xkill does. Either ends the program through the exit path.
TEST(X11, windowEndedByAnotherClientEndsTheProgram)
{
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "XKillClient" : "XDestroyWindow");
        Session s;
        ASSERT_NO_FATAL_FAILURE(startServer(s, plain));
        ASSERT_NO_FATAL_FAILURE(startProgram(s, plain, x11Probe, {"PROBE=picture", "PROBE_SIZE=160x50"}, "x11_probe"));
        ASSERT_TRUE(xh::waitOutput(s.proc, [](const xh::Proc& p) { return p.out.find("drawn") != std::string::npos; },
                                   endSeconds))
            << xh::describe(s.proc);
        if (kill)
            XKillClient(s.server.dpy, s.win);
        else
            XDestroyWindow(s.server.dpy, s.win);
        XSync(s.server.dpy, False);
        ASSERT_TRUE(xh::waitExit(s.proc, endSeconds)) << xh::describe(s.proc);
        EXPECT_EQ(s.proc.code, 0) << xh::describe(s.proc);
        EXPECT_EQ(s.proc.out.find("after wait"), std::string::npos) << "the interrupted wait returned";
        EXPECT_EQ(s.proc.err, "") << "the program had something to complain about";
        EXPECT_TRUE(xh::waitUntil([&] { return segmentsOf(s.proc.pid).empty(); }, endSeconds))
            << "the program's shared memory segment outlived it";
    }
}

// A window manager that never maps the window (broken, or busy for good)
// delays the program only for a bounded time: openWin returns, the program
// runs on, and its close button still works.
TEST(X11, windowNeverMappedDoesNotHangTheProgram)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s, plain));
    xh::Proc wm;
    std::string why;
    ASSERT_TRUE(xh::startFramingWm(s.server, 3600, wm, why)) << why;
    xh::ProcOptions o;
    o.env = {xh::displayEnv(s.server), oneToOne, "PROBE=picture", "PROBE_SIZE=160x50"};
    ASSERT_TRUE(xh::start(s.proc, {x11Probe}, o, why)) << why;
    EXPECT_TRUE(xh::waitOutput(s.proc, [](const xh::Proc& p) { return p.out.find("drawn") != std::string::npos; },
                               endSeconds))
        << "openWin did not return while the window stayed unmapped; " << xh::describe(s.proc);
    std::vector<xh::WinInfo> wins;
    ASSERT_TRUE(xh::waitUntil([&] { return !(wins = listWindowsTitled(s.server.dpy, "x11_probe")).empty(); },
                              startSeconds));
    xh::sendDelete(s.server.dpy, wins[0].id);
    ASSERT_TRUE(xh::waitExit(s.proc, endSeconds)) << xh::describe(s.proc);
    EXPECT_EQ(s.proc.code, 0) << xh::describe(s.proc);
    EXPECT_EQ(s.proc.out, "drawn\n") << "the wait returned, or the program never got there";
    xh::stop(wm);
}

// Ending without a close: vxMain returns, with or without a window; with no
// window opened no display is needed at all.
TEST(X11, returningFromVxMainEndsWithStatusZero)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s, plain));
    struct Case {
        const char* mode;
        bool display;
    } cases[] = {{"return", true}, {"nothing", true}, {"nothing", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("PROBE=") + c.mode + (c.display ? " with a display" : " without DISPLAY"));
        xh::ProcOptions o;
        o.env = {c.display ? xh::displayEnv(s.server) : "DISPLAY", std::string("PROBE=") + c.mode};
        std::string why;
        ASSERT_TRUE(xh::start(s.proc, {x11Probe}, o, why)) << why;
        ASSERT_TRUE(xh::waitExit(s.proc, endSeconds)) << xh::describe(s.proc);
        EXPECT_EQ(s.proc.code, 0) << xh::describe(s.proc);
        EXPECT_EQ(s.proc.err, "") << "nothing to say on these paths";
        EXPECT_TRUE(segmentsOf(s.proc.pid).empty());
        xh::stop(s.proc);
    }
}

// A program whose own allocation failed and that then waits for ever with no
// window ends normally: only the library's own failures are said.
TEST(X11, programsOwnFailedAllocationEndsWithStatusZero)
{
    xh::Proc proc;
    xh::ProcOptions o;
    o.env = {"DISPLAY", "PROBE=ownmalloc", "ASAN_OPTIONS=allocator_may_return_null=1"};
    std::string why;
    ASSERT_TRUE(xh::start(proc, {x11Probe}, o, why)) << why;
    ASSERT_TRUE(xh::waitExit(proc, endSeconds)) << xh::describe(proc);
    EXPECT_EQ(proc.out, "own malloc failed with ENOMEM\n") << "the premise";
    EXPECT_EQ(proc.code, 0) << xh::describe(proc);
    EXPECT_EQ(proc.err.find("out of memory"), std::string::npos) << xh::describe(proc);
    xh::stop(proc);
}

// Without a display the program says so, naming the display, and fails
// with status 1 instead of hanging or pretending to have shown something;
// so it does when its image is too large for an X window.
TEST(X11, noWindowIsReportedAndFails)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s, plain));
    struct Case {
        std::string display, size, expectedInMessage;
    } cases[] = {
        {"DISPLAY", "300x200", "cannot open an X display: DISPLAY is not set"},
        {"DISPLAY=", "300x200", "cannot open an X display: DISPLAY is not set"},
        {"DISPLAY=:64999", "300x200", "cannot open the X display \":64999\""},
        {xh::displayEnv(s.server), "40000x10", "the image is too large for an X window (at most 32767 pixels a side)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display + ", image " + c.size);
        xh::Proc p;
        xh::ProcOptions o;
        o.env = {c.display, "PROBE=picture", "PROBE_SIZE=" + c.size};
        std::string why;
        ASSERT_TRUE(xh::start(p, {x11Probe}, o, why)) << why;
        ASSERT_TRUE(xh::waitExit(p, endSeconds)) << "the program hung; " << xh::describe(p);
        EXPECT_EQ(p.code, 1) << xh::describe(p);
        EXPECT_EQ(p.err, "x11_probe: " + c.expectedInMessage + "\n");
        EXPECT_EQ(p.out, "") << "nothing may run after the window could not be opened";
        xh::stop(p);
    }
}

// ---------------------------------------------------------------------------
// The demos, each compared with what the headless driver records for the
// same program: the same pixels, frame for frame.

// The frames a -shot program recorded with --raw.
struct Recording {
    int w = 0, h = 0;
    std::vector<int> times;          // virtual ms of each frame
    std::vector<xh::Image> frames;
    // True when nothing changes after the first 100 ms: a finished picture.
    bool still() const { return times.empty() || times.back() <= 100; }
};

std::uint32_t le32(const std::string& b, std::size_t at)
{
    auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(b[at + i])); };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

// Runs a headless build for ms of virtual time, with more options, and
// reads its frames.
void record(const char* shotExe, int ms, Recording& r, const std::vector<std::string>& options = {})
{
    // In the build tree, as every file of a test.
    std::string made = X11_WORK_DIR "/x11_test_XXXXXX";
    char* dir = made.data();
    ASSERT_NE(mkdtemp(dir), nullptr) << made;
    const std::string file = std::string(dir) + "/frames.raw";
    xh::Proc p;
    std::string why;
    std::vector<std::string> argv = {shotExe, "--raw", file, "--ms", std::to_string(ms)};
    argv.insert(argv.end(), options.begin(), options.end());
    ASSERT_TRUE(xh::start(p, argv, why)) << why;
    const bool ended = xh::waitExit(p, 120);
    xh::stop(p);
    std::ifstream f(file, std::ios::binary | std::ios::ate);
    std::string b(std::size_t(std::max<std::streamoff>(0, f.tellg())), '\0');
    f.seekg(0);
    f.read(b.data(), std::streamsize(b.size()));
    std::remove(file.c_str());
    rmdir(dir);
    ASSERT_TRUE(ended && p.code == 0) << shotExe << " --raw: " << xh::describe(p);
    ASSERT_GE(b.size(), 20u) << "no raw header from " << shotExe;
    ASSERT_EQ(b.compare(0, 4, "VXR1"), 0) << "not a raw recording";
    r.w = int(le32(b, 4));
    r.h = int(le32(b, 8));
    const std::size_t n = le32(b, 12), frameBytes = 4 + std::size_t(r.w) * std::size_t(r.h) * 4;
    ASSERT_EQ(b.size(), 20 + n * frameBytes) << "raw recording of " << n << " frames has the wrong size";
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = 20 + i * frameBytes;
        r.times.push_back(int(le32(b, at)));
        xh::Image img;
        img.w = r.w;
        img.h = r.h;
        img.px.resize(std::size_t(r.w) * std::size_t(r.h));
        for (std::size_t k = 0; k < img.px.size(); ++k)
            img.px[k] = le32(b, at + 4 + 4 * k);
        // (le32 per pixel keeps this independent of the machine's byte order.)
        r.frames.push_back(std::move(img));
    }
    ASSERT_FALSE(r.frames.empty()) << shotExe << " recorded no frame";
}

// Whether the screenshot shows frame as a window lays it out (framed) and
// grey beyond it, as the window's pixel format stores them; stops at the
// first difference.
bool shows(const xh::Image& shot, const xh::Image& frame, const xh::PixelFormat& f)
{
    if (shot.w / frame.w > 1 && shot.h / frame.h > 1) // enlarged: not the case to be quick in
        return xh::compare(framed(frame, shot.w, shot.h, f), shot).empty();
    const int ox = std::max(0, (shot.w - frame.w) / 2), oy = std::max(0, (shot.h - frame.h) / 2);
    const std::uint32_t g = xh::throughFormat(f, grey);
    const bool asTheyAre = f.red == 0xFF0000 && f.green == 0xFF00 && f.blue == 0xFF;
    for (int y = 0; y < shot.h; ++y) {
        const std::uint32_t* row = &shot.px[std::size_t(y) * std::size_t(shot.w)];
        const int fy = y - oy;
        const int n = fy >= 0 && fy < frame.h ? std::min(shot.w - ox, frame.w) : 0;
        for (int x = 0; x < shot.w; ++x) {
            if (n && x == ox) {
                const std::uint32_t* want = &frame.px[std::size_t(fy) * std::size_t(frame.w)];
                if (asTheyAre ? std::memcmp(row + ox, want, std::size_t(n) * 4) != 0
                              : !std::equal(row + ox, row + ox + n, want, [&](std::uint32_t seen, std::uint32_t c) {
                                    return seen == xh::throughFormat(f, c);
                                }))
                    return false;
                x += n - 1;
            } else if (row[x] != g) {
                return false;
            }
        }
    }
    return true;
}

// The index of the first recorded frame the screenshot shows; -1 and why
// when it shows none.
int matchFrame(const xh::Image& shot, const Recording& r, const xh::PixelFormat& f, std::string& why)
{
    for (std::size_t i = 0; i < r.frames.size(); ++i)
        if (shows(shot, r.frames[i], f))
            return int(i);
    why = "the window shows none of the " + std::to_string(r.frames.size()) +
          " recorded frames (against the last: " + xh::compare(framed(r.frames.back(), shot.w, shot.h, f), shot) +
          ")";
    return -1;
}

struct DemoCase {
    const X11Demo* demo;
    const Mode* mode;
};

void PrintTo(const DemoCase& c, std::ostream* os)
{
    *os << c.demo->name << " " << c.mode->name;
}

std::vector<DemoCase> demoCases()
{
    std::vector<DemoCase> v;
    for (const X11Demo* d = x11Demos; d->name; ++d)
        for (const Mode* m : {&modes[0], &modes[1]})
            v.push_back({d, m});
    return v;
}

class Demo : public ::testing::TestWithParam<DemoCase> {};

// The demos that wait for input in a loop of wait(ms): their picture stands
// still without input, but each wait flushes it again, so a window cleared
// from outside is repainted at once instead of staying blank.
bool repaintsWhileStill(const X11Demo& d)
{
    return std::strcmp(d.name, "sketch") == 0;
}

// The demo's window: its drawing area is the recorded image's size and shows
// the recorded pictures exactly (a finished picture: the last frame; an
// animation: recorded frames, moving on), also after enlarging the window
// (top-left, grey beyond) and, for a finished picture, after it was cleared,
// unmapped and mapped again; closing it ends the demo with status 0.
TEST_P(Demo, showsWhatTheHeadlessDriverRecords)
{
    const X11Demo& d = *GetParam().demo;
    const Mode& m = *GetParam().mode;
    constexpr int recordMs = 15000; // an animation's frames to compare with
    Recording rec;
    ASSERT_NO_FATAL_FAILURE(record(d.shot, recordMs, rec));

    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s, m));
    const double started = xh::now();
    ASSERT_NO_FATAL_FAILURE(startProgram(s, m, d.x11, {}, d.name));
    std::string why;
    ASSERT_TRUE(xh::waitSize(s.server.dpy, s.win, rec.w, rec.h, 1, why)) << why;
    xh::PixelFormat f;
    ASSERT_TRUE(xh::pixelFormat(s.server.dpy, s.win, f));

    if (rec.still()) {
        const xh::Image& last = rec.frames.back();
        expectPicture(s, framed(last, rec.w, rec.h, f), "the finished picture");
        xh::resize(s.server.dpy, s.win, rec.w + 40, rec.h + 24);
        expectPicture(s, framed(last, rec.w + 40, rec.h + 24, f), "after enlarging the window");
        XClearArea(s.server.dpy, s.win, 0, 0, 0, 0, False);
        XSync(s.server.dpy, False);
        if (repaintsWhileStill(d))
            expectPicture(s, framed(last, rec.w + 40, rec.h + 24, f), "repainted after clearing it from outside");
        else
            expectPicture(s, framed(xh::Image{}, rec.w + 40, rec.h + 24, f), "after clearing it from outside");
        xh::unmap(s.server.dpy, s.win);
        ASSERT_TRUE(xh::waitViewable(s.server.dpy, s.win, false, paintSeconds, why)) << why;
        xh::map(s.server.dpy, s.win);
        expectPicture(s, framed(last, rec.w + 40, rec.h + 24, f), "after unmapping and mapping again");
    } else {
        // Its clock never runs ahead of real time, so within the recorded
        // span the window can only show recorded frames. Before its first
        // paint it shows the grey background, which is no frame: wait for
        // one, then for a later one.
        const xh::Image blank = framed(xh::Image{}, rec.w, rec.h, f);
        xh::Image first;
        for (int step = 0; step < 2; ++step) {
            xh::Image shot;
            const bool ok = xh::waitPicture(
                s.server.dpy, s.win,
                [&](const xh::Image& img) -> std::string {
                    if (xh::compare(blank, img).empty())
                        return "the window is not painted yet";
                    if (step == 1 && xh::compare(first, img).empty())
                        return "the animation does not move on";
                    std::string e;
                    return matchFrame(img, rec, f, e) >= 0 ? "" : e;
                },
                paintSeconds, shot, why);
            ASSERT_TRUE(ok) << why;
            ASSERT_LT(xh::now() - started, recordMs / 1000.0 - 1)
                << "too slow to compare: the animation ran past the recorded span";
            first = shot;
        }
        xh::resize(s.server.dpy, s.win, rec.w + 40, rec.h + 24);
        xh::Image shot;
        ASSERT_TRUE(xh::waitPicture(
            s.server.dpy, s.win,
            [&](const xh::Image& img) -> std::string {
                std::string e;
                return matchFrame(img, rec, f, e) >= 0 ? "" : e;
            },
            paintSeconds, shot, why))
            << "after enlarging the window: " << why;
    }
    closeAndCheck(s);
}

std::string demoName(const ::testing::TestParamInfo<DemoCase>& i)
{
    return std::string(i.param.demo->name) + "_" + i.param.mode->name;
}

INSTANTIATE_TEST_SUITE_P(X11, Demo, ::testing::ValuesIn(demoCases()), demoName);
// A tree without demos/ (or without the headless driver) has none to compare.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Demo);

// ---------------------------------------------------------------------------
// Keys and the mouse: real events from the server's XTest extension
// (xdotool), drawn by the input probe, against the headless run of the same
// events as a script.

// The frame a recording shows at virtual time t.
const xh::Image& frameAt(const Recording& r, int t)
{
    std::size_t i = 0;
    while (i + 1 < r.frames.size() && r.times[i + 1] <= t)
        ++i;
    return r.frames[i];
}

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

// Plays the steps into a program on the X11 driver, with the server's
// auto-repeat off (held keys stay single presses, as in the script): after
// each step the window shows what the headless run of the steps' script
// shows before the next step (a tap lights a key's square for one frame
// only, so the settled picture is the one to compare).
void playSteps(const char* x11Exe, const char* shotExe, const char* title,
               const std::vector<InputStep>& steps)
{
    // In the build tree, as every file of a test.
    std::string made = X11_WORK_DIR "/x11_input_XXXXXX";
    char* dir = made.data();
    ASSERT_NE(mkdtemp(dir), nullptr) << made;
    const std::string script = std::string(dir) + "/script.txt";
    { std::ofstream(script) << inputScript(steps); }
    Recording rec;
    ASSERT_NO_FATAL_FAILURE(record(shotExe, steps.back().ms + 200, rec, {"--input", script}));
    std::remove(script.c_str());
    rmdir(dir);

    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s, plain));
    std::string why;
    ASSERT_TRUE(xh::addKeysym(s.server.dpy, XK_eacute, XK_Eacute, why)) << why; // typed in the steps
    // The pointer far from the window, as the steps' script has it at first.
    XWarpPointer(s.server.dpy, None, DefaultRootWindow(s.server.dpy), 0, 0, 0, 0, 1279, 1023);
    ASSERT_NO_FATAL_FAILURE(startProgram(s, plain, x11Exe, {}, title));
    XSetInputFocus(s.server.dpy, s.win, RevertToParent, CurrentTime);
    XAutoRepeatOff(s.server.dpy);
    XSync(s.server.dpy, False);
    xh::PixelFormat f;
    ASSERT_TRUE(xh::pixelFormat(s.server.dpy, s.win, f));
    expectPicture(s, framed(frameAt(rec, 90), rec.w, rec.h, f), "before any event");
    for (const InputStep& st : steps) {
        SCOPED_TRACE(st.what);
        for (const auto& args : st.xdo)
            ASSERT_EQ(xdotool(s, args), "");
        expectPicture(s, framed(frameAt(rec, st.ms + 90), rec.w, rec.h, f), st.what);
    }
    closeAndCheck(s);
}

// Typed text in the font's codes, presses of keys above 255, held keys,
// clicks of the three buttons where they landed.
TEST(X11Input, RealEventsDrawWhatTheHeadlessScriptDraws)
{
    playSteps(x11InputProbe, shotInputProbe, "inputprobe", inputSteps);
}

// The paint demo played with real drags, clicks and typing.
TEST(X11Input, SketchPlayedForRealDrawsWhatItsScriptDraws)
{
    const X11Demo* sketch = nullptr;
    for (const X11Demo* d = x11Demos; d->name; ++d)
        if (std::strcmp(d->name, "sketch") == 0)
            sketch = d;
    ASSERT_NE(sketch, nullptr) << "no sketch demo in this build";
    playSteps(sketch->x11, sketch->shot, "sketch", sketchSteps);
}

} // namespace

namespace {

// ---------------------------------------------------------------------------
// Keys and the mouse as the header promises them, read back from the probe's
// input log (PROBE=input): what inkey, keyDown, mouseX/Y/B, mouseW and
// mouseBX/BY give after real events.

// The log's lines from byte from on.
std::vector<std::string> logLines(const std::string& out, std::size_t from)
{
    std::vector<std::string> v;
    std::istringstream in(out.substr(std::min(from, out.size())));
    for (std::string line; std::getline(in, line);)
        v.push_back(line);
    return v;
}

// Whether want comes in lines in this order, others between allowed.
bool inOrder(const std::vector<std::string>& lines, const std::vector<std::string>& want)
{
    std::size_t i = 0;
    for (const std::string& l : lines)
        if (i < want.size() && l == want[i])
            ++i;
    return i == want.size();
}

struct LogCase {
    const char* what;
    std::vector<std::vector<std::string>> xdo; // xdotool argument lists, as in inputsteps.h
    std::vector<int> keys;                     // every inkey code, exactly
    std::vector<std::string> lines;            // other log lines that must come, in order
    int wheel;                                 // the wheel steps, summed
    std::vector<std::string> never;            // no line may start with these
};

TEST(X11Input, keysAndPointerAsTheHeaderSays)
{
    const LogCase cases[] = {
        {"keypad digits with NumLock on: the digit alone, held as the digit",
         {{"key", "Num_Lock"}, {"key", "KP_7", "KP_1"}, {"key", "Num_Lock"}, {"key", "Return"}},
         {'7', '1', 13}, {"down 55", "down 49", "down 13"}, 0, {"down 260", "down 261"}},
        {"keypad 7 with NumLock off: Home", {{"key", "KP_Home"}, {"key", "Return"}}, {260, 13},
         {"down 260", "down 13"}, 0, {"down 55"}},
        {"an old-style keysym typed as its font code (florin, 0x9F)", {{"key", "function"}, {"key", "Return"}},
         {0x9F, 13}, {}, 0, {}},
        {"Ctrl with a letter types 1-26; other Ctrl and any Alt combination nothing",
         {{"key", "ctrl+b", "ctrl+shift+z", "alt+c", "ctrl+Return", "ctrl+1", "alt+Tab", "Return"}},
         {2, 26, 13}, {"down 98", "down 122", "down 99", "down 49", "down 9", "down 13"}, 0, {}},
        {"the modifiers, either side, held and released, typing nothing",
         {{"keydown", "Shift_R"}, {"keyup", "Shift_R"}, {"keydown", "Control_L"}, {"keyup", "Control_L"},
          {"keydown", "Alt_L"}, {"keyup", "Alt_L"}, {"key", "Return"}},
         {13}, {"down 278", "up 278", "down 279", "up 279", "down 280", "up 280", "down 13"}, 0, {}},
        {"the wheel: 4 away, 5 towards, 6 and 7 ignored, no button",
         {{"mousemove", "--window", "WIN", "10", "10"}, {"click", "4"}, {"click", "5"}, {"click", "5"},
          {"click", "6"}, {"click", "7"}, {"click", "4"}, {"click", "4"}, {"mousemove", "--window", "WIN", "12", "10"}},
         {}, {"at 12 10 0"}, 1, {"press", "at 10 10 1", "at 10 10 2", "at 10 10 4"}},
        {"a drag released outside: the pointer gone, the press where it was",
         {{"mousemove", "--window", "WIN", "30", "40"},
          {"mousedown", "1"},
          {"mousemove", "--window", "WIN", "400", "250"},
          {"mouseup", "1"}},
         {}, {"press 1 30 40", "at -1 -1 0"}, 0, {}},
    };
    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s, plain));
    std::string why;
    const KeySym florin = 0x8F6; // the technical set's XK_function, an old-style keysym
    ASSERT_TRUE(xh::addKeysym(s.server.dpy, florin, florin, why)) << why;
    XWarpPointer(s.server.dpy, None, DefaultRootWindow(s.server.dpy), 0, 0, 0, 0, 1279, 1023);
    ASSERT_NO_FATAL_FAILURE(
        startProgram(s, plain, x11Probe, {"PROBE=input", "PROBE_SIZE=320x200"}, "x11_probe"));
    XSetInputFocus(s.server.dpy, s.win, RevertToParent, CurrentTime);
    XAutoRepeatOff(s.server.dpy);
    XSync(s.server.dpy, False);
    ASSERT_TRUE(xh::waitOutput(s.proc, [](const xh::Proc& p) { return p.out.find("at -1 -1 0\n") != std::string::npos; },
                               endSeconds))
        << xh::describe(s.proc);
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
            return keys.size() >= c.keys.size() && inOrder(lines, c.lines) && wheel == c.wheel;
        };
        const bool complete = xh::waitOutput(s.proc, read, 5);
        std::string log;
        for (const std::string& l : lines)
            log += l + "; ";
        EXPECT_TRUE(complete) << "the log: " << log;
        EXPECT_EQ(keys, c.keys) << "the log: " << log;
        EXPECT_EQ(wheel, c.wheel) << "the log: " << log;
        for (const std::string& l : lines)
            for (const std::string& n : c.never)
                EXPECT_NE(l.rfind(n, 0), 0u) << "unexpected: " << l << "; the log: " << log;
    }
    closeAndCheck(s);
}

// A window that appears or moves under a pointer at rest knows where it is
// without any motion.
TEST(X11Input, pointerAtRestIsKnownWhenTheWindowComesUnderIt)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s, plain));
    XWarpPointer(s.server.dpy, None, DefaultRootWindow(s.server.dpy), 0, 0, 0, 0, 50, 60);
    XSync(s.server.dpy, False);
    ASSERT_NO_FATAL_FAILURE(
        startProgram(s, plain, x11Probe, {"PROBE=input", "PROBE_SIZE=320x200"}, "x11_probe"));
    auto saw = [&](const std::string& line) {
        return xh::waitOutput(s.proc, [&](const xh::Proc& p) { return p.out.find(line) != std::string::npos; }, 10);
    };
    EXPECT_TRUE(saw("at 50 60 0\n")) << "a window opened under the pointer; " << xh::describe(s.proc);
    XWarpPointer(s.server.dpy, None, DefaultRootWindow(s.server.dpy), 0, 0, 0, 0, 600, 500);
    XSync(s.server.dpy, False);
    EXPECT_TRUE(saw("at -1 -1 0\n")) << xh::describe(s.proc);
    XMoveWindow(s.server.dpy, s.win, 530, 470);
    XSync(s.server.dpy, False);
    EXPECT_TRUE(saw("at 70 30 0\n")) << "the window moved under the pointer; " << xh::describe(s.proc);
    closeAndCheck(s);
}

} // namespace

namespace {

// ---------------------------------------------------------------------------
// Whole-number enlargement (VEXA_SCALE) and fullscreen (F11), with no window
// manager: the window's size and pictures computed here from the probe's
// pattern, each pixel a zoom x zoom square, centred on grey (black in
// fullscreen) at the largest whole zoom that fits.

// The expected w x h window showing img at zoom z, centred, on bg.
xh::Image zoomed(const xh::Image& img, int w, int h, int z, std::uint32_t bg, const xh::PixelFormat& f)
{
    const int ox = std::max(0, (w - img.w * z) / 2), oy = std::max(0, (h - img.h * z) / 2);
    xh::Image e;
    e.w = w;
    e.h = h;
    e.px.resize(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int ix = (x - ox) / z, iy = (y - oy) / z;
            const bool in = x >= ox && y >= oy && ix < img.w && iy < img.h;
            e.px[std::size_t(y) * std::size_t(w) + std::size_t(x)] = xh::throughFormat(f, in ? img.at(ix, iy) : bg);
        }
    return e;
}

// The zoom VEXA_SCALE=auto gives a w x h image on the harness's 1280x1024
// screen, which no window manager shrinks: within three quarters of it.
int autoZoomOf(int w, int h)
{
    return std::max(1, std::min(1280 * 3 / 4 / w, 1024 * 3 / 4 / h));
}

TEST(X11Zoom, enlargedWindowResizedAndFullscreen)
{
    const int w = 300, h = 200;
    const xh::Image img = patternImage(w, h);
    struct Case {
        const char* scale;
        int zoom;
        const Mode& mode; // how the pixels travel
    } cases[] = {{"2", 2, modes[0]},
                 {"3", 3, modes[0]},
                 {"auto", autoZoomOf(w, h), modes[0]},
                 {"2", 2, modes[1]},
                 {"3", 3, modes[4]},
                 {"2", 2, modes[6]}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("VEXA_SCALE=") + c.scale + ", " + c.mode.name);
        Session s;
        ASSERT_NO_FATAL_FAILURE(startServer(s, c.mode));
        ASSERT_NO_FATAL_FAILURE(startProgram(
            s, c.mode, x11Probe, {"PROBE=picture", "PROBE_SIZE=300x200", std::string("VEXA_SCALE=") + c.scale},
            "x11_probe"));
        std::string why;
        const int z = c.zoom;
        ASSERT_TRUE(xh::waitSize(s.server.dpy, s.win, w * z, h * z, paintSeconds, why)) << why;
        xh::PixelFormat f;
        ASSERT_TRUE(xh::pixelFormat(s.server.dpy, s.win, f));
        expectPicture(s, zoomed(img, w * z, h * z, z, grey, f), "the enlarged picture");

        XSetInputFocus(s.server.dpy, s.win, RevertToParent, CurrentTime);
        XSync(s.server.dpy, False);
        ASSERT_EQ(xdotool(s, {"key", "F11"}), "");
        ASSERT_TRUE(xh::waitSize(s.server.dpy, s.win, 1280, 1024, paintSeconds, why)) << "fullscreen: " << why;
        expectPicture(s, zoomed(img, 1280, 1024, std::min(1280 / w, 1024 / h), 0x000000, f),
                      "fullscreen: the largest zoom, centred on black");
        ASSERT_EQ(xdotool(s, {"key", "F11"}), "");
        ASSERT_TRUE(xh::waitSize(s.server.dpy, s.win, w * z, h * z, paintSeconds, why)) << "back: " << why;
        expectPicture(s, zoomed(img, w * z, h * z, z, grey, f), "out of fullscreen, as it was");

        // Resized by the user: the largest zoom that fits, centred on grey;
        // smaller than the image at 1, at 1 from the top-left.
        for (const auto& size : {std::pair{2 * w + 57, 2 * h + 31}, std::pair{w + 9, 3 * h}, std::pair{w - 20, h - 10}}) {
            SCOPED_TRACE("resized to " + std::to_string(size.first) + "x" + std::to_string(size.second));
            xh::resize(s.server.dpy, s.win, size.first, size.second);
            ASSERT_TRUE(xh::waitSize(s.server.dpy, s.win, size.first, size.second, paintSeconds, why)) << why;
            const int fit = std::max(1, std::min(size.first / w, size.second / h));
            expectPicture(s, zoomed(img, size.first, size.second, fit, grey, f), "after the resize");
        }
        closeAndCheck(s);
    }
}

// F11 in a window at 1:1: fullscreen enlarges too, and leaving it gives the
// window back 1:1 as it was; the program sees F11 all the same.
TEST(X11Zoom, fullscreenOfAPlainWindowAndBack)
{
    const int w = 300, h = 200;
    const xh::Image img = patternImage(w, h);
    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s, plain));
    ASSERT_NO_FATAL_FAILURE(startProgram(s, plain, x11Probe, {"PROBE=picture", "PROBE_SIZE=300x200"}, "x11_probe"));
    xh::PixelFormat f;
    ASSERT_TRUE(xh::pixelFormat(s.server.dpy, s.win, f));
    std::string why;
    XSetInputFocus(s.server.dpy, s.win, RevertToParent, CurrentTime);
    XSync(s.server.dpy, False);
    ASSERT_EQ(xdotool(s, {"key", "F11"}), "");
    ASSERT_TRUE(xh::waitSize(s.server.dpy, s.win, 1280, 1024, paintSeconds, why)) << why;
    expectPicture(s, zoomed(img, 1280, 1024, 4, 0x000000, f), "fullscreen");
    ASSERT_EQ(xdotool(s, {"key", "F11"}), "");
    ASSERT_TRUE(xh::waitSize(s.server.dpy, s.win, w, h, paintSeconds, why)) << why;
    expectPicture(s, framed(img, w, h, f), "1:1 again");
    xh::resize(s.server.dpy, s.win, w + 40, h + 20);
    expectPicture(s, framed(img, w + 40, h + 20, f), "resized: 1:1, centred");
    closeAndCheck(s);
}

// The pointer in image pixels at every zoom: inside each enlarged pixel, on
// the border around the image (-1), and in fullscreen.
TEST(X11Zoom, pointerMapsToImagePixels)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s, plain));
    XWarpPointer(s.server.dpy, None, DefaultRootWindow(s.server.dpy), 0, 0, 0, 0, 1279, 1023);
    ASSERT_NO_FATAL_FAILURE(startProgram(s, plain, x11Probe, {"PROBE=input", "PROBE_SIZE=300x200", "VEXA_SCALE=3"},
                                         "x11_probe"));
    XSetInputFocus(s.server.dpy, s.win, RevertToParent, CurrentTime);
    XSync(s.server.dpy, False);
    auto at = [&](int x, int y, const std::string& line) {
        const std::size_t from = s.proc.out.size();
        ASSERT_EQ(xdotool(s, {"mousemove", "--window", "WIN", std::to_string(x), std::to_string(y)}), "");
        EXPECT_TRUE(xh::waitOutput(s.proc,
                                   [&](const xh::Proc& p) {
                                       return p.out.find(line + "\n", from) != std::string::npos;
                                   },
                                   10))
            << "window (" << x << ", " << y << "): expected '" << line << "'; the log since: " << s.proc.out.substr(from);
    };
    at(0, 0, "at 0 0 0");
    at(32, 62, "at 10 20 0"); // the last window pixel of image pixel (10, 20)
    at(33, 63, "at 11 21 0");
    at(899, 599, "at 299 199 0");
    std::string why;
    xh::resize(s.server.dpy, s.win, 900 + 40, 600 + 30); // zoom 3 still, 20 and 15 pixels of border
    ASSERT_TRUE(xh::waitSize(s.server.dpy, s.win, 940, 630, paintSeconds, why)) << why;
    at(10, 100, "at -1 -1 0");
    at(20, 15, "at 0 0 0");
    at(919, 614, "at 299 199 0");
    at(920, 614, "at -1 -1 0");
    ASSERT_EQ(xdotool(s, {"key", "F11"}), ""); // zoom 4 on 1280x1024: the image at (40, 112)
    ASSERT_TRUE(xh::waitSize(s.server.dpy, s.win, 1280, 1024, paintSeconds, why)) << why;
    at(39, 500, "at -1 -1 0");
    at(40 + 4 * 7 + 3, 112 + 4 * 9, "at 7 9 0");
    closeAndCheck(s);
}

} // namespace

namespace {

// Under a reparenting window manager (which maps the window late, framed)
// the enlarged window is as large and shows the same picture.
TEST(X11Zoom, enlargedUnderAWindowManager)
{
    const int w = 200, h = 120, z = 2;
    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s, plain));
    xh::Proc wm;
    std::string why;
    ASSERT_TRUE(xh::startFramingWm(s.server, 0.3, wm, why)) << why;
    ASSERT_NO_FATAL_FAILURE(startProgram(s, plain, x11Probe, {"PROBE=picture", "PROBE_SIZE=200x120", "VEXA_SCALE=2"},
                                         "x11_probe"));
    ASSERT_TRUE(xh::waitSize(s.server.dpy, s.win, w * z, h * z, paintSeconds, why)) << why;
    xh::PixelFormat f;
    ASSERT_TRUE(xh::pixelFormat(s.server.dpy, s.win, f));
    expectPicture(s, zoomed(patternImage(w, h), w * z, h * z, z, grey, f), "the enlarged picture, framed");
    closeAndCheck(s);
    xh::stop(wm);
}

} // namespace

namespace {

// ---------------------------------------------------------------------------
// Recording (VEXA_RECORD, F12): the GIF read back frame by frame shows only
// frames the headless driver records for the same program, in its order.

const X11Demo* demoNamed(const char* name)
{
    for (const X11Demo* d = x11Demos; d->name; ++d)
        if (std::strcmp(d->name, name) == 0)
            return d;
    return nullptr;
}

TEST(X11Record, recordingPlaysBackAsTheHeadlessRecord)
{
    const X11Demo* d = demoNamed("tumbler");
    ASSERT_NE(d, nullptr) << "no tumbler demo in this build";
    Recording headless;
    ASSERT_NO_FATAL_FAILURE(record(d->shot, 15000, headless));
    const std::string dir = shot::freshDir("x11_record");
    const std::string gif = dir + "/tumbler.gif";
    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s, plain));
    ASSERT_NO_FATAL_FAILURE(startProgram(s, plain, d->x11, {"VEXA_RECORD=" + gif}, d->name));
    usleep(1500000);
    xh::sendDelete(s.server.dpy, s.win);
    ASSERT_TRUE(xh::waitExit(s.proc, endSeconds)) << xh::describe(s.proc);
    EXPECT_EQ(s.proc.code, 0) << xh::describe(s.proc);
    EXPECT_NE(s.proc.err.find("tumbler: recorded "), std::string::npos) << s.proc.err;
    shot::Recording played;
    ASSERT_EQ(shot::readGif(gif, played), "");
    ASSERT_EQ(played.w, headless.w);
    ASSERT_EQ(played.h, headless.h);
    ASSERT_GE(played.frames.size(), 10u) << "a second and a half of animation";
    std::size_t at = 0; // the headless frame the last GIF frame matched
    for (std::size_t i = 0; i < played.frames.size(); ++i) {
        const shot::Image& g = played.frames[i].image;
        std::size_t k = at;
        while (k < headless.frames.size() && !std::equal(g.px.begin(), g.px.end(), headless.frames[k].px.begin()))
            ++k;
        ASSERT_LT(k, headless.frames.size()) << "GIF frame " << i << " is no later headless frame";
        EXPECT_GE(played.frames[i].time, 10u) << "frame " << i << " has no delay";
        at = k;
    }
    std::remove(gif.c_str());
    rmdir(dir.c_str());
}

// F12 starts a recording to NAME-N.gif in the current directory (the first
// N free) and stops it, saying so; the program still sees F12; the file has
// no temporary left beside it.
TEST(X11Record, f12StartsAndStops)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s, plain));
    const std::string dir = shot::freshDir("x11_f12");
    { std::ofstream(dir + "/recprobe-1.gif") << "taken"; }
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    xh::ProcOptions o;
    o.exe = x11Probe;
    o.env = {xh::displayEnv(s.server), "PROBE=input", "PROBE_SIZE=200x100"};
    std::string why;
    const bool started = xh::start(s.proc, {"recprobe"}, o, why);
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_TRUE(started) << why;
    s.win = xh::waitWindow(s.server.dpy, "recprobe", startSeconds, why);
    ASSERT_NE(s.win, 0u) << why;
    XSetInputFocus(s.server.dpy, s.win, RevertToParent, CurrentTime);
    XSync(s.server.dpy, False);
    ASSERT_EQ(xdotool(s, {"key", "F12"}), "");
    auto said = [&](const std::string& text) {
        return xh::waitOutput(s.proc, [&](const xh::Proc& p) { return p.err.find(text) != std::string::npos; }, 10);
    };
    EXPECT_TRUE(said("recprobe: recording to recprobe-2.gif\n")) << xh::describe(s.proc);
    ASSERT_EQ(xdotool(s, {"mousemove", "--window", "WIN", "10", "10"}), "");
    usleep(200000);
    ASSERT_EQ(xdotool(s, {"key", "F12"}), "");
    EXPECT_TRUE(said(" to recprobe-2.gif\n")) << xh::describe(s.proc);
    EXPECT_TRUE(xh::waitOutput(s.proc,
                               [](const xh::Proc& p) {
                                   return p.out.find("key 277\n") != std::string::npos; // F12
                               },
                               10))
        << xh::describe(s.proc);
    xh::sendDelete(s.server.dpy, s.win);
    ASSERT_TRUE(xh::waitExit(s.proc, endSeconds)) << xh::describe(s.proc);
    EXPECT_EQ(s.proc.code, 0) << xh::describe(s.proc);
    shot::Recording r;
    EXPECT_EQ(shot::readGif(dir + "/recprobe-2.gif", r), "");
    EXPECT_GE(r.frames.size(), 1u);
    for (const char* name : {"/recprobe-1.gif", "/recprobe-2.gif"})
        std::remove((dir + name).c_str());
    EXPECT_EQ(rmdir(dir.c_str()), 0) << "something else was left in " << dir;
}

} // namespace

namespace {

// F11 under a window manager that offers the fullscreen state: the driver
// asks it (the client gets _NET_WM_STATE_FULLSCREEN), the picture fills the
// screen centred on black, and leaving gives back the window as it was.
TEST(X11Zoom, fullscreenThroughTheWindowManager)
{
    const int w = 200, h = 120, z = 2;
    const xh::Image img = patternImage(w, h);
    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s, plain));
    xh::Proc wm;
    std::string why;
    ASSERT_TRUE(xh::startFramingWm(s.server, 0, wm, why, true)) << why;
    ASSERT_NO_FATAL_FAILURE(startProgram(s, plain, x11Probe, {"PROBE=picture", "PROBE_SIZE=200x120", "VEXA_SCALE=2"},
                                         "x11_probe"));
    ASSERT_TRUE(xh::waitSize(s.server.dpy, s.win, w * z, h * z, paintSeconds, why)) << why;
    xh::PixelFormat f;
    ASSERT_TRUE(xh::pixelFormat(s.server.dpy, s.win, f));
    expectPicture(s, zoomed(img, w * z, h * z, z, grey, f), "the enlarged picture, framed");
    XSetInputFocus(s.server.dpy, s.win, RevertToParent, CurrentTime);
    XSync(s.server.dpy, False);
    const Atom state = XInternAtom(s.server.dpy, "_NET_WM_STATE", False);
    const Atom full = XInternAtom(s.server.dpy, "_NET_WM_STATE_FULLSCREEN", False);
    auto fullscreen = [&] {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        bool is = XGetWindowProperty(s.server.dpy, s.win, state, 0, 16, False, XA_ATOM, &type, &format, &n, &after,
                                     &data) == Success &&
                  n >= 1 && reinterpret_cast<const Atom*>(data)[0] == full;
        if (data)
            XFree(data);
        return is;
    };
    ASSERT_EQ(xdotool(s, {"key", "F11"}), "");
    ASSERT_TRUE(xh::waitSize(s.server.dpy, s.win, 1280, 1024, paintSeconds, why)) << why;
    EXPECT_TRUE(fullscreen()) << "the window manager was not asked";
    expectPicture(s, zoomed(img, 1280, 1024, std::min(1280 / w, 1024 / h), 0x000000, f), "fullscreen");
    ASSERT_EQ(xdotool(s, {"key", "F11"}), "");
    ASSERT_TRUE(xh::waitSize(s.server.dpy, s.win, w * z, h * z, paintSeconds, why)) << why;
    EXPECT_FALSE(fullscreen());
    expectPicture(s, zoomed(img, w * z, h * z, z, grey, f), "out of fullscreen, as it was");
    closeAndCheck(s);
    xh::stop(wm);
}

} // namespace

namespace {

// A recording that cannot be made is said and the program runs on; one that
// a signal ends leaves nothing behind, neither the file nor its temporary.
TEST(X11Record, failedOrKilledRecordingLeavesNothing)
{
    const std::string dir = shot::freshDir("x11_record_fail");
    struct Case {
        const char* what;
        std::string path;
        int signal; // sent while it records; 0: closed
        const char* said;
    } cases[] = {
        {"a directory that does not exist", dir + "/none/x.gif", 0, "x11_probe: cannot record to "},
        {"ended by SIGTERM", dir + "/term.gif", SIGTERM, "x11_probe: recording to "},
        {"ended by SIGINT", dir + "/int.gif", SIGINT, "x11_probe: recording to "},
    };
    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s, plain));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(startProgram(s, plain, x11Probe,
                                             {"PROBE=input", "PROBE_SIZE=200x100", "VEXA_RECORD=" + c.path},
                                             "x11_probe"));
        EXPECT_TRUE(xh::waitOutput(s.proc, [](const xh::Proc& p) { return p.out.find("ready") != std::string::npos; },
                                   endSeconds));
        usleep(200000);
        if (c.signal)
            xh::sendSignal(s.proc, c.signal);
        else
            xh::sendDelete(s.server.dpy, s.win);
        ASSERT_TRUE(xh::waitExit(s.proc, endSeconds)) << xh::describe(s.proc);
        EXPECT_EQ(s.proc.signal, c.signal) << xh::describe(s.proc);
        EXPECT_EQ(s.proc.err.rfind(c.said, 0), 0u) << s.proc.err;
        xh::stop(s.proc);
    }
    EXPECT_EQ(rmdir(dir.c_str()), 0) << "something was left in " << dir;
}

} // namespace

namespace {

// Each demo that draws a finished picture, at VEXA_SCALE=2: its window is
// twice the recorded image each way and shows the headless driver's last
// frame enlarged, each pixel a 2x2 square.
TEST(X11Zoom, demosShowTheHeadlessRecordEnlarged)
{
    int still = 0;
    for (const X11Demo* d = x11Demos; d->name; ++d) {
        Recording rec;
        ASSERT_NO_FATAL_FAILURE(record(d->shot, 3000, rec));
        if (!rec.still())
            continue;
        SCOPED_TRACE(d->name);
        ++still;
        Session s;
        ASSERT_NO_FATAL_FAILURE(startServer(s, plain));
        ASSERT_NO_FATAL_FAILURE(startProgram(s, plain, d->x11, {"VEXA_SCALE=2"}, d->name));
        std::string why;
        ASSERT_TRUE(xh::waitSize(s.server.dpy, s.win, 2 * rec.w, 2 * rec.h, paintSeconds, why)) << why;
        xh::PixelFormat f;
        ASSERT_TRUE(xh::pixelFormat(s.server.dpy, s.win, f));
        expectPicture(s, zoomed(rec.frames.back(), 2 * rec.w, 2 * rec.h, 2, grey, f), "the finished picture at 2x");
        closeAndCheck(s);
    }
    EXPECT_GT(still, 0) << "no demo draws a finished picture";
}

} // namespace

namespace {

// VEXA_SCALE values that are no zoom are said once and taken as auto (4 for
// 200x100 on the harness's 1280x1024 screen), as an empty value is without
// a word; a zoom that would make the window larger than the screen is cut
// to one that fits (at least 1), and so is one whose enlarged side would
// pass the protocol's 32767.
TEST(X11Zoom, scaleValuesOutsideTheRule)
{
    struct Case {
        std::string value, size;
        int w, h;        // the window
        bool complaint;  // a message on stderr
    } cases[] = {
        {"0", "200x100", 800, 400, true},       {"17", "200x100", 800, 400, true},
        {"abc", "200x100", 800, 400, true},     {"2x", "200x100", 800, 400, true},
        {"-3", "200x100", 800, 400, true},      {"", "200x100", 800, 400, false},
        {"16", "2100x10", 2100, 10, false},     {"3", "17000x10", 17000, 10, false},
        {"16", "160x60", 1280, 480, false},     {"2", "200x100", 400, 200, false},
    };
    Session s;
    ASSERT_NO_FATAL_FAILURE(startServer(s, plain));
    for (const Case& c : cases) {
        SCOPED_TRACE("VEXA_SCALE=" + c.value + ", " + c.size);
        ASSERT_NO_FATAL_FAILURE(startProgram(s, plain, x11Probe,
                                             {"PROBE=picture", "PROBE_SIZE=" + c.size, "VEXA_SCALE=" + c.value},
                                             "x11_probe"));
        std::string why;
        EXPECT_TRUE(xh::waitSize(s.server.dpy, s.win, c.w, c.h, paintSeconds, why)) << why;
        xh::sendDelete(s.server.dpy, s.win);
        ASSERT_TRUE(xh::waitExit(s.proc, endSeconds)) << xh::describe(s.proc);
        EXPECT_EQ(s.proc.code, 0);
        if (c.complaint)
            EXPECT_EQ(s.proc.err, "x11_probe: VEXA_SCALE=" + c.value + " is no zoom (1 to 16, or auto): auto\n");
        else
            EXPECT_EQ(s.proc.err, "");
        xh::stop(s.proc);
    }
}

// ---------------------------------------------------------------------------
// The driver contract (tests/support/contract.h) on this driver: the
// programs of tests/support on it, in a server of the test's own.

class X11Platform : public contract::Platform {
public:
    ~X11Platform() override { xh::stopXvfb(server_); }
    std::string unavailable() override { return ""; }
    Display* display() override
    {
        ensure();
        return server_.dpy;
    }
    std::string displayEnv() override
    {
        ensure();
        return xh::displayEnv(server_);
    }
    std::string start(const std::string& name, const contract::Launch& l, xh::Proc& p, Window& win) override
    {
        ensure();
        const ContractProgram* prog = contractProgram(name);
        if (!prog)
            return "no program " + name + " in this build";
        xh::ProcOptions o;
        // The zoom given, whatever the default of a window is.
        o.env = {"VEXA_SCALE=1", xh::displayEnv(server_)};
        o.env.insert(o.env.end(), l.env.begin(), l.env.end());
        if (!l.home.empty())
            o.env.push_back("HOME=" + l.home);
        o.stdinPipe = l.stdinPipe;
        std::string why;
        if (!xh::start(p, {prog->x11}, o, why))
            return why;
        if (l.noWindow)
            return "";
        win = xh::waitWindow(server_.dpy, name, startSeconds, why);
        return win ? "" : why + "; the program " + xh::describe(p);
    }
    std::string title(const std::string& name) override { return name; }
    std::string headless(const std::string& name) override
    {
        const ContractProgram* prog = contractProgram(name);
        return prog ? prog->shot : "";
    }
    std::string workDir() override { return X11_CONTRACT_DIR; }
    // Memory exhausted in vx_init (before vxMain), in openWin for the image
    // (before any window) or for a 16384x16384 window's 1 GiB: the program
    // says "out of memory for" the font or the window and fails with status
    // 1, having shown nothing and run nothing after the allocation. The
    // sanitizer build limits allocations through AddressSanitizer's options
    // (it reserves more address space than any limit allows); the plain build
    // limits the address space itself, which only the large window can meet.
    void outOfMemory() override
    {
        struct Case {
            const char* what;
            const char* size;
            const char* limitMb; // vx_init takes 2 MiB at once, a 1500x1000 image 6 MB
            const char* said;    // the library's reason, after the program's name
        } cases[] = {{"in vx_init", "1500x1000", "1", "x11_probe: out of memory for the font\n"},
                     {"in openWin", "1500x1000", "4", "x11_probe: out of memory for the window\n"},
                     {"a 16384x16384 window", "16384x16384", "900", "x11_probe: out of memory for the window\n"}};
        ensure();
        xh::Proc proc;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            xh::ProcOptions o;
            o.env = {xh::displayEnv(server_), "PROBE=picture", std::string("PROBE_SIZE=") + c.size};
            std::vector<std::string> argv = {x11Probe};
#ifdef __SANITIZE_ADDRESS__
            o.env.push_back(std::string("ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=") + c.limitMb);
#else
            if (std::strcmp(c.size, "16384x16384") != 0)
                continue; // a limit that small would stop the loader already
            argv = {"prlimit", "--as=" + std::to_string(std::stoll(c.limitMb) << 20), x11Probe};
#endif
            std::string why;
            ASSERT_TRUE(xh::start(proc, argv, o, why)) << why;
            ASSERT_TRUE(xh::waitExit(proc, endSeconds)) << xh::describe(proc);
            EXPECT_EQ(proc.code, 1) << xh::describe(proc);
            const std::string said = c.said; // after the sanitizer's own warning
            EXPECT_TRUE(proc.err.size() >= said.size() && proc.err.compare(proc.err.size() - said.size(),
                                                                               said.size(), said) == 0)
                << xh::describe(proc);
            EXPECT_EQ(proc.out, "") << "vxMain went on after the failed allocation";
            EXPECT_TRUE(listWindowsTitled(server_.dpy, "x11_probe").empty()) << "a window was left behind";
            xh::stop(proc);
        }
    }

private:
    void ensure()
    {
        if (server_.dpy)
            return;
        std::string why;
        if (!xh::startXvfb(server_, why))
            ADD_FAILURE() << why;
    }
    static const ContractProgram* contractProgram(const std::string& name)
    {
        for (const ContractProgram& p : contractPrograms)
            if (p.name && name == p.name)
                return &p;
        return nullptr;
    }
    xh::Server server_;
};

X11Platform x11Platform;
VEXA_CONTRACT_TESTS(X11, x11Platform);

} // namespace
