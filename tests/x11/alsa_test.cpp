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
    // ALSA's own printer says nothing: vexa's one line says what was tried
    // and what ALSA said, for a card that is not there and for a default
    // device that names a PCM that does not exist.
    const struct {
        const char* name;
        const char* asoundrc;
        std::string line;
    } cases[] = {
        {"none", soundfile::noDevice, "Invalid card index 57: Invalid argument"},
        {"unknown", "pcm.!default {\n type plug\n slave.pcm \"nosuchpcm\"\n}\n",
         "Unknown PCM nosuchpcm: No such file or directory"},
    };
    for (const auto& c : cases) {
        const Played p = run(c.name, c.asoundrc);
        EXPECT_EQ(p.status, 0) << p.err;
        EXPECT_EQ(p.err, "vexa: no sound: ALSA's device \"default\" did not open (" + c.line +
                             "); the program goes on in silence\n");
    }
}

} // namespace
