// Helpers for tests that run headless programs (NAME-shot) as a user does and
// read back what they wrote: the raw frames, the PNG and the GIF. Each reader
// decodes the file on its own terms, independently of the driver's writer.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace shot {

// A finished run of a program.
struct Run {
    int status = -1;  // exit status; -1 when it did not exit normally
    int signal = 0;   // the signal that ended it, if one did
    std::string out;  // its standard output
    std::string err;  // its standard error
};

// How a program is started, beyond its arguments.
struct Launch {
    std::string input;                    // its standard input
    bool closeIn = false, closeOut = false, closeErr = false; // started with 0, 1 or 2 closed
    std::vector<std::string> env;         // NAME=VALUE added to the environment
    std::vector<std::string> prefix;      // a command that runs it (for example setpriv ...)
    std::function<void(pid_t)> during;    // called once it has started
};

// Runs exe with the arguments, standard input from the text, and waits (at
// most two minutes) for it to end.
Run run(const std::string& exe, const std::vector<std::string>& args, const std::string& input = "");
Run run(const std::string& exe, const std::vector<std::string>& args, const Launch& how);
// What the program that run is running has written on its standard error so
// far: for a Launch's during.
std::string errorsSoFar();

// One picture: w x h colour words 0x00RRGGBB, row by row from the top.
struct Image {
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;
    std::uint32_t at(int x, int y) const { return px[std::size_t(y) * std::size_t(w) + std::size_t(x)]; }
};

struct Frame {
    std::uint32_t time; // virtual ms when it was shown, in --raw; its delay in ms, in a GIF
    Image image;
};

struct Recording {
    int w = 0, h = 0;
    std::uint32_t endMs = 0;
    std::vector<Frame> frames;
};

// Where a GIF frame's image lies on its screen.
struct Placed {
    int x, y, w, h;
    bool operator==(const Placed&) const = default;
};

// Each returns "" on success, or what is wrong with the file.
std::string readRaw(const std::string& path, Recording& r);
std::string readPng(const std::string& path, Image& image); // 8-bit RGB only
std::string readGif(const std::string& path, Recording& r); // frames composed as shown
// The same from bytes in memory; a GIF's frames are also placed.
std::string readPngData(const std::string& bytes, Image& image);
std::string readGifData(const std::string& bytes, Recording& r, std::vector<Placed>* placed = nullptr);

// A fresh, empty directory for one test's files (under VEXA_SHOT_OUT_DIR
// where that is set).
std::string freshDir(const std::string& name);

// "(x, y) is 0x123456, expected 0x654321", for the first pixel where two
// pictures differ; "" when they are the same.
std::string firstDifference(const Image& seen, const Image& expected);

} // namespace shot
