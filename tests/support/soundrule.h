// The sound rule of vexa.h, written out again from its words, for the tests
// that check what the library and the drivers play: the samples of a tone,
// of a list of tones, and a note's frequency.
#pragma once

#include <cmath>
#include <vector>

namespace soundrule {

inline std::vector<short> tone(int f, int ms)
{
    const int n = int((long long)ms * 44100 / 1000);
    std::vector<short> s(n > 0 ? n : 0);
    if (f < 1 || f > 22050)
        return s;
    for (int k = 0; k < n; ++k) {
        int fade = k + 1;
        if (n - k < fade)
            fade = n - k;
        if (88 < fade)
            fade = 88;
        const int v = 8000 * fade / 88;
        s[k] = short((2LL * f * k / 44100) % 2 == 0 ? v : -v);
    }
    return s;
}

struct Tone {
    int f, ms;
};

inline std::vector<short> tones(const std::vector<Tone>& list)
{
    std::vector<short> all;
    for (const Tone& t : list) {
        std::vector<short> s = tone(t.f, t.ms);
        all.insert(all.end(), s.begin(), s.end());
    }
    return all;
}

// The frequency of a semitone counted from C of octave 0.
inline int hz(int semitones)
{
    return int(std::lround(440.0 * std::pow(2.0, (semitones - 57) / 12.0)));
}

// What tests/support/soundprobe.cpp plays.
inline std::vector<Tone> probeTones()
{
    // sound(440, 100), beep(), then "T240 L8 C E G P16 O5 C4": at T240 an
    // eighth is 125 ms (109 sounding), a sixteenth 62, a quarter 250 (218);
    // then a rest of 100 ms.
    return {{440, 100},    {800, 250}, {hz(48), 109}, {0, 16},       {hz(52), 109}, {0, 16},
            {hz(55), 109}, {0, 16},    {0, 62},       {hz(60), 218}, {0, 32},       {0, 100}};
}

} // namespace soundrule
