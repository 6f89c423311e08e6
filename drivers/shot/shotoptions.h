// The headless driver's options by name, the one table that the driver
// reads its command line with (its --help describes each of them).
#pragma once

enum ShotOption {
    optMs, optFrames, optPng, optGif, optRaw, optWav, optSeed, optInput, optExpect, optExpectGif, optExpectOut, optHelp
};

struct ShotOptionName {
    const char* name;
    ShotOption option;
    bool value; // takes a value: written --name VALUE or --name=VALUE
};

inline constexpr ShotOptionName shotOptions[] = {
    {"--ms", optMs, true},     {"--frames", optFrames, true}, {"--png", optPng, true},
    {"--gif", optGif, true},   {"--raw", optRaw, true},       {"--wav", optWav, true},
    {"--seed", optSeed, true},
    {"--input", optInput, true}, {"--expect", optExpect, true}, {"--expect-gif", optExpectGif, true},
    {"--expect-out", optExpectOut, true}, {"--help", optHelp, false},  {"-h", optHelp, false},
};
