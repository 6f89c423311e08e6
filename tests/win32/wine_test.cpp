// The Windows builds of the demos and of the probes in tests/win32, run as
// real 32-bit (wine_test) or 64-bit (wine64_test) Windows programs under Wine, in a private Xvfb that this test
// starts, with a private WINEPREFIX in the build tree prepared once per run.
//
// Wine shows a Win32 window as an X window whose inside is the window's
// drawing area (there is no window manager to add a frame), so the harness
// can find it by title, measure it, capture it and close it as a window
// manager would.

// gtest before Xlib, whose macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include "contract.h"
#include "inputsteps.h"
#include "shot.h"
#include "wine_programs.h"
#include "xharness.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Names the program in gtest's messages (found by argument-dependent lookup).
void PrintTo(const WineProgram& p, std::ostream* os)
{
    *os << p.name;
}

namespace {

// The variable's value, or the default.
std::string envOr(const char* name, const char* otherwise)
{
    const char* v = std::getenv(name);
    return v && *v ? v : otherwise;
}

// One executable for both word sizes: the 64-bit run (wine64_test) names
// its .exe files, its work directory and its prefix's architecture.
const std::string winBin = envOr("VEXA_WINE_BIN", VEXA_WIN32_BIN_DIR);    // the .exe files
const std::string workDir = envOr("VEXA_WINE_WORK", VEXA_WINE_WORK_DIR); // prefix and probe reports
const std::string wineArch = envOr("VEXA_WINE_ARCH", "win32");           // the prefix's

xh::Server server;
std::string setupError; // why the environment could not be set up, or ""

// Generous bounds: Wine's first start in a prefix, and any start on a loaded
// two-core machine, can take many seconds.
constexpr double bootSeconds = 300;
constexpr double startSeconds = 90;
constexpr double endSeconds = 30;

// The variables every Wine process of this test gets. Mono and Gecko are
// disabled so that preparing the prefix never offers to install them.
// VEXA_SCALE=1: the tests compare the window with the image 1:1 unless they
// ask for a zoom (a later VEXA_SCALE replaces it).
std::vector<std::string> wineEnv()
{
    return {"WINEPREFIX=" + workDir + "/prefix", "WINEARCH=" + wineArch, "WINEDEBUG=-all",
            "WINEDLLOVERRIDES=mscoree,mshtml=", xh::displayEnv(server), "VEXA_SCALE=1"};
}

// The program of the table by that name, or null.
const WineProgram* programNamed(const char* name)
{
    for (const WineProgram* p = winePrograms; p->name; ++p)
        if (std::strcmp(p->name, name) == 0)
            return p;
    return nullptr;
}

// The Windows path of a file of this machine, through Wine's Z: drive.
std::string winPath(const std::string& unixPath)
{
    std::string s = "Z:" + unixPath;
    for (char& c : s)
        if (c == '/')
            c = '\\';
    return s;
}

std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Shows control and high bytes of a string as \xNN, for failure messages.
std::string shown(const std::string& s)
{
    std::string r = "\"";
    for (unsigned char c : s) {
        if (c < 0x20 || c >= 0x7F || c == '"') {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            r += b;
        } else {
            r += char(c);
        }
    }
    return r + "\"";
}

// Runs a Wine process to its end; "" when it ended, else what happened.
std::string runToEnd(xh::Proc& p, const std::vector<std::string>& argv,
                     const std::vector<std::string>& env, double seconds)
{
    xh::ProcOptions o;
    o.env = env;
    std::string why;
    if (!xh::start(p, argv, o, why))
        return why;
    if (!xh::waitExit(p, seconds)) {
        std::string d = xh::describe(p);
        xh::stop(p);
        return "did not end within " + std::to_string(int(seconds)) + " s: " + d;
    }
    return "";
}

// Marks a found window as a window manager marks one that it manages, with
// WM_STATE NormalState. Wine waits for that state before it unmaps a window
// (up to two seconds, when no manager ever sets it); with it, a closed window
// goes at once, as on a real desktop.
void manage(Window win)
{
    Atom state = XInternAtom(server.dpy, "WM_STATE", False);
    long data[2] = {NormalState, 0}; // the state, and no icon window
    XChangeProperty(server.dpy, win, state, state, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(data), 2);
    XSync(server.dpy, False);
}

// Starts NAME.exe (from the Windows build of this tree, unless exe names
// another) under Wine and waits for its window, titled NAME, which it then
// marks as managed; the window, or 0 with why.
Window startShown(xh::Proc& p, const std::string& name, const std::vector<std::string>& env,
                  std::string& why, const char* exe = nullptr, bool stdinPipe = false)
{
    xh::ProcOptions o;
    o.env = env;
    o.stdinPipe = stdinPipe;
    if (!xh::start(p, {"wine", exe ? std::string(exe) : winBin + "/" + name + ".exe"}, o, why))
        return 0;
    Window win = xh::waitWindow(server.dpy, name, startSeconds, why);
    if (!win) {
        why += "; process " + xh::describe(p);
        return 0;
    }
    manage(win);
    return win;
}

// Sends the close request and waits for the process to end; "" when it ended
// with status 0, else what happened.
std::string closeAndWait(xh::Proc& p, Window win, const char* name)
{
    xh::sendDelete(server.dpy, win);
    double t0 = xh::now();
    bool ended = xh::waitExit(p, endSeconds);
    double took = xh::now() - t0;
    std::string d = xh::describe(p);
    xh::stop(p);
    if (!ended)
        return std::string("expected ") + name + " to end after WM_DELETE_WINDOW; " + d;
    std::printf("%s ended %.3f s after the close request\n", name, took);
    return p.code == 0 ? "" : std::string("expected ") + name + " to end with status 0; " + d;
}

// A fresh probe report file: its Unix path, and the variable naming it.
std::string probeFile(const std::string& name, std::vector<std::string>& env)
{
    std::string path = workDir + "/" + name + ".txt";
    std::remove(path.c_str());
    env.push_back("VEXA_PROBE_OUT=" + winPath(path));
    return path;
}

// Everything the tests share, set up once: the X server and the prefix
// (wineboot -i), whose wineserver and desktop process then serve every
// program of the run.
class WineEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        for (const char* tool : {"wine", "wineboot", "wineserver"})
            if (xh::which(tool).empty()) {
                setupError = std::string("needs Wine, but ") + tool +
                             " is not in PATH (install the packages wine and wine32:i386)";
                return;
            }
        if (access((winBin + "/launch.exe").c_str(), R_OK) != 0) {
            setupError = "needs the Windows programs, but " + winBin +
                         "/launch.exe is missing (the cross build with i686-w64-mingw32-g++)";
            return;
        }
        std::string why;
        if (!xh::startXvfb(server, why)) {
            setupError = "needs Xvfb: " + why;
            return;
        }
        double t0 = xh::now();
        xh::Proc boot;
        // With the display: the desktop process that it starts stays for the
        // later programs. Nothing asks a question (Mono and Gecko are off).
        why = runToEnd(boot, {"wineboot", "-i"}, wineEnv(), bootSeconds);
        if (why.empty() && boot.code != 0)
            why = xh::describe(boot);
        if (!why.empty()) {
            setupError = "wineboot -i failed: " + why;
            return;
        }
        std::printf("wineboot -i took %.1f s\n", xh::now() - t0);
        booted = true;
    }

    // Ends the prefix's wineserver and the desktop process that wineboot
    // started, so that nothing of this run stays behind.
    void TearDown() override
    {
        if (booted) {
            xh::Proc kill;
            runToEnd(kill, {"wineserver", "-k"}, wineEnv(), endSeconds);
        }
        xh::stopXvfb(server);
    }

private:
    bool booted = false;
};

#define NEED_WINE() ASSERT_EQ(setupError, "") << "the Wine environment is not available"

// ---------------------------------------------------------------------------
// The title rule, through the real GetCommandLineA: the launcher starts
// titleprobe.exe with exactly this command line, and the probe reads back the
// title of the window that the driver created.

struct TitleCase {
    const char* what;
    std::string cmdLine;
    std::string title;
    bool nt = false; // start below CreateProcessA, which would fill in an empty line
};

std::string hexArg(const std::string& s)
{
    std::string r = "x";
    char b[3];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02x", c);
        r += b;
    }
    return r;
}

TEST(WineTitle, FirstWordOfTheCommandLineWithoutDirectoryAndLowerCaseExe)
{
    NEED_WINE();
    const std::string name31 = "abcdefghijklmnopqrstuvwxyz01234"; // 31 bytes
    const std::vector<TitleCase> cases = {
        {"quoted path with spaces", "\"C:\\Program Files\\My Game\\Tumbler Deluxe.exe\" -x 1",
         "Tumbler Deluxe"},
        {"unquoted path, ends at the first space", "C:\\games\\tumbler.exe -x", "tumbler"},
        {"unquoted, ends at a tab", "C:\\games\\tum\tbler.exe", "tum"},
        {"no directory", "rosette.exe", "rosette"},
        {"upper-case EXE kept", "C:\\GAMES\\TUMBLER.EXE", "TUMBLER.EXE"},
        {"mixed-case Exe kept", "C:\\games\\Tumbler.Exe", "Tumbler.Exe"},
        {"exactly four bytes never shortened", ".exe", ".exe"},
        {"four bytes after the last backslash", "C:\\games\\.exe", ".exe"},
        {"five bytes lose the extension", "C:\\games\\a.exe", "a"},
        {"forward slashes are not separators", "C:/games/tumbler.exe", "C:/games/tumbler"},
        {"nor in a quoted word", "\"C:/my games/tumbler.exe\" -x", "C:/my games/tumbler"},
        {"forward slashes, whole word cut to 31 bytes", "C:/Programs/Games/Vexa/tumbler-deluxe.exe",
         "C:/Programs/Games/Vexa/tumbler-"},
        {"31 bytes kept whole", "C:\\g\\" + name31 + ".exe", name31},
        {"longer names cut to 31 bytes", "C:\\g\\" + name31 + "56789.exe", name31},
        {"extension removed before the cut", "C:\\g\\" + name31.substr(0, 29) + ".exe", name31.substr(0, 29)},
        {"unclosed quote runs to the end", "\"C:\\my games\\no end -x y", "no end -x y"},
        {"quoted word ends at its quote", "\"C:\\a b\\c.exe\"\\d.exe", "c"},
        {"quote inside an unquoted word", "C:\\a\"b\\c.exe", "c"},
        {"bytes from 0x80 up belong to the word", "C:\\jeux\\h\xE9ros.exe \xE9t\xE9", "h\xE9ros"},
        {"leading space gives an empty title", " C:\\games\\tumbler.exe", ""},
        {"empty quotes give an empty title", "\"\" tumbler.exe", ""},
        {"empty command line gives an empty title", "", "", true},
    };
    const std::string app = hexArg(winPath(winBin + "/titleprobe.exe"));
    for (const TitleCase& c : cases) {
        std::vector<std::string> env = wineEnv();
        std::string out = probeFile("title", env);
        xh::Proc p;
        std::vector<std::string> argv = {"wine", winBin + "/launch.exe", app, hexArg(c.cmdLine), "60000"};
        if (c.nt)
            argv.push_back("nt");
        std::string why = runToEnd(p, argv, env, startSeconds);
        ASSERT_EQ(why, "") << c.what << ": " << shown(c.cmdLine);
        EXPECT_EQ(p.code, 0) << c.what << ": " << shown(c.cmdLine) << ": the launcher "
                             << xh::describe(p) << " (200: not started, 201: did not end)";
        std::string seen = readFile(out);
        EXPECT_EQ(seen, "1\n" + c.title)
            << c.what << ": command line " << shown(c.cmdLine) << "\n  expected one WinClass window titled "
            << shown(c.title) << "\n  probe reported (count, newline, title) " << shown(seen);
    }
}

// ---------------------------------------------------------------------------
// Closing, the clock and start-up failure, each shown by a probe.

// setTitle before the window opens titles it as it opens, and afterwards
// retitles it (Wine shows the title as its X window's name); winW, winH and
// seedRnd as the probe reports them there.
TEST(WineCalls, TitleAndSizeAsTheProgramAsks)
{
    NEED_WINE();
    std::vector<std::string> env = wineEnv();
    const std::string png = workDir + "/calls.png";
    std::remove(png.c_str());
    env.push_back("CALLS_PNG=" + winPath(png));
    xh::Proc p;
    std::string why;
    Window win = startShown(p, "calls: opening", env, why, (winBin + "/callsprobe.exe").c_str());
    ASSERT_NE(win, 0u) << why;
    Window later = xh::waitWindow(server.dpy, "calls 0x0 200x100 same 1", startSeconds, why);
    EXPECT_NE(later, 0u) << why << "; the probe " << xh::describe(p);
    EXPECT_EQ(closeAndWait(p, later ? later : win, "callsprobe"), "");
    // savePng wrote the picture the probe drew: (x, y) is rgb(x, y, x * y & 255).
    shot::Image saved;
    ASSERT_EQ(shot::readPng(png, saved), "");
    ASSERT_EQ(saved.w, 200);
    ASSERT_EQ(saved.h, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(saved.at(x, y), std::uint32_t(x << 16 | y << 8 | ((x * y) & 255))) << x << ", " << y;
}

TEST(WineClose, CloseRequestEndsTheWaitAndTheProcessWithStatusZero)
{
    NEED_WINE();
    std::vector<std::string> env = wineEnv();
    std::string out = probeFile("close", env);
    xh::Proc p;
    std::string why;
    Window w = startShown(p, "closeprobe", env, why);
    ASSERT_NE(w, Window(0)) << why;
    ASSERT_TRUE(xh::waitUntil([&] { return readFile(out) == "waiting\n"; }, startSeconds))
        << "expected the probe to report \"waiting\" before its wait, saw " << shown(readFile(out));
    EXPECT_EQ(closeAndWait(p, w, "closeprobe"), "");
    EXPECT_EQ(readFile(out), "waiting\n") << "nothing after the interrupted wait may run";
}

TEST(WineClock, CountsDeliveredTicksNotElapsedTime)
{
    NEED_WINE();
    std::vector<std::string> env = wineEnv();
    std::string out = probeFile("clock", env);
    xh::Proc p;
    std::string why = runToEnd(p, {"wine", winBin + "/clockprobe.exe"}, env, startSeconds);
    ASSERT_EQ(why, "");
    EXPECT_EQ(p.code, 0) << xh::describe(p);
    struct Phase {
        int clock = -1, ticks = -1;
        double real = 0;
    } wait, busy, other;
    std::string report = readFile(out);
    ASSERT_EQ(std::sscanf(report.c_str(), "wait %d %d %lf\nbusy %d %d %lf\nother %d %d %lf", &wait.clock,
                          &wait.ticks, &wait.real, &busy.clock, &busy.ticks, &busy.real, &other.clock,
                          &other.ticks, &other.real),
              9)
        << "probe report " << shown(report);
    std::printf("waitNF(1000): clock +%d, %d timer messages, %.1f ms of real time\n", wait.clock, wait.ticks,
                wait.real);
    std::printf("300 ms busy, then waitNF(10): clock +%d, %d timer messages, %.1f ms of real time\n",
                busy.clock, busy.ticks, busy.real);
    ::testing::Test::RecordProperty("wait1000_real_ms", std::to_string(wait.real));

    // 10 ms for each message of timer 1 taken from the queue, and nothing else.
    EXPECT_EQ(wait.clock, 10 * wait.ticks) << "waitNF(1000)";
    EXPECT_EQ(busy.clock, 10 * busy.ticks) << "after the busy stretch";
    EXPECT_EQ(other.clock, 10 * other.ticks) << "100 messages of timer 2 moved the clock";
    // The wait lasts until the clock reaches 1000, and stops on the tick that
    // does (a second one can slip into the same pump).
    EXPECT_GE(wait.clock, 1000);
    EXPECT_LE(wait.clock, 1010);
    // 300 ms without pumping merge into one timer message (or two, as
    // above), not thirty: the clock does not follow elapsed time.
    EXPECT_GE(busy.ticks, 1);
    EXPECT_LE(busy.ticks, 2) << "timer messages after " << busy.real << " ms of busy drawing";
}

// A solid w x h image of colour c, with rectangle fills on top.
xh::Image solid(int w, int h, std::uint32_t c)
{
    xh::Image img;
    img.w = w;
    img.h = h;
    img.px.assign(std::size_t(w) * std::size_t(h), c);
    return img;
}

void fill(xh::Image& img, int x0, int y0, int x1, int y1, std::uint32_t c)
{
    for (int y = y0; y < y1 && y < img.h; ++y)
        for (int x = x0; x < x1 && x < img.w; ++x)
            img.px[std::size_t(y) * std::size_t(img.w) + std::size_t(x)] = c;
}

TEST(WinePaint, FlushRepaintsItsRectanglesOnlyAndEnlargingShowsTheBrush)
{
    NEED_WINE();
    std::vector<std::string> env = wineEnv();
    std::string out = probeFile("paint", env);
    std::string go = workDir + "/paint.go";
    std::remove(go.c_str());
    env.push_back("VEXA_PROBE_GO=" + winPath(go));
    xh::Proc p;
    std::string why;
    Window win = startShown(p, "paintprobe", env, why);
    ASSERT_NE(win, Window(0)) << why;
    xh::Image shot;
    const std::uint32_t red = 0xFF0000;
    ASSERT_TRUE(xh::waitPicture(
        server.dpy, win, [&](const xh::Image& img) { return xh::compare(solid(160, 100, 0), img); },
        startSeconds, shot, why))
        << "first the image that openWin cleared: " << why;

    // The whole image turns red; only the flushed parts of the window do.
    { std::ofstream(go.c_str()) << "go\n"; }
    ASSERT_TRUE(xh::waitUntil([&] { return readFile(out).find("flushed\n") != std::string::npos; },
                              startSeconds))
        << "probe report " << shown(readFile(out));
    xh::Image flushed = solid(160, 100, 0);
    fill(flushed, 0, 0, 10, 10, red);
    fill(flushed, 150, 90, 170, 110, red); // flshWin(20, 20, 150, 90), clipped by the window
    EXPECT_TRUE(xh::waitPicture(
        server.dpy, win, [&](const xh::Image& img) { return xh::compare(flushed, img); }, startSeconds, shot,
        why))
        << "after flshWin(10, 10, 0, 0) and flshWin(20, 20, 150, 90) of an all-red image: " << why;

    // Enlarged, the window shows the image at the largest whole zoom that
    // fits (here 1), centred, and the class brush (system colour
    // COLOR_INACTIVEBORDER) around it.
    unsigned brush = 0;
    ASSERT_EQ(std::sscanf(readFile(out).c_str(), "brush %x", &brush), 1) << shown(readFile(out));
    xh::resize(server.dpy, win, 300, 200);
    ASSERT_TRUE(xh::waitSize(server.dpy, win, 300, 200, startSeconds, why)) << why;
    xh::Image big = solid(300, 200, brush);
    fill(big, 70, 50, 230, 150, red);
    EXPECT_TRUE(xh::waitPicture(
        server.dpy, win, [&](const xh::Image& img) { return xh::compare(big, img); }, startSeconds, shot, why))
        << "enlarged to 300x200: " << why;
    EXPECT_EQ(closeAndWait(p, win, "paintprobe"), "");
}

TEST(WineStart, FailedAllocationInInitEndsCleanlyWithoutRunningTheProgram)
{
    NEED_WINE();
    std::vector<std::string> env = wineEnv();
    std::string out = probeFile("exhaust", env);
    xh::Proc p;
    std::string why = runToEnd(p, {"wine", winBin + "/exhaustprobe.exe"}, env, startSeconds);
    ASSERT_EQ(why, "");
    std::string report = readFile(out);
    ASSERT_EQ(report.substr(0, 12), "exhausted 1\n")
        << "the premise: with the address space reserved a 1 MB malloc must fail; report " << shown(report);
    EXPECT_EQ(p.code, 1) << xh::describe(p);
    EXPECT_NE(p.err.find("exhaustprobe: out of memory for the font\n"), std::string::npos) << xh::describe(p);
    // No "vxMain" line, and WinMain returned with the glyph store released.
    EXPECT_EQ(report, "exhausted 1\nexit 0 0\n");
}

TEST(WineStart, WindowWhoseByteCountWrapsIsRefused)
{
    NEED_WINE();
    if (wineArch == "win64")
        GTEST_SKIP() << "4 * 32768 * 32768 bytes do not wrap a 64-bit size_t: the case is the 32-bit build's";
    std::vector<std::string> env = wineEnv();
    std::string out = probeFile("wrap", env);
    xh::Proc p;
    std::string why = runToEnd(p, {"wine", winBin + "/wrapprobe.exe"}, env, startSeconds);
    ASSERT_EQ(why, "");
    EXPECT_EQ(readFile(out), "refused 0\nopened 640x400\n");
    EXPECT_EQ(p.code, 0) << xh::describe(p);
}

TEST(WineStart, ProgramsOwnFailedAllocationThenWaitForeverEndsWithStatusZero)
{
    NEED_WINE();
    std::vector<std::string> env = wineEnv();
    env.push_back("VEXA_PROBE_EXHAUST=own");
    std::string out = probeFile("exhaust", env);
    xh::Proc p;
    std::string why = runToEnd(p, {"wine", winBin + "/exhaustprobe.exe"}, env, startSeconds);
    ASSERT_EQ(why, "");
    std::string report = readFile(out);
    ASSERT_EQ(report.substr(0, 21), "vxMain 1\nexhausted 1\n") << "the premise: a 1 MB malloc must fail; report "
                                                               << shown(report);
    EXPECT_EQ(p.code, 0) << xh::describe(p);
    EXPECT_EQ(p.err.find("out of memory"), std::string::npos) << xh::describe(p);
    EXPECT_EQ(report, "vxMain 1\nexhausted 1\nexit 0 0\n");
}

// With no display Wine can make no window: the program says so and ends at
// once, instead of waiting for ever for ticks that never come.
TEST(WineStart, WindowThatCannotBeMadeSaysWhyAndEndsWithStatusOne)
{
    NEED_WINE();
    std::vector<std::string> env = wineEnv();
    env.push_back("DISPLAY"); // removed
    std::string out = probeFile("close", env);
    xh::Proc p;
    std::string why = runToEnd(p, {"wine", winBin + "/closeprobe.exe"}, env, startSeconds);
    ASSERT_EQ(why, "");
    EXPECT_EQ(p.code, 1) << xh::describe(p);
    EXPECT_NE(p.err.find("closeprobe: cannot create a window"), std::string::npos) << xh::describe(p);
    EXPECT_EQ(readFile(out), "") << "nothing after openWin may run";
}

// ---------------------------------------------------------------------------
// The programs, pixel for pixel against what the headless driver records.

// Every frame of a headless run, read from its --raw file.
struct Recording {
    int w = 0, h = 0;
    std::vector<xh::Image> frames;
    std::vector<std::uint32_t> times; // virtual time of each frame, in ms
};

std::uint32_t word(const std::string& s, std::size_t at)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(s.data()) + at;
    return b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24;
}

// Runs NAME-shot with the given options and reads its frames; "" or why not.
std::string record(const WineProgram& prog, const std::vector<std::string>& options, Recording& r)
{
    std::string raw = workDir + "/" + prog.name + ".raw";
    std::remove(raw.c_str());
    std::vector<std::string> argv = {prog.shot, "--raw", raw};
    argv.insert(argv.end(), options.begin(), options.end());
    xh::Proc p;
    std::string why = runToEnd(p, argv, {}, startSeconds);
    if (!why.empty() || p.code != 0)
        return "the headless run " + (why.empty() ? xh::describe(p) : why);
    std::string s = readFile(raw);
    if (s.size() < 20 || s.compare(0, 4, "VXR1") != 0)
        return "the headless run wrote no raw recording to " + raw;
    r.w = int(word(s, 4));
    r.h = int(word(s, 8));
    std::size_t count = word(s, 12), n = std::size_t(r.w) * std::size_t(r.h);
    if (s.size() != 20 + count * (4 + 4 * n))
        return "the raw recording " + raw + " has the wrong size for its header";
    for (std::size_t f = 0, at = 20; f < count; ++f) {
        r.times.push_back(word(s, at));
        xh::Image img;
        img.w = r.w;
        img.h = r.h;
        img.px.resize(n);
        std::memcpy(img.px.data(), s.data() + at + 4, 4 * n); // little-endian words
        r.frames.push_back(std::move(img));
        at += 4 + 4 * n;
    }
    return count ? "" : "the headless run recorded no frame";
}

// The index of the first recorded frame from index `from` on that equals img,
// or -1.
int frameIndex(const Recording& r, const xh::Image& img, int from = 0)
{
    for (std::size_t i = std::size_t(from); i < r.frames.size(); ++i)
        if (r.frames[i].w == img.w && r.frames[i].h == img.h && r.frames[i].px == img.px)
            return int(i);
    return -1;
}

// How the animated programs are checked: how much of the headless run to
// record, and whether the frame shown may only move forward (tumbler's does,
// though the cube's symmetry makes some later pictures equal earlier ones;
// trifade cycles through eight pictures).
struct Animation {
    const char* name;
    const char* frames; // --frames for the headless run
    bool forward;
};
const Animation animations[] = {{"tumbler", "1200", true}, {"trifade", "40", false}, {"bounce", "200", false},
                                {"sprite", "1000", false}, {"harbour", "1000", false}};

// How long the animated programs are watched after their first frame.
constexpr double watchSeconds = 4;

class WineProgramTest : public ::testing::TestWithParam<WineProgram> {};

TEST_P(WineProgramTest, ShowsWhatTheHeadlessDriverRecordsAndEndsOnClose)
{
    NEED_WINE();
    const WineProgram& prog = GetParam();
    const Animation* anim = nullptr;
    for (const Animation& a : animations)
        if (std::strcmp(a.name, prog.name) == 0)
            anim = &a;

    // The reference: a static picture's finished state is the last frame of
    // a short run; an animation records enough frames to cover the watch.
    Recording ref;
    std::string why = record(prog, {"--frames", anim ? anim->frames : "1000", "--ms", "60000"}, ref);
    ASSERT_EQ(why, "");

    xh::Proc p;
    Window win = startShown(p, prog.name, wineEnv(), why, prog.exe);
    ASSERT_NE(win, Window(0)) << why;
    xh::WinInfo info;
    ASSERT_TRUE(xh::windowInfo(server.dpy, win, info));
    EXPECT_EQ(info.w, ref.w) << "drawing area width";
    EXPECT_EQ(info.h, ref.h) << "drawing area height";

    xh::Image shot;
    if (!anim) {
        const xh::Image& finished = ref.frames.back();
        EXPECT_TRUE(xh::waitPicture(
            server.dpy, win, [&](const xh::Image& img) { return xh::compare(finished, img); }, startSeconds,
            shot, why))
            << "the window never showed the headless run's finished picture: " << why;
    } else {
        int first = -1;
        EXPECT_TRUE(xh::waitPicture(
            server.dpy, win,
            [&](const xh::Image& img) {
                first = frameIndex(ref, img);
                return first >= 0 ? "" : "the window shows none of the " + std::to_string(ref.frames.size()) +
                                             " recorded frames";
            },
            startSeconds, shot, why))
            << why;
        // Every look at the window shows exactly one recorded frame.
        int last = first, looks = 0, distinct = first >= 0;
        double end = xh::now() + watchSeconds;
        while (first >= 0 && xh::now() < end) {
            std::string cwhy;
            ASSERT_TRUE(xh::capture(server.dpy, win, shot, cwhy)) << cwhy;
            int i = frameIndex(ref, shot, anim->forward ? last : 0);
            ++looks;
            if (i < 0) {
                int back = frameIndex(ref, shot);
                if (back >= 0)
                    FAIL() << "look " << looks << ": the window went back from frame " << last + 1 << " to "
                           << back + 1;
                FAIL() << "look " << looks << ": the window shows none of the " << ref.frames.size()
                       << " recorded frames (the last one matched was frame " << last + 1 << ")";
            }
            distinct += i != last;
            last = i;
        }
        std::printf("%s: %d looks over %.0f s, %d changes of frame, frames %d to %d of %zu recorded\n",
                    prog.name, looks, watchSeconds, distinct, first + 1, last + 1, ref.frames.size());
    }

    EXPECT_EQ(closeAndWait(p, win, prog.name), "");
}

// ---------------------------------------------------------------------------
// Keys and the mouse: real events from the X server's XTest extension
// (xdotool), which Wine turns into the window's messages, drawn by the input
// probe, against the headless run of the same events as a script.

// Runs xdotool with the arguments, WIN standing for the window; "" or why not.
std::string xdotool(Window win, std::vector<std::string> args)
{
    if (xh::which("xdotool").empty())
        return "xdotool is not installed (tools/test installs it)";
    for (std::string& a : args)
        if (a == "WIN")
            a = std::to_string(win);
    args.insert(args.begin(), "xdotool");
    xh::Proc p;
    std::string why = runToEnd(p, args, {xh::displayEnv(server)}, endSeconds);
    if (why.empty() && p.code != 0)
        why = "xdotool failed: " + xh::describe(p);
    return why;
}

// The frame a recording shows at virtual time t.
const xh::Image& frameAt(const Recording& r, std::uint32_t t)
{
    std::size_t i = 0;
    while (i + 1 < r.frames.size() && r.times[i + 1] <= t)
        ++i;
    return r.frames[i];
}

// Plays the steps into NAME.exe with the server's auto-repeat off (held keys
// stay single presses, as in the script): after each step the window shows
// what the headless run of the steps' script shows before the next step.
void playSteps(const WineProgram& prog, const std::vector<InputStep>& steps)
{
    const std::string script = workDir + "/" + prog.name + ".input";
    { std::ofstream(script) << inputScript(steps); }
    Recording rec;
    ASSERT_EQ(record(prog, {"--input", script, "--ms", std::to_string(steps.back().ms + 200)}, rec), "");

    // Wine reads the keyboard's mapping as it starts: the steps' é must be on it.
    std::string why;
    ASSERT_TRUE(xh::addKeysym(server.dpy, XK_eacute, XK_Eacute, why)) << why;
    // The pointer far from the window, as the steps' script has it at first.
    XWarpPointer(server.dpy, None, DefaultRootWindow(server.dpy), 0, 0, 0, 0, 1279, 1023);
    xh::Proc p;
    Window win = startShown(p, prog.name, wineEnv(), why, prog.exe);
    ASSERT_NE(win, Window(0)) << why;
    XAutoRepeatOff(server.dpy);
    XSetInputFocus(server.dpy, win, RevertToParent, CurrentTime);
    XSync(server.dpy, False);
    xh::Image shot;
    EXPECT_TRUE(xh::waitPicture(
        server.dpy, win, [&](const xh::Image& img) { return xh::compare(frameAt(rec, 90), img); }, startSeconds,
        shot, why))
        << "before any event: " << why;
    for (const InputStep& st : steps) {
        SCOPED_TRACE(st.what);
        for (const auto& args : st.xdo)
            ASSERT_EQ(xdotool(win, args), "");
        const xh::Image& expected = frameAt(rec, std::uint32_t(st.ms + 90));
        EXPECT_TRUE(xh::waitPicture(
            server.dpy, win, [&](const xh::Image& img) { return xh::compare(expected, img); }, endSeconds, shot,
            why))
            << st.what << ": " << why;
    }
    XAutoRepeatOn(server.dpy);
    XSync(server.dpy, False);
    EXPECT_EQ(closeAndWait(p, win, prog.name), "");
}

// Typed text in the font's codes, presses of keys above 255, held keys,
// clicks of the three buttons where they landed.
TEST(WineInput, RealEventsDrawWhatTheHeadlessScriptDraws)
{
    NEED_WINE();
    playSteps({"inputprobe", VEXA_INPUT_PROBE_SHOT, nullptr}, inputSteps);
}

// The paint demo played with real drags, clicks and typing.
TEST(WineInput, SketchPlayedForRealDrawsWhatItsScriptDraws)
{
    NEED_WINE();
    const WineProgram* sketch = programNamed("sketch");
    ASSERT_NE(sketch, nullptr) << "no sketch demo in this build";
    playSteps(*sketch, sketchSteps);
}

// ---------------------------------------------------------------------------
// What the program reads of the keys and the mouse, reported line by line by
// the state probe, against what the header promises.

// The probe's report as lines.
std::vector<std::string> reportLines(const std::string& path)
{
    std::vector<std::string> v;
    std::istringstream in(readFile(path));
    for (std::string l; std::getline(in, l);)
        v.push_back(l);
    return v;
}

// The report's lines from index `from` on, joined, for failure messages.
std::string linesFrom(const std::vector<std::string>& v, std::size_t from = 0)
{
    std::string r;
    for (std::size_t i = from; i < v.size(); ++i)
        r += (r.empty() ? "" : " | ") + v[i];
    return "[" + r + "]";
}

// Waits until the report has the line from index `from` on; its index, or -1.
int waitLine(const std::string& path, const std::string& line, std::size_t from = 0)
{
    int at = -1;
    xh::waitUntil(
        [&] {
            std::vector<std::string> v = reportLines(path);
            for (std::size_t i = from; i < v.size(); ++i)
                if (v[i] == line)
                    return (at = int(i)) >= 0;
            return false;
        },
        endSeconds);
    return at;
}

// The state probe, started with the pointer far from its window, which is
// moved to (200, 200) of the screen so that there is room around it; or,
// with `where` false, left where it appeared with the pointer as it is.
struct StateProbe {
    xh::Proc p;
    Window win = 0;
    xh::WinInfo shown; // where the window first appeared
    std::string out;
    std::string why;

    explicit StateProbe(std::vector<std::string> env = wineEnv(), bool where = true)
    {
        out = probeFile("state", env);
        if (where)
            XWarpPointer(server.dpy, None, DefaultRootWindow(server.dpy), 0, 0, 0, 0, 1279, 1023);
        XSync(server.dpy, False);
        win = startShown(p, "stateprobe", env, why);
        if (!win || !xh::windowInfo(server.dpy, win, shown) || !where)
            return;
        XMoveWindow(server.dpy, win, 200, 200);
        XSetInputFocus(server.dpy, win, RevertToParent, CurrentTime);
        XSync(server.dpy, False);
        xh::WinInfo info;
        if (!xh::waitUntil([&] { return xh::windowInfo(server.dpy, win, info) && info.x == 200 && info.y == 200; },
                           endSeconds))
            why = "the window did not move to (200, 200)";
        else if (waitLine(out, "p -1 -1 0") < 0)
            why = "no first frame reported: " + linesFrom(reportLines(out));
    }
    ~StateProbe() { xh::stop(p); }
    std::vector<std::string> lines() const { return reportLines(out); }
};

#define START_STATE(probe, ...)                                                                                  \
    StateProbe probe{__VA_ARGS__};                                                                               \
    ASSERT_EQ(probe.why, "")

std::string pos(int x, int y, int b)
{
    return "p " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(b);
}

// A drag beyond the window keeps the button held and the pointer reported
// out there; letting go beyond it reads as gone (-1), and leaving is
// reported again afterwards. The press is where the button went down.
TEST(WineMouse, DragBeyondTheWindowReleaseOutsideAndLeavingAfterwards)
{
    NEED_WINE();
    START_STATE(s);
    ASSERT_EQ(xdotool(s.win, {"mousemove", "--window", "WIN", "50", "40"}), "");
    ASSERT_GE(waitLine(s.out, pos(50, 40, 0)), 0) << linesFrom(s.lines());
    ASSERT_EQ(xdotool(s.win, {"mousedown", "1"}), "");
    const int down = waitLine(s.out, pos(50, 40, 1));
    ASSERT_GE(down, 0) << linesFrom(s.lines());
    ASSERT_GE(waitLine(s.out, "d 50 40"), 0) << linesFrom(s.lines());
    ASSERT_EQ(xdotool(s.win, {"mousemove", "170", "180"}), ""); // (-30, -20) of the window
    ASSERT_GE(waitLine(s.out, pos(-30, -20, 1)), 0) << linesFrom(s.lines());
    ASSERT_EQ(xdotool(s.win, {"mousemove", "410", "250"}), ""); // beyond the right edge
    ASSERT_GE(waitLine(s.out, pos(210, 50, 1)), 0) << linesFrom(s.lines());
    ASSERT_EQ(xdotool(s.win, {"mouseup", "1"}), "");
    const int up = waitLine(s.out, pos(-1, -1, 0), std::size_t(down));
    ASSERT_GE(up, 0) << "after letting go beyond the window: " << linesFrom(s.lines(), std::size_t(down));
    std::vector<std::string> v = s.lines();
    for (int i = down; i < up; ++i) {
        if (v[std::size_t(i)][0] == 'p') {
            EXPECT_EQ(v[std::size_t(i)].back(), '1') << "the button read as let go during the drag: "
                                                     << linesFrom(v, std::size_t(down));
        }
    }
    // Back in and out again: leaving is still reported.
    ASSERT_EQ(xdotool(s.win, {"mousemove", "--window", "WIN", "20", "20"}), "");
    const int in = waitLine(s.out, pos(20, 20, 0), std::size_t(up));
    ASSERT_GE(in, 0) << linesFrom(s.lines(), std::size_t(up));
    ASSERT_EQ(xdotool(s.win, {"mousemove", "1279", "1023"}), "");
    EXPECT_GE(waitLine(s.out, pos(-1, -1, 0), std::size_t(in)), 0) << linesFrom(s.lines(), std::size_t(in));

    // A press, a move and a release in quick succession: the press is where
    // the button went down.
    ASSERT_EQ(xdotool(s.win, {"mousemove", "--window", "WIN", "20", "30", "mousedown", "1", "mousemove", "--window",
                              "WIN", "100", "90", "mouseup", "1"}),
              "");
    EXPECT_GE(waitLine(s.out, pos(100, 90, 0), std::size_t(in)), 0) << linesFrom(s.lines(), std::size_t(in));
    std::string press;
    for (const std::string& l : s.lines())
        if (l[0] == 'd')
            press = l;
    EXPECT_EQ(press, "d 20 30") << linesFrom(s.lines());
}

// Wheel notches, each WHEEL_DELTA, as steps: away from the user positive.
TEST(WineMouse, WheelStepsAddUpBothWays)
{
    NEED_WINE();
    START_STATE(s);
    auto sum = [&] {
        int n = 0;
        for (const std::string& l : s.lines())
            if (l[0] == 'w')
                n += std::atoi(l.c_str() + 2);
        return n;
    };
    ASSERT_EQ(xdotool(s.win, {"mousemove", "--window", "WIN", "50", "40"}), "");
    ASSERT_GE(waitLine(s.out, pos(50, 40, 0)), 0) << linesFrom(s.lines());
    ASSERT_EQ(xdotool(s.win, {"click", "--repeat", "3", "--delay", "20", "4"}), "");
    EXPECT_TRUE(xh::waitUntil([&] { return sum() == 3; }, endSeconds)) << linesFrom(s.lines());
    ASSERT_EQ(xdotool(s.win, {"click", "5"}), "");
    EXPECT_TRUE(xh::waitUntil([&] { return sum() == 2; }, endSeconds)) << linesFrom(s.lines());
    EXPECT_EQ(s.lines().back(), "w -1");
}

// Shift, Ctrl and Alt for keyDown, either side; the modifier is up only when
// both sides are. Ctrl with a letter types 1-26, Ctrl with any other key and
// Alt with any key type nothing; Alt+F4 still closes the window.
TEST(WineKeys, ModifiersAndTheRuleForCtrlAndAlt)
{
    NEED_WINE();
    START_STATE(s);
    struct Step {
        std::vector<std::string> xdo;
        const char* line; // the report line it brings, or null
    };
    const std::vector<Step> steps = {
        {{"keydown", "Shift_L"}, "m 1 0 0"},   {{"keydown", "Shift_R"}, nullptr},
        {{"keyup", "Shift_L"}, nullptr},       {{"mousemove", "--window", "WIN", "5", "5"}, "p 5 5 0"},
        {{"keyup", "Shift_R"}, "m 0 0 0"},     {{"keydown", "Control_R"}, "m 0 1 0"},
        {{"keyup", "Control_R"}, "m 0 0 0"},   {{"keydown", "Alt_L"}, "m 0 0 1"},
        {{"keyup", "Alt_L"}, "m 0 0 0"},
    };
    std::size_t from = 0;
    for (const Step& st : steps) {
        ASSERT_EQ(xdotool(s.win, st.xdo), "");
        if (st.line) {
            const int at = waitLine(s.out, st.line, from);
            ASSERT_GE(at, 0) << "after " << st.xdo[0] << " " << st.xdo[1] << ": " << linesFrom(s.lines(), from);
            from = std::size_t(at) + 1;
        }
    }
    std::vector<std::string> v = s.lines();
    EXPECT_EQ(std::count(v.begin(), v.end(), "m 0 0 0"), 3) << "Shift let go while the other was held: "
                                                            << linesFrom(v);

    const std::size_t typedFrom = v.size();
    ASSERT_EQ(xdotool(s.win, {"key", "--delay", "30", "ctrl+a", "ctrl+z", "ctrl+Return", "ctrl+1", "ctrl+bracketleft",
                              "ctrl+space", "alt+a", "alt+1", "Return", "b"}),
              "");
    ASSERT_GE(waitLine(s.out, "k 98", typedFrom), 0) << linesFrom(s.lines(), typedFrom);
    v = s.lines();
    std::vector<std::string> typed;
    for (std::size_t i = typedFrom; i < v.size(); ++i)
        if (v[i][0] == 'k')
            typed.push_back(v[i]);
    EXPECT_EQ(typed, (std::vector<std::string>{"k 1", "k 26", "k 13", "k 98"}));

    ASSERT_EQ(xdotool(s.win, {"key", "alt+F4"}), "");
    EXPECT_TRUE(xh::waitExit(s.p, endSeconds)) << "Alt+F4 must close the window";
    EXPECT_EQ(s.p.code, 0) << xh::describe(s.p);
}

// With NumLock on, the keypad's keys are its digits and signs, for keyDown
// as for inkey, as on X11 and the web.
TEST(WineKeys, TheKeypadWithNumLockOn)
{
    NEED_WINE();
    START_STATE(s);
    XKeyboardState keyboard;
    XGetKeyboardControl(server.dpy, &keyboard);
    XAutoRepeatOff(server.dpy); // one press a key, while the test waits for it
    XSync(server.dpy, False);
    ASSERT_EQ(xdotool(s.win, {"key", "Num_Lock"}), "");
    struct Step {
        const char* key;
        std::string held, typed;
    } steps[] = {{"KP_5", "h 5", "k 53"}, {"KP_0", "h 0", "k 48"}, {"KP_9", "h 9", "k 57"},
                 {"KP_Add", "h +", "k 43"}, {"KP_Multiply", "h *", "k 42"}, {"KP_Decimal", "h .", "k 46"}};
    std::size_t from = 0;
    std::string failed;
    for (const Step& st : steps) {
        if (!xdotool(s.win, {"key", st.key}).empty()) // pressed and released: keyDown reports it once
            break;
        const int held = waitLine(s.out, st.held, from), typed = waitLine(s.out, st.typed, from);
        const int up = waitLine(s.out, "h", std::size_t(std::max(held, 0)));
        if (held < 0 || typed < 0 || up < 0)
            failed += std::string(st.key) + (held < 0 ? " not held;" : "") + (typed < 0 ? " not typed;" : "") +
                      (up < 0 ? " not let go;" : "");
        from = std::size_t(std::max({held, typed, up, int(from)}));
    }
    xdotool(s.win, {"key", "Num_Lock"}); // off again for the tests after
    if (keyboard.global_auto_repeat == AutoRepeatModeOn)
        XAutoRepeatOn(server.dpy);
    XSync(server.dpy, False);
    EXPECT_EQ(failed, "") << linesFrom(s.lines());
}

// A window that appears or moves under a pointer at rest reports where the
// pointer is over it, and reports it gone when it moves away.
TEST(WineMouse, WindowAppearingOrMovingUnderAPointerAtRest)
{
    NEED_WINE();
    xh::WinInfo at;
    {
        START_STATE(first);
        at = first.shown; // where Wine puts a new window, the same each time
    }
    XWarpPointer(server.dpy, None, DefaultRootWindow(server.dpy), 0, 0, 0, 0, at.x + 40, at.y + 30);
    START_STATE(s, wineEnv(), false);
    ASSERT_EQ(s.shown.x, at.x);
    ASSERT_EQ(s.shown.y, at.y);
    int seen = waitLine(s.out, pos(40, 30, 0));
    ASSERT_GE(seen, 0) << "appeared under the pointer: " << linesFrom(s.lines());
    XMoveWindow(server.dpy, s.win, at.x + 20, at.y + 10);
    XSync(server.dpy, False);
    seen = waitLine(s.out, pos(20, 20, 0), std::size_t(seen));
    ASSERT_GE(seen, 0) << "moved under the pointer: " << linesFrom(s.lines());
    XMoveWindow(server.dpy, s.win, 600, 500);
    XSync(server.dpy, False);
    EXPECT_GE(waitLine(s.out, pos(-1, -1, 0), std::size_t(seen)), 0) << "moved away: " << linesFrom(s.lines());
    // Not left where later programs' windows appear.
    XWarpPointer(server.dpy, None, DefaultRootWindow(server.dpy), 0, 0, 0, 0, 1279, 1023);
    XSync(server.dpy, False);
}

// Characters beyond the ANSI code page arrive as their font codes, and one
// the font lacks (Cyrillic a) is dropped: the input probe draws what the
// headless run of the same typing draws.
TEST(WineKeys, TypedCharactersArriveAsUnicode)
{
    NEED_WINE();
    std::string why;
    for (KeySym k : {0x1002591ul, 0x1002502ul, 0x10020A7ul, 0x10003B1ul, 0x1000430ul})
        ASSERT_TRUE(xh::addKeysym(server.dpy, k, k, why)) << why;
    const char* text = "\xE2\x96\x91\xE2\x94\x82\xE2\x82\xA7\xCE\xB1\xD0\xB0!"; // ░│₧αа!
    playSteps({"inputprobe", VEXA_INPUT_PROBE_SHOT, nullptr},
              {{"characters beyond the code page", 100, {std::string("type ") + text},
                {{"type", "--delay", "20", text}}}});
}

// ---------------------------------------------------------------------------
// Prompts: while inptInt waits for standard input (held open by the test),
// the window repaints and a close ends the program at once; the bytes read
// are those the read would take anyway.

TEST(WinePrompt, WindowStaysAliveWhileStandardInputIsHeldOpen)
{
    NEED_WINE();
    std::vector<std::string> env = wineEnv();
    std::string out = probeFile("prompt", env);
    unsigned brush = 0;
    {
        std::vector<std::string> penv = wineEnv();
        std::string pout = probeFile("paint", penv);
        xh::Proc pp;
        ASSERT_EQ(runToEnd(pp, {"wine", winBin + "/paintprobe.exe"}, penv, startSeconds), ""); // no VEXA_PROBE_GO: ends
        ASSERT_EQ(std::sscanf(readFile(pout).c_str(), "brush %x", &brush), 1) << shown(readFile(pout));
    }
    xh::Proc p;
    std::string why;
    Window win = startShown(p, "promptprobe", env, why, nullptr, true);
    ASSERT_NE(win, Window(0)) << why;
    ASSERT_TRUE(xh::waitUntil([&] { return readFile(out) == "asking\n"; }, startSeconds)) << shown(readFile(out));
    xh::Image before, shot;
    ASSERT_TRUE(xh::waitPicture(
        server.dpy, win, [&](const xh::Image& img) { return img.at(80, 50) == 0x00FF00 ? "" : "not drawn yet"; },
        startSeconds, before, why))
        << why;

    // Hidden and shown again during the prompt: the picture comes back.
    xh::unmap(server.dpy, win);
    ASSERT_TRUE(xh::waitViewable(server.dpy, win, false, endSeconds, why)) << why;
    xh::map(server.dpy, win);
    ASSERT_TRUE(xh::waitViewable(server.dpy, win, true, endSeconds, why)) << why;
    EXPECT_TRUE(xh::waitPicture(
        server.dpy, win, [&](const xh::Image& img) { return xh::compare(before, img); }, endSeconds, shot, why))
        << "uncovered while the prompt waits: " << why;

    // Enlarged during the prompt: the image centred (at zoom 1), the brush
    // around it.
    xh::resize(server.dpy, win, 300, 200);
    ASSERT_TRUE(xh::waitSize(server.dpy, win, 300, 200, endSeconds, why)) << why;
    xh::Image big = solid(300, 200, brush);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 160; ++x)
            big.px[std::size_t(y + 50) * 300 + std::size_t(x + 70)] = before.at(x, y);
    EXPECT_TRUE(xh::waitPicture(
        server.dpy, win, [&](const xh::Image& img) { return xh::compare(big, img); }, endSeconds, shot, why))
        << "enlarged while the prompt waits: " << why;

    // Two numbers at once: the second prompt takes what the first left.
    const char numbers[] = "5 7.5\n";
    ASSERT_EQ(write(p.inFd, numbers, sizeof numbers - 1), ssize_t(sizeof numbers - 1));
    EXPECT_TRUE(xh::waitUntil([&] { return readFile(out) == "asking\nint 5\ndouble 7.5\n"; }, endSeconds))
        << shown(readFile(out));

    // The third prompt waits with nothing to read: a close ends it at once.
    xh::sendDelete(server.dpy, win);
    const double t0 = xh::now();
    ASSERT_TRUE(xh::waitExit(p, endSeconds)) << xh::describe(p);
    const double took = xh::now() - t0;
    std::printf("promptprobe ended %.3f s after the close request\n", took);
    EXPECT_LT(took, 1.0);
    EXPECT_EQ(p.code, 0) << xh::describe(p);
    EXPECT_EQ(readFile(out), "asking\nint 5\ndouble 7.5\n");
}

// ---------------------------------------------------------------------------
// Enlargement and fullscreen: VEXA_SCALE, a resize, F11 and Alt+Enter.

// img enlarged z times, at (ox, oy) of a w x h picture of colour border.
xh::Image enlarged(const xh::Image& img, int z, int w, int h, int ox, int oy, std::uint32_t border)
{
    xh::Image r = solid(w, h, border);
    for (int y = 0; y < img.h * z; ++y)
        for (int x = 0; x < img.w * z; ++x)
            r.px[std::size_t(oy + y) * std::size_t(w) + std::size_t(ox + x)] = img.at(x / z, y / z);
    return r;
}

// A static demo at VEXA_SCALE=2, 3 and auto shows the headless picture, each
// pixel a z x z square, in a window z times the size.
TEST(WineScale, WholeEnlargementOfTheHeadlessPicture)
{
    NEED_WINE();
    const WineProgram* prog = programNamed("rosette");
    ASSERT_NE(prog, nullptr);
    Recording ref;
    ASSERT_EQ(record(*prog, {"--frames", "1000", "--ms", "60000"}, ref), "");
    // auto: the largest whole zoom within three quarters of the 1280x1024 screen.
    const int autoZoom = std::max(1, std::min(1280 * 3 / 4 / ref.w, 1024 * 3 / 4 / ref.h));
    // A value that is no zoom is said, and taken as auto.
    for (auto [value, z] : {std::pair<const char*, int>{"2", 2}, {"3", 3}, {"auto", autoZoom}, {"17", autoZoom}}) {
        SCOPED_TRACE(std::string("VEXA_SCALE=") + value);
        std::vector<std::string> env = wineEnv();
        env.push_back(std::string("VEXA_SCALE=") + value);
        xh::Proc p;
        std::string why;
        Window win = startShown(p, prog->name, env, why, prog->exe);
        ASSERT_NE(win, Window(0)) << why;
        xh::WinInfo info;
        ASSERT_TRUE(xh::windowInfo(server.dpy, win, info));
        EXPECT_EQ(info.w, ref.w * z);
        EXPECT_EQ(info.h, ref.h * z);
        const xh::Image expected = enlarged(ref.frames.back(), z, ref.w * z, ref.h * z, 0, 0, 0);
        xh::Image shot;
        EXPECT_TRUE(xh::waitPicture(
            server.dpy, win, [&](const xh::Image& img) { return xh::compare(expected, img); }, startSeconds, shot,
            why))
            << why;
        EXPECT_EQ(closeAndWait(p, win, prog->name), "");
        EXPECT_EQ(p.err.find("rosette: VEXA_SCALE=17 is no zoom (1 to 16, or auto): auto\n") !=
                      std::string::npos,
                  std::strcmp(value, "17") == 0)
            << p.err;
    }
}

// The paint probe at VEXA_SCALE=2, resized, flushed and made fullscreen; the
// state probe's pointer at the same zooms.
TEST(WineScale, ResizeFlushFullscreenAndThePointer)
{
    NEED_WINE();
    std::vector<std::string> env = wineEnv();
    env.push_back("VEXA_SCALE=2");
    std::string out = probeFile("paint", env);
    std::string go = workDir + "/paint.go";
    std::remove(go.c_str());
    env.push_back("VEXA_PROBE_GO=" + winPath(go));
    xh::Proc p;
    std::string why;
    Window win = startShown(p, "paintprobe", env, why);
    ASSERT_NE(win, Window(0)) << why;
    XSetInputFocus(server.dpy, win, RevertToParent, CurrentTime);
    XSync(server.dpy, False);
    unsigned brush = 0;
    ASSERT_EQ(std::sscanf(readFile(out).c_str(), "brush %x", &brush), 1) << shown(readFile(out));
    xh::Image shot;
    ASSERT_TRUE(xh::waitSize(server.dpy, win, 320, 200, endSeconds, why)) << why;
    EXPECT_TRUE(xh::waitPicture(
        server.dpy, win, [&](const xh::Image& img) { return xh::compare(solid(320, 200, 0), img); }, startSeconds,
        shot, why))
        << why;

    // 500x330 takes zoom 3 (480x300), centred at (10, 15), the brush around.
    xh::resize(server.dpy, win, 500, 330);
    ASSERT_TRUE(xh::waitSize(server.dpy, win, 500, 330, endSeconds, why)) << why;
    xh::Image image = solid(160, 100, 0);
    EXPECT_TRUE(xh::waitPicture(
        server.dpy, win,
        [&](const xh::Image& img) { return xh::compare(enlarged(image, 3, 500, 330, 10, 15, brush), img); },
        endSeconds, shot, why))
        << "resized to 500x330: " << why;

    // Only the flushed rectangles turn red, at their enlarged places.
    { std::ofstream(go.c_str()) << "go\n"; }
    ASSERT_TRUE(xh::waitUntil([&] { return readFile(out).find("flushed\n") != std::string::npos; }, endSeconds));
    fill(image, 0, 0, 10, 10, 0xFF0000);
    fill(image, 150, 90, 160, 100, 0xFF0000);
    EXPECT_TRUE(xh::waitPicture(
        server.dpy, win,
        [&](const xh::Image& img) { return xh::compare(enlarged(image, 3, 500, 330, 10, 15, brush), img); },
        endSeconds, shot, why))
        << "after the two flushes: " << why;

    // F11 and Alt+Enter: the whole 1280x1024 screen, zoom 8 centred on black,
    // and back to the window as it was; each repaints the whole image, which
    // is all red.
    image = solid(160, 100, 0xFF0000);
    const xh::Image full = enlarged(image, 8, 1280, 1024, 0, 112, 0);
    xh::WinInfo was;
    ASSERT_TRUE(xh::windowInfo(server.dpy, win, was));
    for (const char* key : {"F11", "alt+Return"}) {
        SCOPED_TRACE(key);
        ASSERT_EQ(xdotool(win, {"key", key}), "");
        ASSERT_TRUE(xh::waitSize(server.dpy, win, 1280, 1024, endSeconds, why)) << why;
        EXPECT_TRUE(xh::waitPicture(
            server.dpy, win, [&](const xh::Image& img) { return xh::compare(full, img); }, endSeconds, shot, why))
            << "fullscreen: " << why;
        ASSERT_EQ(xdotool(win, {"key", key}), "");
        ASSERT_TRUE(xh::waitSize(server.dpy, win, 500, 330, endSeconds, why)) << why;
        xh::WinInfo back;
        ASSERT_TRUE(xh::windowInfo(server.dpy, win, back));
        EXPECT_EQ(back.x, was.x);
        EXPECT_EQ(back.y, was.y);
        EXPECT_TRUE(xh::waitPicture(
            server.dpy, win,
            [&](const xh::Image& img) { return xh::compare(enlarged(image, 3, 500, 330, 10, 15, brush), img); },
            endSeconds, shot, why))
            << "back from fullscreen: " << why;
    }
    EXPECT_EQ(closeAndWait(p, win, "paintprobe"), "");

    // The pointer in image pixels: at zoom 2, over the border of a resize,
    // and in fullscreen.
    std::vector<std::string> senv = wineEnv();
    senv.push_back("VEXA_SCALE=2");
    START_STATE(s, senv);
    struct Point {
        int x, y;         // in the window
        int ix, iy;       // expected in the image
    };
    auto play = [&](const std::vector<Point>& points) {
        for (const Point& pt : points) {
            ASSERT_EQ(xdotool(s.win, {"mousemove", "--window", "WIN", std::to_string(pt.x), std::to_string(pt.y)}), "");
            EXPECT_GE(waitLine(s.out, pos(pt.ix, pt.iy, 0), s.lines().size() - 1), 0)
                << "window (" << pt.x << ", " << pt.y << "): " << linesFrom(s.lines());
        }
    };
    play({{21, 41, 10, 20}, {319, 199, 159, 99}, {0, 1, 0, 0}});
    xh::resize(server.dpy, s.win, 500, 330);
    ASSERT_TRUE(xh::waitSize(server.dpy, s.win, 500, 330, endSeconds, why)) << why;
    play({{5, 5, -1, -1}, {10 + 3 * 7 + 2, 15 + 3 * 9, 7, 9}, {495, 200, -1, -1}});
    // A press over the border is outside the image until the drag comes over
    // it; from there on the drag goes on beyond the image's edge.
    struct Drag {
        std::vector<std::string> xdo;
        std::string line;
    };
    for (const Drag& d : std::vector<Drag>{
             {{"mousemove", "--window", "WIN", "5", "5", "mousedown", "1"}, pos(-1, -1, 1)},
             {{"mousemove", "--window", "WIN", "33", "42"}, pos(7, 9, 1)},
             {{"mousemove", "--window", "WIN", "5", "5"}, pos(-2, -4, 1)},
             {{"mouseup", "1"}, pos(-1, -1, 0)},
         }) {
        ASSERT_EQ(xdotool(s.win, d.xdo), "");
        EXPECT_GE(waitLine(s.out, d.line, s.lines().size() - 1), 0) << d.line << ": " << linesFrom(s.lines());
    }
    ASSERT_EQ(xdotool(s.win, {"key", "F11"}), "");
    ASSERT_TRUE(xh::waitSize(server.dpy, s.win, 1280, 1024, endSeconds, why)) << why;
    play({{8 * 20 + 3, 112 + 8 * 50 + 7, 20, 50}, {10, 50, -1, -1}, {1279, 911, 159, 99}});
}

// ---------------------------------------------------------------------------
// Recording: VEXA_RECORD and F12, played back frame by frame against the
// headless record of the same program (pictures, not timing).

// The names in dir that start with prefix.
std::vector<std::string> filesStarting(const std::string& dir, const std::string& prefix)
{
    std::vector<std::string> v;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
                v.push_back(e->d_name);
        closedir(d);
    }
    return v;
}

// "" when every frame of the GIF is one of the recorded frames, in order
// when forward.
std::string everyFrameRecorded(const shot::Recording& gif, const Recording& ref, bool forward)
{
    if (gif.w != ref.w || gif.h != ref.h)
        return "the GIF is " + std::to_string(gif.w) + "x" + std::to_string(gif.h);
    int last = 0;
    for (std::size_t i = 0; i < gif.frames.size(); ++i) {
        xh::Image img;
        img.w = gif.w;
        img.h = gif.h;
        img.px = gif.frames[i].image.px;
        const int at = frameIndex(ref, img, forward ? last : 0);
        if (at < 0)
            return "GIF frame " + std::to_string(i + 1) + " of " + std::to_string(gif.frames.size()) +
                   " is none of the headless frames" + (forward ? " from the last one matched on" : "");
        last = at;
    }
    return "";
}

// Whether err has the line "NAME: recorded N frame(s) to PATH".
bool saysRecorded(const std::string& err, const std::string& name, const std::string& path)
{
    std::istringstream in(err);
    for (std::string l; std::getline(in, l);) {
        int n = 0, used = 0;
        const std::string head = name + ": recorded ";
        if (l.compare(0, head.size(), head) == 0 && std::sscanf(l.c_str() + head.size(), "%d%n", &n, &used) == 1 &&
            l.substr(head.size() + std::size_t(used)) == (n == 1 ? " frame to " : " frames to ") + path)
            return true;
    }
    return false;
}

TEST(WineRecord, VexaRecordWritesWhatTheHeadlessDriverRecords)
{
    NEED_WINE();
    const WineProgram* prog = programNamed("tumbler");
    ASSERT_NE(prog, nullptr);
    Recording ref;
    ASSERT_EQ(record(*prog, {"--frames", "1200", "--ms", "60000"}, ref), "");
    const std::string gifPath = workDir + "/record.gif";
    std::remove(gifPath.c_str());
    std::vector<std::string> env = wineEnv();
    env.push_back("VEXA_RECORD=" + winPath(gifPath));
    xh::Proc p;
    std::string why;
    Window win = startShown(p, prog->name, env, why, prog->exe);
    ASSERT_NE(win, Window(0)) << why;
    usleep(1500000);
    EXPECT_EQ(closeAndWait(p, win, prog->name), "");
    EXPECT_NE(p.err.find("tumbler: recording to " + winPath(gifPath) + "\n"), std::string::npos) << p.err;
    EXPECT_TRUE(saysRecorded(p.err, "tumbler", winPath(gifPath))) << p.err;
    shot::Recording gif;
    ASSERT_EQ(shot::readGif(gifPath, gif), "");
    std::printf("tumbler: %zu frames recorded in 1.5 s\n", gif.frames.size());
    EXPECT_GE(gif.frames.size(), 10u);
    EXPECT_EQ(everyFrameRecorded(gif, ref, true), "");
    EXPECT_EQ(filesStarting(workDir, ".record.gif."), std::vector<std::string>{}) << "a temporary file left";

    // A recording that cannot be made says so; the program runs on, and its
    // exit status does not claim the recording was made. A name too long for
    // a file (300 bytes) is said too, not ignored.
    const std::string longName = winPath(workDir) + "\\" + std::string(300, 'n') + ".gif";
    for (const auto& [path, said] : {std::pair<std::string, std::string>{winPath(workDir + "/no such dir/x.gif"),
                                                                          "cannot create the file"},
                                     {longName, "the file name is too long"}}) {
        env = wineEnv();
        env.push_back("VEXA_RECORD=" + path);
        win = startShown(p, prog->name, env, why, prog->exe);
        ASSERT_NE(win, Window(0)) << why;
        EXPECT_NE(closeAndWait(p, win, prog->name).find("exited with status 1"), std::string::npos) << p.err;
        EXPECT_NE(p.err.find("cannot record to " + path + ": " + said + "\n"), std::string::npos) << p.err;
    }
}

// F12 starts recording to NAME-N.gif in the current directory and stops it;
// the keys still reach the program.
TEST(WineRecord, F12StartsAndStopsARecordingInTheCurrentDirectory)
{
    NEED_WINE();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    for (const std::string& f : filesStarting(cwd, "inputprobe-"))
        std::remove((std::string(cwd) + "/" + f).c_str());
    // One change a step, so that each picture the window shows is one the
    // headless run shows too.
    const std::vector<InputStep> steps = {
        {"F12", 100, {"key F12"}, {{"key", "F12"}}},
        {"a typed", 200, {"type a"}, {{"type", "a"}}},
        {"b typed", 300, {"type b"}, {{"type", "b"}}},
        {"F12 again", 400, {"key F12"}, {{"key", "F12"}}},
    };
    const WineProgram probe = {"inputprobe", VEXA_INPUT_PROBE_SHOT, nullptr};
    const std::string script = workDir + "/record.input";
    { std::ofstream(script) << inputScript(steps); }
    Recording ref;
    ASSERT_EQ(record(probe, {"--input", script, "--ms", "600"}, ref), "");

    xh::Proc p;
    std::string why;
    XWarpPointer(server.dpy, None, DefaultRootWindow(server.dpy), 0, 0, 0, 0, 1279, 1023);
    Window win = startShown(p, "inputprobe", wineEnv(), why);
    ASSERT_NE(win, Window(0)) << why;
    XSetInputFocus(server.dpy, win, RevertToParent, CurrentTime);
    XSync(server.dpy, False);
    xh::Image shot;
    for (const InputStep& st : steps) {
        for (const auto& args : st.xdo)
            ASSERT_EQ(xdotool(win, args), "");
        const xh::Image& expected = frameAt(ref, std::uint32_t(st.ms + 90));
        EXPECT_TRUE(xh::waitPicture(
            server.dpy, win, [&](const xh::Image& img) { return xh::compare(expected, img); }, endSeconds, shot,
            why))
            << st.what << ": " << why;
    }
    EXPECT_EQ(closeAndWait(p, win, "inputprobe"), "");
    EXPECT_NE(p.err.find("inputprobe: recording to inputprobe-1.gif\n"), std::string::npos) << p.err;
    EXPECT_TRUE(saysRecorded(p.err, "inputprobe", "inputprobe-1.gif")) << p.err;
    shot::Recording gif;
    ASSERT_EQ(shot::readGif(std::string(cwd) + "/inputprobe-1.gif", gif), "");
    EXPECT_EQ(everyFrameRecorded(gif, ref, true), "");
    ASSERT_FALSE(gif.frames.empty());
    xh::Image lastShown;
    lastShown.w = gif.w;
    lastShown.h = gif.h;
    lastShown.px = gif.frames.back().image.px;
    EXPECT_EQ(xh::compare(frameAt(ref, 390), lastShown), "") << "the last frame recorded is the typing's";
    std::remove((std::string(cwd) + "/inputprobe-1.gif").c_str());
}

TEST(WinePrograms, EveryDemoHasItsHeadlessBuildToCompareWith)
{
    std::string missing;
    for (const char* demo : {"tumbler", "trifade", "rosette", "frames", "ramp", "sketch"}) {
        if (!programNamed(demo))
            missing += std::string(" ") + demo;
    }
    EXPECT_EQ(missing, "") << "demos with no NAME-shot in this build (demos/NAME.cpp, vexa_add_program)";
}

std::vector<WineProgram> programs()
{
    std::vector<WineProgram> v;
    for (const WineProgram* p = winePrograms; p->name; ++p)
        v.push_back(*p);
    return v;
}

// With no programs at all the test above says what is missing.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WineProgramTest);
INSTANTIATE_TEST_SUITE_P(Wine, WineProgramTest, ::testing::ValuesIn(programs()),
                         [](const ::testing::TestParamInfo<WineProgram>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// The driver contract (tests/support/contract.h) on the .exe files of this
// run's word size, in the shared server and prefix.

class WinePlatform : public contract::Platform {
public:
    std::string unavailable() override { return setupError; }
    Display* display() override { return server.dpy; }
    std::string displayEnv() override { return xh::displayEnv(server); }
    std::string start(const std::string& name, const contract::Launch& l, xh::Proc& p, Window& win) override
    {
        std::vector<std::string> env = wineEnv();
        // The zoom given, whatever the default of a window is.
        env.push_back("VEXA_SCALE=1");
        env.insert(env.end(), l.env.begin(), l.env.end());
        if (!l.home.empty())
            env.push_back("HOME=" + l.home);
        std::string why;
        if (l.noWindow) {
            xh::ProcOptions o;
            o.env = env;
            return xh::start(p, {"wine", winBin + "/" + name + ".exe"}, o, why) ? "" : why;
        }
        win = startShown(p, name, env, why, nullptr, l.stdinPipe);
        return win ? "" : why;
    }
    std::string title(const std::string& name) override { return name; }
    std::string headless(const std::string& name) override
    {
        for (const auto& [n, shot] : {std::pair{"inputprobe", VEXA_INPUT_PROBE_SHOT},
                                      std::pair{"soundprobe", VEXA_SOUND_PROBE_SHOT},
                                      std::pair{"askprobe", VEXA_ASK_PROBE_SHOT}})
            if (name == n)
                return shot;
        return "";
    }
    std::string workDir() override { return ::workDir; }
    // Memory exhausted in openWin, for the image: the message and status 1,
    // openWin never returning, the library's buffers released.
    void outOfMemory() override
    {
        std::vector<std::string> env = wineEnv();
        env.push_back("VEXA_PROBE_EXHAUST=window");
        std::string out = probeFile("exhaust", env);
        xh::Proc p;
        std::string why = runToEnd(p, {"wine", winBin + "/exhaustprobe.exe"}, env, startSeconds);
        ASSERT_EQ(why, "");
        std::string report = readFile(out);
        ASSERT_EQ(report.substr(0, 21), "vxMain 1\nexhausted 1\n") << "the premise: a 1 MB malloc must fail; report "
                                                                   << shown(report);
        EXPECT_EQ(p.code, 1) << xh::describe(p);
        EXPECT_NE(p.err.find("exhaustprobe: out of memory for the window\n"), std::string::npos) << xh::describe(p);
        // openWin never returned, and the library's buffers were released.
        EXPECT_EQ(report, "vxMain 1\nexhausted 1\nexit 0 0\n");
    }
};

WinePlatform winePlatform;
VEXA_CONTRACT_TESTS(Wine, winePlatform);

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new WineEnvironment);
    return RUN_ALL_TESTS();
}
