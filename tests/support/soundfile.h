// What the drivers' sound tests share: a HOME of the test's own whose
// .asoundrc sends ALSA's default device to its file plugin (on the null
// device), read back as 16-bit samples, and the comparison with the rule.
#pragma once

#include "soundrule.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace soundfile {

// A fresh dir with an .asoundrc of asoundrc, where OUT stands for the file
// the plugin writes (dir/out.raw).
inline void makeHome(const std::filesystem::path& dir, std::string asoundrc)
{
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string out = (dir / "out.raw").string();
    for (std::size_t at; (at = asoundrc.find("OUT")) != std::string::npos;)
        asoundrc.replace(at, 3, out);
    std::ofstream(dir / ".asoundrc") << asoundrc;
}

inline const char* const toFile = "pcm.!default {\n type file\n slave.pcm \"null\"\n file \"OUT\"\n format \"raw\"\n}\n";
inline const char* const noDevice = "pcm.!default {\n type hw\n card 57\n}\n";

inline std::string readText(const std::filesystem::path& p)
{
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The samples the plugin wrote, little-endian 16-bit mono.
inline std::vector<short> samples(const std::filesystem::path& dir)
{
    std::ifstream in(dir / "out.raw", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<short> s(bytes.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = short((unsigned char)bytes[2 * i] | (unsigned char)bytes[2 * i + 1] << 8);
    return s;
}

inline std::vector<short> withoutZeros(const std::vector<short>& s)
{
    std::vector<short> v;
    std::copy_if(s.begin(), s.end(), std::back_inserter(v), [](short x) { return x != 0; });
    return v;
}

inline long zeros(const std::vector<short>& s)
{
    return long(std::count(s.begin(), s.end(), short(0)));
}

} // namespace soundfile
