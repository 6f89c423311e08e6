// The Linux driver on a Wayland compositor: one toplevel surface decorated
// through libdecor (which asks for server-side decorations through
// xdg-decoration where the compositor offers them and draws its own
// otherwise), wl_shm double buffers, keys through libxkbcommon, a 10 ms tick
// from the monotonic clock and an event pump that runs only while the
// program waits. It provides the vxd_* operations of vexa.h and the entry
// point main around vxMain, and meets the driver contract written there:
// exit status 0 when the program returns or its window is closed (the
// xdg_toplevel's close, which is also the decoration's button), 1 with a
// message on stderr when no compositor answers, when the compositor goes
// away, when buffers cannot be had, when the library ends the program with
// a reason (vx_exitReason) or a recording failed; the window titled by
// vx_title or what the program gave setTitle; ticks from
// drivers/common/ticks.h; savePng the X11 driver's (../x11/savepng.cpp),
// which knows only the image.
//
// This file is the entry, the connection and its pump, and the clock; the
// window (registry, seat, outputs, pointer, frame) is waywindow.cpp, keys
// waykeys.cpp, the buffers and painting wayimage.cpp (wayland.h).
//
// vxd_openWin returns once the first configure has been answered with the
// whole image and the compositor has said, through a frame callback, that it
// showed it (each wait bounded, for a compositor that is slow to do either).
//
// Pixels: the compositor reads xrgb8888 buffers whose spare byte must be
// 0xFF (some readers take it as alpha), so the image is copied into the
// buffers, never lent, and every copy sets that byte. A buffer has the
// output's scale (wl_surface.set_buffer_scale): the driver enlarges the
// image by whole numbers itself, in the copy of the rectangles that
// changed, so that nothing is blended on a scaled output. Of the two
// buffers the pump paints into one the compositor has released; what was
// painted into the other since is painted into it too before it is
// attached. The 10 ms tick never waits for a frame callback: a pump paints
// whenever a buffer is free, and otherwise leaves the rectangles for the
// next.
//
// Keys: key codes through the keymap the compositor sends; the character a
// press types from the keymap's state, under the typing rule the X11 driver
// keeps (Ctrl with a letter its control character, other Ctrl and Alt
// combinations nothing); the key held is named by the key's first level, or
// by the keypad's symbol as typed. The compositor sends no repeats: the
// driver makes them, at the rate and after the delay its repeat_info gives,
// in the pump, as presses without releases. Losing the keyboard releases
// every key.
//
// The window follows the shared window policy (drivers/common/zoom.h):
// it opens at the zoom VEXA_SCALE asks for, N or auto (the default, from the
// output's size in its own logical pixels), shows the image at the largest
// whole zoom that fits, centred on grey, and F11 makes it fullscreen (the
// compositor's fullscreen state; black around the image); the pointer is
// reported in image pixels, -1 over the border. F12 and VEXA_RECORD=FILE.gif
// record it through the shared recorder. The keys reach the program as
// always.
#include "wayland.h"

#include "../common/stdinbuf.h"
#include "../x11/x11record.h"
#include "vexa.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <ctime>

VxdWayland vxd_wayland;

// ---------------------------------------------------------------------------
// Time.

long long wayNow()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1'000'000'000 + t.tv_nsec;
}

long long waySinceStart()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)(t.tv_sec - vxd_wayland.t0.tv_sec) * 1'000'000'000 + (t.tv_nsec - vxd_wayland.t0.tv_nsec);
}

namespace {

constexpr long long showNs = 2'000'000'000; // the bounded waits of vxd_openWin

// ---------------------------------------------------------------------------
// Ending.

[[noreturn]] void cannotShow(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", vxd_wayland.title[0] ? vxd_wayland.title : "vexa", what);
    vxd_wayland.status = 1;
    vxd_wayland.ending = true;
    vxd_exit();
}

// After every dispatch: a close, a lost compositor or memory that ran out,
// seen in a callback, ends the program here, outside libwayland's dispatch
// (a jump out of a callback would leave what the dispatch holds).
void checkEnd()
{
    if (vxd_wayland.noMemory)
        cannotShow("out of memory for the window"); // its buffers: the library's own words for the image
    if (vxd_wayland.gone || (vxd_wayland.dpy && wl_display_get_error(vxd_wayland.dpy) != 0)) {
        vxd_wayland.gone = true;
        cannotShow("the Wayland compositor went away");
    }
    if (vxd_wayland.closed) {
        vxd_wayland.ending = true;
        vxd_exit();
    }
}

// ---------------------------------------------------------------------------
// The connection.

// Sends what is queued, waits at most timeoutNs (forever when negative) for
// the compositor, and handles what it sent. A broken connection is noticed
// here and ends the program (checkEnd).
void pump(long long timeoutNs)
{
    while (wl_display_prepare_read(vxd_wayland.dpy) != 0) {
        if (wl_display_dispatch_pending(vxd_wayland.dpy) < 0)
            break;
        checkEnd();
    }
    pollfd p{wl_display_get_fd(vxd_wayland.dpy), POLLIN, 0};
    if (wl_display_flush(vxd_wayland.dpy) < 0 && errno == EAGAIN)
        p.events |= POLLOUT;
    timespec t{};
    if (timeoutNs >= 0)
        t = timespec{time_t(timeoutNs / 1'000'000'000), long(timeoutNs % 1'000'000'000)};
    const int n = ppoll(&p, 1, timeoutNs >= 0 ? &t : nullptr, nullptr);
    if (n > 0 && (p.revents & (POLLIN | POLLERR | POLLHUP))) {
        if (wl_display_read_events(vxd_wayland.dpy) < 0)
            vxd_wayland.gone = true;
    } else {
        wl_display_cancel_read(vxd_wayland.dpy);
    }
    if (wl_display_dispatch_pending(vxd_wayland.dpy) < 0)
        vxd_wayland.gone = true;
    checkEnd();
}

// The time to sleep before the next tick, or the next key repeat if sooner;
// -1 for no limit.
long long sleepFor(bool forever)
{
    long long ns = forever ? -1 : vxd_untilTick(vxd_wayland.ticks, waySinceStart());
    if (vxd_wayland.repeatCode) {
        const long long r = std::max(0ll, vxd_wayland.repeatNext - waySinceStart());
        ns = ns < 0 ? r : std::min(ns, r);
    }
    return ns;
}

// Waits, at most showNs altogether, until done() holds.
template <class F>
void pumpUntil(F done)
{
    const long long start = wayNow();
    while (!done()) {
        const long long left = showNs - (wayNow() - start);
        if (left <= 0)
            return;
        pump(left);
    }
}

// The zoom the window opens at (the window policy's rule), from VEXA_SCALE
// and the first output's size in its own logical pixels (a scale-2 output
// of 2048 pixels is 1024 wide), which stands for the work area: Wayland
// tells a client no more.
int openingZoom(int w, int h)
{
    const char* value = std::getenv("VEXA_SCALE");
    int asked = vxd_scaleOf(value);
    if (asked == vxd_scaleBad) {
        char msg[128];
        vxd_scaleWarning(msg, sizeof msg, value);
        std::fprintf(stderr, "%s: %s\n", vxd_wayland.title, msg);
        asked = vxd_scaleAuto;
    }
    int aw = 0, ah = 0;
    for (int i = 0; i < vxd_wayland.nOuts && aw == 0; ++i)
        if (vxd_wayland.outs[i].w > 0) {
            aw = vxd_wayland.outs[i].w / vxd_wayland.outs[i].scale;
            ah = vxd_wayland.outs[i].h / vxd_wayland.outs[i].scale;
        }
    return vxd_windowZoom(asked, w, h, aw, ah, maxSide);
}

void release()
{
    wayDropBuffers();
    if (vxd_wayland.frameCb)
        wl_callback_destroy(vxd_wayland.frameCb);
    vxd_wayland.frameCb = nullptr;
    if (vxd_wayland.frame)
        libdecor_frame_unref(vxd_wayland.frame);
    vxd_wayland.frame = nullptr;
    if (vxd_wayland.decor)
        libdecor_unref(vxd_wayland.decor);
    vxd_wayland.decor = nullptr;
    if (vxd_wayland.surf)
        wl_surface_destroy(vxd_wayland.surf);
    vxd_wayland.surf = nullptr;
    if (vxd_wayland.kbd)
        wl_keyboard_destroy(vxd_wayland.kbd);
    vxd_wayland.kbd = nullptr;
    if (vxd_wayland.ptr)
        wl_pointer_destroy(vxd_wayland.ptr);
    vxd_wayland.ptr = nullptr;
    if (vxd_wayland.seat)
        wl_seat_destroy(vxd_wayland.seat);
    vxd_wayland.seat = nullptr;
    for (int i = 0; i < vxd_wayland.nOuts; ++i)
        wl_output_destroy(vxd_wayland.outs[i].out);
    vxd_wayland.nOuts = 0;
    if (vxd_wayland.shm)
        wl_shm_destroy(vxd_wayland.shm);
    vxd_wayland.shm = nullptr;
    if (vxd_wayland.comp)
        wl_compositor_destroy(vxd_wayland.comp);
    vxd_wayland.comp = nullptr;
    if (vxd_wayland.reg)
        wl_registry_destroy(vxd_wayland.reg);
    vxd_wayland.reg = nullptr;
    if (vxd_wayland.state)
        xkb_state_unref(vxd_wayland.state);
    vxd_wayland.state = nullptr;
    if (vxd_wayland.keymap)
        xkb_keymap_unref(vxd_wayland.keymap);
    vxd_wayland.keymap = nullptr;
    if (vxd_wayland.xkb)
        xkb_context_unref(vxd_wayland.xkb);
    vxd_wayland.xkb = nullptr;
    if (vxd_wayland.dpy) {
        if (!vxd_wayland.gone)
            wl_display_flush(vxd_wayland.dpy);
        wl_display_disconnect(vxd_wayland.dpy);
    }
    vxd_wayland.dpy = nullptr;
    vxd_wayland.rects.n = 0;
}

} // namespace

int vxd_openWin(int w, int h)
{
    vxd_wayland.shmFd = -1;
    vxd_wayland.dpy = wl_display_connect(nullptr);
    if (!vxd_wayland.dpy) {
        const char* name = std::getenv("WAYLAND_DISPLAY");
        char msg[512];
        std::snprintf(msg, sizeof msg, "cannot connect to the Wayland compositor \"%.400s\"",
                      name && *name ? name : "wayland-0");
        cannotShow(msg);
    }
    if (w > 32767 || h > 32767)
        cannotShow("the image is too large for a window (at most 32767 pixels a side)");
    vxd_wayland.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    vxd_wayland.reg = wl_display_get_registry(vxd_wayland.dpy);
    wl_registry_add_listener(vxd_wayland.reg, &wayRegistryListener, nullptr);
    // the globals, then their state
    if (wl_display_roundtrip(vxd_wayland.dpy) < 0 || wl_display_roundtrip(vxd_wayland.dpy) < 0)
        cannotShow("the Wayland compositor went away");
    if (!vxd_wayland.comp || !vxd_wayland.shm)
        cannotShow("the Wayland compositor offers no wl_compositor 4 or no wl_shm");
    if (!vxd_wayland.xkb)
        cannotShow("out of memory");

    const int zoom = openingZoom(w, h);
    vxd_wayland.floatW = vxd_wayland.winW = w * zoom;
    vxd_wayland.floatH = vxd_wayland.winH = h * zoom;
    vxd_wayland.surf = wl_compositor_create_surface(vxd_wayland.comp);
    wl_surface_add_listener(vxd_wayland.surf, &waySurfaceListener, nullptr);
    vxd_wayland.decor = libdecor_new(vxd_wayland.dpy, &wayDecorListener);
    if (!vxd_wayland.decor)
        cannotShow("cannot decorate a window (libdecor)");
    vxd_wayland.frame = libdecor_decorate(vxd_wayland.decor, vxd_wayland.surf, &wayFrameListener, nullptr);
    if (!vxd_wayland.frame)
        cannotShow("cannot decorate a window (libdecor)");
    libdecor_frame_set_title(vxd_wayland.frame, vxd_wayland.asked[0] ? vxd_wayland.asked : vxd_wayland.title);
    libdecor_frame_set_app_id(vxd_wayland.frame, vxd_wayland.title);
    libdecor_frame_map(vxd_wayland.frame);
    if (const char* path = std::getenv("VEXA_RECORD"); path && *path)
        vxd_recordStart(vxd_wayland.title, path, w, h, wayNow());
    wayMarkAll();
    pumpUntil([] { return vxd_wayland.configured; });
    if (!vxd_wayland.configured)
        cannotShow("the Wayland compositor does not configure the window");
    pumpUntil([] { return vxd_wayland.frameDone; });
    clock_gettime(CLOCK_MONOTONIC, &vxd_wayland.t0);
    vxd_wayland.ticks.next = 1;
    return 1;
}

void vxd_flshWin(int w, int h, int x, int y)
{
    if (vxd_wayland.surf)
        vxd_markRect(vxd_wayland.rects, x, y, w, h);
}

void vxd_waitNF()
{
    if (!vxd_wayland.dpy) { // no window: nothing to pump, and no tick either
        const timespec t{0, 2'000'000};
        nanosleep(&t, nullptr);
        return;
    }
    pump(0);
    wayRepeatKeys();
    wayPaint();
    if (vx_waitsForever()) {
        pump(sleepFor(true));
        return;
    }
    if (vxd_tick(vxd_wayland.ticks, waySinceStart())) {
        wl_display_flush(vxd_wayland.dpy);
        return;
    }
    pump(sleepFor(false));
}

void vxd_exit()
{
    if (!vxd_wayland.ending && vx_exitReason()) {
        std::fprintf(stderr, "%s: %s\n", vxd_wayland.title[0] ? vxd_wayland.title : "vexa", vx_exitReason());
        vxd_wayland.status = 1;
    }
    vxd_wayland.ending = true;
    vxd_recordStop(wayNow());
    vx_exit();
    release();
    std::longjmp(vxd_wayland.env, 1);
}

void vxd_waitStdin()
{
    if (!vxd_wayland.dpy)
        return;
    while (!vxd_stdinBuffered()) {
        wayPaint();
        while (wl_display_prepare_read(vxd_wayland.dpy) != 0) {
            wl_display_dispatch_pending(vxd_wayland.dpy);
            checkEnd();
        }
        wl_display_flush(vxd_wayland.dpy);
        pollfd p[2] = {{0, POLLIN, 0}, {wl_display_get_fd(vxd_wayland.dpy), POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR) {
            wl_display_cancel_read(vxd_wayland.dpy);
            return;
        }
        if (p[1].revents) {
            if (wl_display_read_events(vxd_wayland.dpy) < 0)
                vxd_wayland.gone = true;
        } else {
            wl_display_cancel_read(vxd_wayland.dpy);
        }
        wl_display_dispatch_pending(vxd_wayland.dpy);
        checkEnd();
        if (p[0].revents)
            return;
    }
}

int vxd_getSeed()
{
    return int(std::time(nullptr));
}

// The window's title through libdecor, which gives it to the compositor's
// decoration (xdg_toplevel.set_title) or draws it in its own.
void vxd_setTitle(const char* title)
{
    std::snprintf(vxd_wayland.asked, sizeof vxd_wayland.asked, "%s", title);
    if (vxd_wayland.frame) {
        libdecor_frame_set_title(vxd_wayland.frame, vxd_wayland.asked[0] ? vxd_wayland.asked : vxd_wayland.title);
        wl_display_flush(vxd_wayland.dpy);
    }
}

int main(int argc, char** argv)
{
    vxd_wayland.argv0 = argc > 0 && argv[0] ? argv[0] : "";
    vx_title(vxd_wayland.argv0, vxd_wayland.title); // for messages too, before any window
    if (setjmp(vxd_wayland.env) == 0) {
        vx_init();
        vxMain();
    }
    vxd_recordStop(wayNow());
    if (vxd_recordFailed())
        vxd_wayland.status = 1; // said on stderr: the run did not do all it was asked
    vx_exit();
    release();
    return vxd_wayland.status;
}
