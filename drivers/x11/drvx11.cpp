// The Linux driver: one X11 window, a 10 ms tick from the monotonic clock and
// an event pump that runs only while the program waits. It provides the
// vxd_* operations of vexa.h and the entry point main around vxMain, and
// meets the driver contract written there: exit status 0 when the program
// returns or its window is closed (1, said on stderr, without a display or
// memory), the window titled by vx_title, ticks from drivers/common/ticks.h.
//
// Xlib, the MIT-SHM extension of libXext, libXrender (to enlarge) and POSIX
// only. This file is the entry and the clock; the window and its events are
// x11window.cpp, keys x11keys.cpp, the image on the server x11image.cpp.
//
// vxd_openWin returns once the window is on screen and painted (or after a
// bounded wait for a window manager that does not map it).
//
// Keys, buttons, the wheel and pointer motion are reported to the library
// (vx_keyPress, vx_keyChar, vx_pointer ...) as they are read, in the pump;
// characters come through the X input method, as UTF-8. A pump that
// delivers a tick returns at once, so that the wait the tick ends returns
// with the events before it; in wait(-1) the pump sleeps until an event.
// While a prompt waits for standard input (vxd_waitStdin) the window is
// pumped too, so that it repaints and can be closed.
//
// Painting sends only the rectangles that were marked or exposed, through a
// shared memory segment where the server can read one; where the visual's
// pixels are the colour words the segment is the program's image
// (vx_lendImage), so nothing is copied (x11image.h).
//
// When no display can be opened the program says so on stderr, naming the
// display, and ends with exit status 1: unlike a closed window that is a
// failure a script or a user running it from a shell should be able to see.
// A display without any TrueColor visual, or an image wider or taller than
// an X window can be, is refused the same way, and so is memory that runs
// out for the window's image ("out of memory"); when the library ends the
// program it says why (vx_exitReason), and the driver prints that, exit
// status 1. A
// recording that failed (said on stderr when it did) ends the program with
// exit status 1 too, however it ends.
//
// What the user may ask for in the environment or with keys, and nothing a
// program sets: VEXA_SCALE=N or auto (the default) is the zoom the window
// opens at, F11 toggles fullscreen, F12 and VEXA_RECORD=FILE.gif record the
// window to a GIF (x11record.h), VEXA_WINDOW_AT=X,Y is where it opens (a
// runner's --watch keeps the window's place with it); the window policy every window driver
// follows (zoom.h, x11window.cpp). The keys reach the program as always.
//
// VEXA_NO_SHM=1 in the environment disables MIT-SHM. It is a test and
// diagnostic switch only (the tests use it to cover the XPutImage path on a
// server that offers MIT-SHM), not a setting: a program behaves the same
// either way.
#include "x11.h"

#include "stdinbuf.h"
#include "vexa.h"
#include "x11record.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <ctime>

VxdX11 vxd_x11;

namespace {

// ---------------------------------------------------------------------------
// Errors.

// Protocol errors (a request the server refused) are recorded, not fatal:
// Xlib's default handler would end the process with status 1. The only ones
// the driver looks at are the image's, setting up shared memory and RENDER.
int onXError(Display*, XErrorEvent* e)
{
    vxd_x11image.xerror = e->error_code;
    return 0;
}

// A broken connection (the server went away): Xlib would end the process
// when this returns, so it never returns. Xlib's state for this display is
// unusable from here on; the exit path leaves it alone.
int onIoError(Display*)
{
    vxd_x11.lost = true;
    vxd_x11.ending = true;
    vxd_exit();
}

// ---------------------------------------------------------------------------
// Release.

// Gives back everything the driver holds on the X side. Safe to call again,
// and also from within itself (a lost connection while closing). Called
// after vx_exit: the segment may be the library's image.
void releaseX()
{
    // A lost connection noticed in here comes back in with vxd_x11.lost set, and
    // then skips the calls: vxd_x11.dpy is cleared only once the display is closed.
    const bool connected = vxd_x11.dpy && !vxd_x11.lost;
    x11imageRelease(connected);
    if (connected) {
        if (vxd_x11.ic)
            XDestroyIC(vxd_x11.ic);
        vxd_x11.ic = nullptr;
        if (vxd_x11.im)
            XCloseIM(vxd_x11.im);
        vxd_x11.im = nullptr;
        if (vxd_x11.win)
            XDestroyWindow(vxd_x11.dpy, vxd_x11.win);
        vxd_x11.win = 0;
        if (vxd_x11.cmap)
            XFreeColormap(vxd_x11.dpy, vxd_x11.cmap);
        vxd_x11.cmap = 0;
        XCloseDisplay(vxd_x11.dpy);
        vxd_x11.dpy = nullptr;
    }
    // After a lost connection the Display and what Xlib allocated for it
    // stay as they are: they cannot be released safely, and the process
    // ends right after.
    vxd_x11.rects.n = 0;
}

// ---------------------------------------------------------------------------
// Time.

long long sinceStart()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)(t.tv_sec - vxd_x11.t0.tv_sec) * 1'000'000'000 + (t.tv_nsec - vxd_x11.t0.tv_nsec);
}

// Waits until the server sends something or, unless forever, the next tick
// falls due (to the nanosecond: a wait rounded up to whole milliseconds
// would deliver each tick up to a millisecond late).
void waitForEvent(bool forever)
{
    // Nothing is left to send: the events are handled and the paint flushed.
    if (XEventsQueued(vxd_x11.dpy, QueuedAlready) > 0)
        return; // read already (while painting): handle it at once
    pollfd p{ConnectionNumber(vxd_x11.dpy), POLLIN, 0};
    if (forever) {
        poll(&p, 1, -1);
        return;
    }
    const long long left = vxd_untilTick(vxd_x11.ticks, sinceStart());
    const timespec t{time_t(left / 1'000'000'000), long(left % 1'000'000'000)};
    vxd_x11.quiet = ppoll(&p, 1, &t, nullptr) == 0;
}

// Opens the display the environment names, or ends the program saying why.
void openDisplay()
{
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onIoError);
    vxd_x11.dpy = XOpenDisplay(nullptr);
    if (vxd_x11.dpy)
        return;
    const char* name = std::getenv("DISPLAY");
    char msg[512];
    if (!name || !*name)
        std::snprintf(msg, sizeof msg, "cannot open an X display: DISPLAY is not set");
    else
        std::snprintf(msg, sizeof msg, "cannot open the X display \"%.400s\"", name);
    x11CannotShow(msg);
}

} // namespace

long long x11Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1'000'000'000 + t.tv_nsec;
}

void x11CannotShow(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", vxd_x11.title[0] ? vxd_x11.title : "vexa", what);
    vxd_x11.status = 1;
    vxd_x11.ending = true;
    vxd_exit();
}

// ---------------------------------------------------------------------------
// The driver interface.

int vxd_openWin(int w, int h)
{
    openDisplay();
    // The protocol's coordinates are 16-bit signed.
    if (w > 32767 || h > 32767)
        x11CannotShow("the image is too large for an X window (at most 32767 pixels a side)");
    if (!x11imageChooseVisual(vxd_x11.dpy, DefaultScreen(vxd_x11.dpy)))
        x11CannotShow("the X display has no TrueColor visual");
    // Shown before returning, as the program may block at once: the clock
    // starts when the window is on screen.
    x11OpenWindow(w, h);
    clock_gettime(CLOCK_MONOTONIC, &vxd_x11.t0);
    vxd_x11.ticks.next = 1;
    return 1;
}

void vxd_flshWin(int w, int h, int x, int y)
{
    if (vxd_x11.win)
        x11Mark(x, y, w, h);
}

void vxd_waitNF()
{
    if (!vxd_x11.dpy) { // no window: nothing to pump, and no tick either
        const timespec t{0, 2'000'000};
        nanosleep(&t, nullptr);
        return;
    }
    x11HandleEvents();
    x11Paint();
    // A wait for ever sees no clock: it sleeps until the server has news.
    if (vx_waitsForever()) {
        waitForEvent(true);
        return;
    }
    // The tick that ends a wait returns to it at once, with every event that
    // came before it: sleeping on to the next tick first would make every
    // wait a tick late.
    if (vxd_tick(vxd_x11.ticks, sinceStart()))
        return;
    waitForEvent(false);
}

// The library lets go of the image first: it may be the segment.
void vxd_exit()
{
    if (!vxd_x11.ending && vx_exitReason()) {
        std::fprintf(stderr, "%s: %s\n", vxd_x11.title[0] ? vxd_x11.title : "vexa", vx_exitReason());
        vxd_x11.status = 1;
    }
    vxd_x11.ending = true;
    vxd_recordStop(x11Now());
    vx_exit();
    releaseX();
    std::longjmp(vxd_x11.env, 1);
}

// Pumps while standard input has nothing to read: the window repaints what
// is uncovered and a close ends the program, as during a wait, but no tick
// is delivered (the program is not waiting on the clock). Returns, reading
// nothing, once the descriptor is readable, at its end or in error.
void vxd_waitStdin()
{
    if (!vxd_x11.dpy)
        return;
    while (!vxd_stdinBuffered()) {
        x11HandleEvents();
        x11Paint();
        if (XEventsQueued(vxd_x11.dpy, QueuedAlready) > 0)
            continue;
        pollfd p[2] = {{0, POLLIN, 0}, {ConnectionNumber(vxd_x11.dpy), POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR)
            return;
        if (p[0].revents)
            return;
    }
}

int vxd_getSeed()
{
    return int(std::time(nullptr));
}

void vxd_setTitle(const char* title)
{
    std::snprintf(vxd_x11.asked, sizeof vxd_x11.asked, "%s", title);
    if (vxd_x11.win) {
        x11ShowTitle();
        XFlush(vxd_x11.dpy);
    }
}

int main(int argc, char** argv)
{
    vxd_x11.argv0 = argc > 0 && argv[0] ? argv[0] : "";
    vx_title(vxd_x11.argv0, vxd_x11.title); // for messages too, before any window
    // Recorded first, so that a failed allocation in vx_init ends cleanly.
    if (setjmp(vxd_x11.env) == 0) {
        vx_init();
        vxMain();
    }
    vxd_recordStop(x11Now());
    if (vxd_recordFailed())
        vxd_x11.status = 1; // said on stderr: the run did not do all it was asked
    vx_exit();
    releaseX();
    return vxd_x11.status;
}
