// A recording driver for the library's tests. It implements the five driver
// operations in memory: it records the window it was asked for and every flush
// rectangle, counts pumps, delivers one 10 ms tick per pump once a window is
// open (so clock arithmetic is deterministic), and ends the program through the
// same non-local jump a real driver uses.
#pragma once
#include "vexa.h"

#include <functional>
#include <string>
#include <vector>

struct Rect {
    int w, h, x, y;
    bool operator==(const Rect&) const = default;
};

struct TestDriver {
    int opens;                 // vxd_openWin calls
    int openW, openH;          // its arguments
    int pumps;                 // vxd_waitNF calls
    int closeAtPump;           // the window is closed during this pump; 0: never
    int exits;                 // vxd_exit calls
    int seed;                  // what vxd_getSeed returns
    char title[32];            // the last vxd_setTitle
    std::string savedPng;      // the path of the last vxd_savePng
    int lastPixelAtOpen;       // the image's last pixel when the window was asked for
    std::vector<Rect> flushes; // every vxd_flshWin, in order
    std::vector<int> pumpClock; // clk at the start of each pump
    // Called at the end of each pump with its number (1, 2, ...), as a real
    // driver's pump reports keys and the mouse (vx_keyPress, vx_pointer ...).
    std::function<void(int pump)> onPump;
};
extern TestDriver td;

// Runs body as a program's vxMain, from a zeroed library through vx_init and
// the jump point to vx_exit, as a driver's entry point does. Returns true when
// the program was ended through vxd_exit, false when body returned. The library
// state is left as the run ended, for the test to inspect.
//
// body and onPump may be any callables, lambdas that capture the test's
// locals by reference included. The program may be left by a non-local jump,
// so body must keep no local of its own that needs destroying across a call
// that may end it (a wait); what it captures lives in the test, above the jump.
bool runProgram(const std::function<void()>& body, int closeAtPump = 0,
                std::function<void(int pump)> onPump = nullptr);
