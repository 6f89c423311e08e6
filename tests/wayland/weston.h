// A private headless compositor for the Wayland driver's tests: weston on
// its headless backend with the pixman renderer, in a runtime directory of
// its own under the test's scratch directory, with the test's inject module
// (inject.c) loaded, which gives it a seat and plays what the test sends.
// Started and stopped by its process id; every wait bounded, every failure
// a sentence ("why").
#pragma once

#include "xharness.h"

#include <string>
#include <vector>

namespace wh {

struct WestonOptions {
    int width = 1024, height = 768; // the output, in logical pixels (its mode is scale times that)
    int scale = 1;                  // the output's scale
    int repeatRate = 0;             // key repeats a second (0: none), after
    int repeatDelay = 400;          // this many ms
};

struct Weston {
    xh::Proc proc;
    std::string dir;     // the scratch directory: the runtime directory and files
    std::string socket;  // WAYLAND_DISPLAY
    int fifo = -1;       // the inject module's commands
    WestonOptions opt;
    ~Weston();
};

// "" when this weston is the one the tests are written for (10), else why
// they skip.
std::string unsupported();
bool start(Weston& w, const WestonOptions& o, std::string& why);
void stop(Weston& w);
// The environment entries that put a program on this compositor.
std::vector<std::string> env(const Weston& w);
// Sends one command line to the inject module.
void send(Weston& w, const std::string& line);

// The buffer the toplevel shows now: the image (the spare byte of each
// word kept as sent), and its buffer scale. False when nothing is shown.
struct Shot {
    xh::Image img;  // the words as sent, spare byte included
    int scale = 0;
};
bool shot(Weston& w, Shot& s, double seconds);
// Waits until the toplevel shows a picture for which match gives "".
bool waitPicture(Weston& w, const std::function<std::string(const Shot&)>& match, double seconds, Shot& last,
                 std::string& why);
// Where the toplevel is in the compositor's space and its size.
bool info(Weston& w, int& x, int& y, int& width, int& height, double seconds);

// The toplevel's title; false when there is no toplevel.
bool title(Weston& w, std::string& t, double seconds);

// Starts a program on the compositor.
bool run(Weston& w, xh::Proc& p, const std::vector<std::string>& argv, std::vector<std::string> extraEnv,
         std::string& why, bool stdinPipe = false);

} // namespace wh
