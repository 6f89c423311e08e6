// The fuzzing driver: the five driver operations in memory, for the call
// fuzzer. It counts pumps, delivers a chosen number of 10 ms ticks per pump
// once a window is open, remembers the last flush, and closes the window
// during a chosen pump, ending the program through the same non-local jump a
// real driver uses. Keys and the mouse it reports as a pump handles them,
// from events the program queues for the next pump. When asked, it lends the library an image of its own as
// it opens the window (once, or twice in a row, as a driver that moves its
// image would), and releases it after vx_exit as such a driver must.
#pragma once
#include "vexa.h"

struct FuzzDriver {
    int closeAtPump;  // the window is closed during this pump (1 or more)
    int ticksPerPump; // 10 ms ticks delivered by each pump, 0 to 3
    int seed;         // what vxd_getSeed returns
    int lends;        // images of its own the driver lends the library, 0 to 2
    int opens;        // vxd_openWin calls
    int pumps;        // vxd_waitNF calls
    int exits;        // vxd_exit calls
    int flushes;      // vxd_flshWin calls
    int lastFlush[4]; // the last flush's w, h, x, y
    long long pumpLimit; // a pump beyond this count is a fault; < 0: none
    // What the user does in the window: events the next pump reports.
    struct Event {
        int kind; // calls.h's EventKind
        int a, b, c;
    } events[16];
    int eventCount;
    // What the pumps reported, as the header says a program sees it: where
    // each button last went down (-1 before), the buttons held, and the
    // wheel's steps since the program last read them (exact while every
    // partial sum stays within a million steps either way).
    int pressX[3], pressY[3];
    int buttons;
    long long wheel;
    bool wheelExact;
    // Sound: the device opens at the first sound call and each pump plays
    // 441 samples a tick, as the headless driver does.
    bool soundOpened;
    long long soundTaken; // samples the pumps have taken
};

extern FuzzDriver fd;

// Defined by the fuzz target: reports a fault found by the driver and
// aborts; takes note of the window the library has just opened, cleared and
// handed to the driver.
[[noreturn]] void fuzzFail(const char* fmt, ...);
void fuzzOpened();

// Runs vxMain as a driver's entry point does: a zeroed library, vx_init, the
// jump point, vxMain, and vx_exit on every way out (twice when the window was
// closed, as a real driver does), then releases what it lent. fd's first four
// fields choose the run; the counters are reset and the pump limit lifted. True when the program ended through vxd_exit.
bool fuzzRun();
