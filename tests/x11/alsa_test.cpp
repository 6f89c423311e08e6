// The X11 driver's sound through ALSA, into ALSA's own file plugin: a HOME
// of the test's own whose .asoundrc sends the default device to a file (on
// the null device), so that what the program played can be read back and
// held against the rule of vexa.h.
#include "soundrule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Played {
    int status;
    std::string err;
    std::vector<short> samples;
};

// Runs the sound probe with a HOME whose .asoundrc is asoundrc (with OUT
// standing for the file the plugin writes).
Played run(const std::string& name, const std::string& asoundrc)
{
    const fs::path home = fs::path(ALSA_TEST_DIR) / name;
    fs::remove_all(home);
    fs::create_directories(home);
    const fs::path out = home / "out.raw";
    std::string rc = asoundrc;
    for (std::size_t at; (at = rc.find("OUT")) != std::string::npos;)
        rc.replace(at, 3, out.string());
    std::ofstream(home / ".asoundrc") << rc;
    const fs::path err = home / "stderr";
    const std::string cmd = "env -u DISPLAY HOME='" + home.string() + "' '" SOUND_PROBE "' 2>'" + err.string() + "'";
    Played p;
    p.status = std::system(cmd.c_str());
    std::ifstream e(err);
    p.err.assign(std::istreambuf_iterator<char>(e), {});
    std::ifstream in(out, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    p.samples.resize(bytes.size() / 2);
    for (std::size_t i = 0; i < p.samples.size(); ++i) // little-endian 16-bit
        p.samples[i] = short((unsigned char)bytes[2 * i] | (unsigned char)bytes[2 * i + 1] << 8);
    return p;
}

std::vector<short> withoutZeros(const std::vector<short>& s)
{
    std::vector<short> v;
    for (short x : s)
        if (x != 0)
            v.push_back(x);
    return v;
}

TEST(Alsa, ThePlayedSamplesAreTheRulesOwn)
{
    const Played p = run("file", "pcm.!default {\n type file\n slave.pcm \"null\"\n file \"OUT\"\n format \"raw\"\n}\n");
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.err, "");
    const std::vector<short> want = soundrule::tones(soundrule::probeTones());
    // Every sounding sample in order. The device is fed a period at a time,
    // and a period the queue could not fill (at the start, and wherever the
    // program queued its next tones later than the file plugin, which
    // plays at once, took them) is made up with silence: so only the rests
    // may be longer than the rule's.
    EXPECT_EQ(withoutZeros(p.samples), withoutZeros(want));
    const auto zeros = [](const std::vector<short>& s) { return std::count(s.begin(), s.end(), short(0)); };
    EXPECT_GE(zeros(p.samples), zeros(want));
    EXPECT_LT(p.samples.size(), want.size() + 4 * 221); // a few periods of padding at most
}

TEST(Alsa, NoDeviceRunsToTheEndInSilenceWithOneMessage)
{
    const Played p = run("none", "pcm.!default {\n type hw\n card 57\n}\n");
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.err.rfind("vexa: no sound: ", 0), 0u) << p.err;
    EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;
}

} // namespace
