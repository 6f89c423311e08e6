// The Windows driver's sound without a device: the .exe under Wine, whose
// wave output goes to ALSA, which a HOME of the test's own points at a card
// that is not there (tests/support/soundfile.h); the program runs to its end
// in silence, saying so once. (Its sound into ALSA's file plugin is a row of
// the driver contract, contract.h, in wine_test.) A private Xvfb and
// WINEPREFIX of its own, so that it runs beside the other Wine test.
// GoogleTest before Xlib, whose macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include "soundfile.h"
#include "xharness.h"

#include <cstdlib>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path work = WINE_SOUND_DIR;
xh::Server server;

// Mono and Gecko are disabled so that preparing the prefix never offers to
// install them.
std::string wineEnv(const fs::path& home)
{
    return "WINEPREFIX='" + (work / "prefix").string() + "' WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= " +
           xh::displayEnv(server) + " HOME='" + home.string() + "' ";
}

struct Played {
    int status;
    std::string err;
    std::vector<short> samples;
};

Played run(const std::string& name, const char* asoundrc)
{
    const fs::path home = work / name;
    soundfile::makeHome(home, asoundrc);
    const std::string cmd = "env " + wineEnv(home) + "timeout 120 wine '" VEXA_WIN32_BIN_DIR "/soundprobe.exe' 2>'" +
                            (home / "stderr").string() + "'";
    Played p;
    p.status = std::system(cmd.c_str());
    p.err = soundfile::readText(home / "stderr");
    p.samples = soundfile::samples(home);
    return p;
}

// Why the suite cannot run here (no Wine, or no Windows build), or "".
std::string unavailable;

class WineSound : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        for (const char* tool : {"wine", "wineboot", "wineserver"})
            if (xh::which(tool).empty()) {
                unavailable = std::string("needs Wine, but ") + tool +
                              " is not in PATH (install the packages wine and wine32:i386)";
                return;
            }
        if (!fs::exists(VEXA_WIN32_BIN_DIR "/soundprobe.exe")) {
            unavailable = "the Windows build is off here (no " VEXA_WIN32_BIN_DIR
                          "/soundprobe.exe: it needs i686-w64-mingw32-g++ and VEXA_WIN32)";
            return;
        }
        fs::create_directories(work);
        std::string why;
        ASSERT_TRUE(xh::startXvfb(server, why)) << why;
        const std::string boot = "env " + wineEnv(work) + "timeout 300 wineboot -i >/dev/null 2>&1";
        ASSERT_EQ(std::system(boot.c_str()), 0) << "wineboot -i failed";
    }
    static void TearDownTestSuite()
    {
        if (!unavailable.empty())
            return;
        const std::string kill = "env " + wineEnv(work) + "wineserver -k >/dev/null 2>&1";
        (void)std::system(kill.c_str());
        xh::stopXvfb(server);
    }
    void SetUp() override
    {
        if (!unavailable.empty())
            GTEST_SKIP() << unavailable;
    }
};

TEST_F(WineSound, NoDeviceRunsToTheEndInSilenceWithOneMessage)
{
    const Played p = run("none", soundfile::noDevice);
    EXPECT_EQ(p.status, 0) << p.err;
    // The C runtime writes text mode: a line ends in CR LF.
    // vexa can tell it runs under Wine, and says whose any lines before its own are.
    EXPECT_EQ(p.err, "vexa: no sound: Wine has no wave output device (any lines above are its sound driver's); "
                     "the program goes on in silence\r\n");
}

} // namespace
