// What the X11 driver's own files share (not part of the API): the driver's
// record and the functions one of its files gives the others.
//
//   drvx11.cpp    the entry: main, the vxd_* operations, errors, the clock
//   x11window.cpp the window: opening it, its layout, its events
//   x11keys.cpp   keys: what a key press names and types
//   x11image.cpp  the image on the server (x11image.h)
#pragma once

#include "x11image.h"

#include "../common/rects.h"
#include "../common/ticks.h"
#include "../common/zoom.h"

#include <X11/Xlib.h>

#include <csetjmp>
#include <ctime>

// The driver's state, beside the image's (x11image). Everything else it
// reads (image size, image, clock) lives in vx_work.
struct VxdX11 {
    std::jmp_buf env;      // where vxd_exit returns to, in main
    const char* argv0;     // names the window
    int status;            // the process's exit status: 0, or 1 without a display or memory
    bool ending;           // the driver itself ends the program (closed, lost, cannot show)
    Display* dpy;          // the connection; null until vxd_openWin
    bool lost;             // the connection broke: Xlib must not be called again
    Window win;            // the window; 0 until created, and once destroyed
    Colormap cmap;         // our own colormap, when the visual is not the default
    Atom protocols;        // WM_PROTOCOLS
    Atom deleteWin;        // WM_DELETE_WINDOW
    VxdRects rects;        // waiting to be painted
    bool quiet;            // the last wait timed out: nothing arrived meanwhile
    int winW, winH;        // the window's drawing area, as last configured
    bool fullscreen;       // F11 made the window cover the screen
    bool f11Held;          // so that a held F11 toggles once
    bool f12Held;          // the same for F12, which starts and stops recording
    int savedX, savedY, savedW, savedH; // the window before fullscreen, when no manager keeps it
    VxdDrag drag;          // whether the buttons held went down over the image
    XIM im;                // the input method, or null: characters then come from Xlib's lookup
    XIC ic;                // its input context for the window
    timespec t0;           // when the window opened: the tick schedule's start
    VxdTicks ticks;
    char title[32];        // the program's name: its messages, recordings and first title
    char asked[32];        // the title the program asked for (setTitle); "": the name
};
extern VxdX11 x11;

// In drvx11.cpp: the monotonic clock, in ns.
long long x11Now();
// Ends the program because it cannot show a window, saying
// why on stderr (exit status 1).
[[noreturn]] void x11CannotShow(const char* what);

// In x11window.cpp: makes the w x h window on the open display, with its
// image, and shows it painted.
void x11OpenWindow(int w, int h);
// Adds a rectangle of the image, in any coordinates, to those waiting.
void x11Mark(long long x, long long y, long long w, long long h);
// Sends the waiting rectangles, and only them.
void x11Paint();
// Handles every event that has arrived.
void x11HandleEvents();
// Titles the window with the program's title, or its name.
void x11ShowTitle();

// In x11keys.cpp: a key pressed or released, reported to the library as
// keyDown names it and as it types.
void x11KeyPress(XKeyEvent& e);
void x11KeyRelease(XKeyEvent& e);
// Whether a release is the first half of an auto-repeat.
bool x11IsRepeat(const XKeyEvent& e);
