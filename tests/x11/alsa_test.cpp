// The X11 driver's sound through ALSA without a device: the program runs to
// its end in silence, saying so once. (Its sound into ALSA's file plugin is
// a row of the driver contract, contract.h.)
#include "soundfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Played {
    int status;
    std::string err;
    std::vector<short> samples;
};

Played run(const std::string& name, const char* asoundrc)
{
    const fs::path home = fs::path(ALSA_TEST_DIR) / name;
    soundfile::makeHome(home, asoundrc);
    const std::string cmd =
        "HOME='" + home.string() + "' xvfb-run -a '" SOUND_PROBE "' 2>'" + (home / "stderr").string() + "'";
    Played p;
    p.status = std::system(cmd.c_str());
    p.err = soundfile::readText(home / "stderr");
    p.samples = soundfile::samples(home);
    return p;
}

TEST(Alsa, NoDeviceRunsToTheEndInSilenceWithOneMessage)
{
    const Played p = run("none", soundfile::noDevice);
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.err.rfind("vexa: no sound: ", 0), 0u) << p.err;
    EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;
}

} // namespace
