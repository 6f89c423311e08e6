// The Windows builds of the demos and of the probes in tests/win32, run as
// real 32-bit Windows programs under Wine, in a private Xvfb that this test
// starts, with a private WINEPREFIX in the build tree prepared once per run.
//
// Wine shows a Win32 window as an X window whose inside is the window's
// drawing area (there is no window manager to add a frame), so the harness
// can find it by title, measure it, capture it and close it as a window
// manager would.
// gtest before Xlib, whose macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include "xharness.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string winBin = VEXA_WIN32_BIN_DIR;  // the .exe files
const std::string workDir = VEXA_WINE_WORK_DIR; // prefix and probe reports

xh::Server server;
std::string setupError; // why the environment could not be set up, or ""

// Generous bounds: Wine's first start in a prefix, and any start on a loaded
// two-core machine, can take many seconds.
constexpr double bootSeconds = 300;
constexpr double startSeconds = 90;
constexpr double endSeconds = 30;

// The variables every Wine process of this test gets. Mono and Gecko are
// disabled so that preparing the prefix never offers to install them.
std::vector<std::string> wineEnv()
{
    return {"WINEPREFIX=" + workDir + "/prefix", "WINEDEBUG=-all",
            "WINEDLLOVERRIDES=mscoree,mshtml=", xh::displayEnv(server)};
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

// A fresh probe report file: its Unix path, and the variable naming it.
std::string probeFile(const std::string& name, std::vector<std::string>& env)
{
    std::string path = workDir + "/" + name + ".txt";
    std::remove(path.c_str());
    env.push_back("VEXA_PROBE_OUT=" + winPath(path));
    return path;
}

// Everything the tests share, set up once: the X server, the prefix
// (wineboot -i) and a persistent wineserver, so that each program starts
// without waiting for a server of its own.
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
        xh::ProcOptions o;
        o.env = wineEnv();
        if (!xh::start(wineserver, {"wineserver", "-p", "-f"}, o, why))
            setupError = "wineserver -p failed: " + why;
    }

    void TearDown() override
    {
        if (wineserver.pid > 0) {
            xh::Proc kill;
            runToEnd(kill, {"wineserver", "-k"}, wineEnv(), endSeconds);
            xh::waitExit(wineserver, endSeconds);
            xh::stop(wineserver);
        }
        xh::stopXvfb(server);
    }

private:
    xh::Proc wineserver;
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

TEST(WineClose, CloseRequestEndsTheWaitAndTheProcessWithStatusZero)
{
    NEED_WINE();
    std::vector<std::string> env = wineEnv();
    std::string out = probeFile("close", env);
    xh::Proc p;
    xh::ProcOptions o;
    o.env = env;
    std::string why;
    ASSERT_TRUE(xh::start(p, {"wine", winBin + "/closeprobe.exe"}, o, why)) << why;
    Window w = xh::waitWindow(server.dpy, "closeprobe", startSeconds, why);
    ASSERT_NE(w, Window(0)) << why << "; process " << xh::describe(p);
    ASSERT_TRUE(xh::waitUntil([&] { return readFile(out) == "waiting\n"; }, startSeconds))
        << "expected the probe to report \"waiting\" before its wait, saw " << shown(readFile(out));
    xh::sendDelete(server.dpy, w);
    double t0 = xh::now();
    bool ended = xh::waitExit(p, endSeconds);
    double took = xh::now() - t0;
    std::string d = xh::describe(p);
    xh::stop(p);
    ASSERT_TRUE(ended) << "expected the process to end after WM_DELETE_WINDOW; " << d;
    std::printf("closeprobe ended %.2f s after the close request\n", took);
    EXPECT_EQ(p.code, 0) << d;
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
    int waitClock = -1, busyClock = -1;
    double waitReal = 0, busyReal = 0;
    std::string report = readFile(out);
    ASSERT_EQ(std::sscanf(report.c_str(), "wait %d %lf\nbusy %d %lf", &waitClock, &waitReal, &busyClock,
                          &busyReal),
              4)
        << "probe report " << shown(report);
    std::printf("waitNF(1000): clock +%d in %.1f ms of real time\n", waitClock, waitReal);
    std::printf("300 ms busy, then waitNF(10): clock +%d in %.1f ms of real time\n", busyClock, busyReal);
    ::testing::Test::RecordProperty("wait1000_real_ms", std::to_string(waitReal));
    ::testing::Test::RecordProperty("busy_clock_ms", std::to_string(busyClock));
    // The wait ends on the first tick that reaches its target (a second tick
    // can slip into the same pump).
    EXPECT_GE(waitClock, 1000);
    EXPECT_LE(waitClock, 1010);
    // 300 ms without pumping merge into one timer message: the clock moves
    // one tick (or two, as above), not thirty.
    EXPECT_GE(busyClock, 10);
    EXPECT_LE(busyClock, 20) << "the clock followed elapsed time (" << busyReal << " ms)";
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
    EXPECT_EQ(p.code, 0) << xh::describe(p);
    // No "vxMain" line, and WinMain returned with the glyph store released.
    EXPECT_EQ(report, "exhausted 1\nexit 0 0\n");
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new WineEnvironment);
    return RUN_ALL_TESTS();
}
