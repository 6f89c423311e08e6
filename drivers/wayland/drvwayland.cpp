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
#include "vexa.h"

#include "../common/rects.h"
#include "../common/ticks.h"
#include "../common/typing.h"
#include "../common/zoom.h"
#include "../x11/x11record.h"

#include <libdecor.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr std::uint32_t grey = 0xC0C0C0;  // beyond the image in a resized window, as on X11
constexpr std::uint32_t opaque = 0xFF000000u; // the spare byte of xrgb8888
constexpr int maxOutputs = 8;
constexpr long long showNs = 2'000'000'000; // the bounded waits of vxd_openWin
constexpr int maxSide = 32767; // of a buffer, as of an X window: wl_shm's sizes are 32-bit, memory is not

struct Output {
    wl_output* out;
    std::uint32_t name; // the registry's
    int scale;          // its buffer scale, 1 until it says
    int w, h;           // its current mode, in its pixels; 0 until it says
    bool entered;       // the surface is on it
};

// One of the two buffers: a slice of the shared memory pool.
struct Buffer {
    wl_buffer* buf;
    std::uint32_t* px;
    bool busy;          // attached and not yet released by the compositor
    bool full;          // must be painted whole (background and image) before its next attach
    VxdRects behind;    // painted into the other buffer since this one was last attached
};

// The driver's state. Everything else it reads (image size, image, clock)
// lives in vx_work.
struct VxdWayland {
    std::jmp_buf env;
    const char* argv0;
    char title[32];       // the program's name, for messages and recordings
    char asked[32];       // what the program asked the window to be titled (setTitle), "" for none
    int status;           // the process's exit status
    bool ending;          // the driver itself ends the program
    bool closed;          // the close came (set in a callback, acted on after the dispatch)
    bool noMemory;        // no buffers could be had (likewise)
    bool gone;            // the connection broke
    wl_display* dpy;
    wl_registry* reg;
    wl_compositor* comp;
    wl_shm* shm;
    wl_seat* seat;
    Output outs[maxOutputs];
    int nOuts;
    wl_surface* surf;
    libdecor* decor;
    libdecor_frame* frame;
    wl_callback* frameCb;
    bool frameDone;       // the compositor has shown a commit of ours
    bool configured;      // the first configure was answered
    // Keys.
    wl_keyboard* kbd;
    xkb_context* xkb;
    xkb_keymap* keymap;
    xkb_state* state;
    int repeatRate;       // repeats a second; 0 for none
    int repeatDelay;      // ms before the first
    std::uint32_t repeatCode; // the xkb key code repeating, 0 when none
    long long repeatNext; // when its next repeat is due, in ns since the window opened
    bool f11Held, f12Held;
    // The pointer.
    wl_pointer* ptr;
    bool ptrIn;           // over our surface (not a decoration's)
    double ptrX, ptrY;    // in surface coordinates
    int buttons;          // 1 left, 2 right, 4 middle
    VxdDrag drag;         // whether the buttons held went down over the image
    bool wheelDiscrete;   // this pointer frame's wheel came as notches
    double wheelRest;     // a continuous wheel's part of a notch
    // The picture.
    int shmFd;
    wl_shm_pool* pool;
    char* poolBase;       // the pool, mapped here
    std::size_t poolBytes;
    Buffer bufs[2];
    int bufW, bufH;       // buffer size in buffer pixels
    int bufScale;         // the buffer scale set on the surface
    int winW, winH;       // the window's size, in surface (logical) pixels
    int floatW, floatH;   // its size when not fullscreen
    bool fullscreen;      // the compositor says the window is fullscreen
    VxdLayout lay;        // the image in the buffer: buffer pixels per image pixel, its top-left
    VxdRects rects;       // waiting to be painted
    timespec t0;
    VxdTicks ticks;
};
VxdWayland dw;

// ---------------------------------------------------------------------------
// Time.

long long monoNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1'000'000'000 + t.tv_nsec;
}

long long sinceStart()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)(t.tv_sec - dw.t0.tv_sec) * 1'000'000'000 + (t.tv_nsec - dw.t0.tv_nsec);
}

// ---------------------------------------------------------------------------
// Ending.

[[noreturn]] void cannotShow(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", dw.title[0] ? dw.title : "vexa", what);
    dw.status = 1;
    dw.ending = true;
    vxd_exit();
}

// After every dispatch: a close, a lost compositor or memory that ran out,
// seen in a callback, ends the program here, outside libwayland's dispatch
// (a jump out of a callback would leave what the dispatch holds).
void checkEnd()
{
    if (dw.noMemory)
        cannotShow("out of memory for the window"); // its buffers: the library's own words for the image
    if (dw.gone || (dw.dpy && wl_display_get_error(dw.dpy) != 0)) {
        dw.gone = true;
        cannotShow("the Wayland compositor went away");
    }
    if (dw.closed) {
        dw.ending = true;
        vxd_exit();
    }
}

// ---------------------------------------------------------------------------
// Layout: where the image sits in the buffer, and how large.

// The image at the largest whole zoom that fits the buffer, centred (the
// window policy's rule), in buffer pixels: on an output of scale 2 a window
// at zoom 1 shows each image pixel as 2x2 buffer pixels.
void layout()
{
    dw.lay = vxd_fit(vx_work.xsiz, vx_work.ysiz, dw.bufW, dw.bufH, maxSide);
    for (Buffer& b : dw.bufs)
        b.full = true;
}

// ---------------------------------------------------------------------------
// Buffers.

void dropBuffers()
{
    for (Buffer& b : dw.bufs) {
        if (b.buf)
            wl_buffer_destroy(b.buf);
        b = Buffer{};
    }
    if (dw.pool)
        wl_shm_pool_destroy(dw.pool);
    dw.pool = nullptr;
    if (dw.poolBytes)
        munmap(dw.poolBase, dw.poolBytes);
    dw.poolBase = nullptr;
    dw.poolBytes = 0;
    if (dw.shmFd >= 0)
        close(dw.shmFd);
    dw.shmFd = -1;
}

void released(void*, wl_buffer* b)
{
    for (Buffer& x : dw.bufs)
        if (x.buf == b)
            x.busy = false;
}
const wl_buffer_listener bufferListener = {released};

// Two buffers of the window's size at the buffer scale, in one pool of
// anonymous shared memory. False when the memory cannot be had.
bool makeBuffers()
{
    dropBuffers();
    const int w = dw.winW * dw.bufScale, h = dw.winH * dw.bufScale;
    const unsigned long long one = 4ull * unsigned(w) * unsigned(h);
    if (w <= 0 || h <= 0 || w > 0x7FFF || h > 0x7FFF || 2 * one > 0x7FFFFFFFull)
        return false;
    dw.shmFd = memfd_create("vexa", MFD_CLOEXEC);
    if (dw.shmFd < 0 || ftruncate(dw.shmFd, off_t(2 * one)) != 0)
        return false;
    void* mem = mmap(nullptr, std::size_t(2 * one), PROT_READ | PROT_WRITE, MAP_SHARED, dw.shmFd, 0);
    if (mem == MAP_FAILED)
        return false;
    dw.poolBase = static_cast<char*>(mem);
    dw.poolBytes = std::size_t(2 * one);
    dw.pool = wl_shm_create_pool(dw.shm, dw.shmFd, int(2 * one));
    for (int i = 0; i < 2; ++i) {
        Buffer& b = dw.bufs[i];
        b.buf = wl_shm_pool_create_buffer(dw.pool, int(i * one), w, h, 4 * w, WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(b.buf, &bufferListener, nullptr);
        b.px = reinterpret_cast<std::uint32_t*>(dw.poolBase + i * one);
        b.full = true;
    }
    dw.bufW = w;
    dw.bufH = h;
    return true;
}

// ---------------------------------------------------------------------------
// Painting.

template <int Z>
void widenRow(std::uint32_t* out, const int* src, int x0, int x1)
{
    for (int x = x0; x < x1; ++x, out += Z)
        for (int k = 0; k < Z; ++k)
            out[k] = std::uint32_t(src[x]) | opaque;
}

// A row 1:1, opaque: the rule of widenRow<1>, two pixels a 64-bit word at a
// time (a whole frame's copy is most of its cost; this halves it).
void opaqueRow(std::uint32_t* out, const int* src, int x0, int x1)
{
    constexpr std::uint64_t both = std::uint64_t(opaque) << 32 | opaque;
    int x = x0;
    for (; x + 2 <= x1; x += 2) {
        std::uint64_t v;
        std::memcpy(&v, src + x, 8);
        v |= both;
        std::memcpy(out + (x - x0), &v, 8);
    }
    if (x < x1)
        out[x - x0] = std::uint32_t(src[x]) | opaque;
}

// The image's rectangle r into buffer b, enlarged by the zoom, opaque.
void copyRect(const Buffer& b, const VxdRect& r)
{
    const int z = dw.lay.zoom, xs = vx_work.xsiz;
    const std::size_t line = std::size_t(dw.bufW);
    for (int y = r.y0; y < r.y1; ++y) {
        const int* src = vx_work.vram + std::size_t(y) * std::size_t(xs);
        std::uint32_t* first = b.px + (std::size_t(dw.lay.y) + std::size_t(y) * std::size_t(z)) * line +
                               std::size_t(dw.lay.x) + std::size_t(r.x0) * std::size_t(z);
        switch (z) { // the common zooms unrolled: the copies are most of a frame's cost
        case 1: opaqueRow(first, src, r.x0, r.x1); break;
        case 2: widenRow<2>(first, src, r.x0, r.x1); break;
        case 3: widenRow<3>(first, src, r.x0, r.x1); break;
        case 4: widenRow<4>(first, src, r.x0, r.x1); break;
        default: {
            std::uint32_t* out = first;
            for (int x = r.x0; x < r.x1; ++x)
                for (int k = 0; k < z; ++k)
                    *out++ = std::uint32_t(src[x]) | opaque;
        }
        }
        const std::size_t bytes = std::size_t(r.x1 - r.x0) * std::size_t(z) * 4;
        for (int k = 1; k < z; ++k)
            std::memcpy(first + std::size_t(k) * line, first, bytes);
    }
}

void fillBackground(const Buffer& b)
{
    const std::uint32_t c = (dw.fullscreen ? 0u : grey) | opaque;
    std::fill(b.px, b.px + std::size_t(dw.bufW) * std::size_t(dw.bufH), c);
}

void damage(const VxdRect& r)
{
    const int z = dw.lay.zoom;
    wl_surface_damage_buffer(dw.surf, dw.lay.x + r.x0 * z, dw.lay.y + r.y0 * z, (r.x1 - r.x0) * z,
                             (r.y1 - r.y0) * z);
}

void frameShown(void*, wl_callback* cb, std::uint32_t)
{
    wl_callback_destroy(cb);
    dw.frameCb = nullptr;
    dw.frameDone = true;
}
const wl_callback_listener frameListener = {frameShown};

// Paints what waits into a free buffer and commits it; leaves it waiting
// when both buffers are still the compositor's.
void paint()
{
    if (!dw.configured || !dw.bufs[0].buf || dw.rects.n == 0)
        return;
    Buffer* b = !dw.bufs[0].busy ? &dw.bufs[0] : !dw.bufs[1].busy ? &dw.bufs[1] : nullptr;
    if (!b)
        return;
    Buffer& other = dw.bufs[b == &dw.bufs[0] ? 1 : 0];
    if (vxd_recording())
        vxd_recordFrame(vx_work.vram, monoNs()); // the image 1:1, as this paint shows it
    if (b->full) {
        fillBackground(*b);
        copyRect(*b, VxdRect{0, 0, vx_work.xsiz, vx_work.ysiz});
        wl_surface_damage_buffer(dw.surf, 0, 0, dw.bufW, dw.bufH);
    } else {
        // What changed now and what the other buffer got since this one was
        // shown, once: a rectangle inside another is copied with it.
        VxdRects all = dw.rects;
        for (int i = 0; i < b->behind.n; ++i) {
            const VxdRect& r = b->behind.r[i];
            vxd_markRect(all, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
        }
        for (int i = 0; i < all.n; ++i) {
            copyRect(*b, all.r[i]);
            damage(all.r[i]);
        }
    }
    for (int i = 0; i < dw.rects.n; ++i) {
        const VxdRect& r = dw.rects.r[i];
        vxd_markRect(other.behind, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    }
    b->full = false;
    b->behind.n = 0;
    b->busy = true;
    dw.rects.n = 0;
    wl_surface_set_buffer_scale(dw.surf, dw.bufScale);
    wl_surface_attach(dw.surf, b->buf, 0, 0);
    if (!dw.frameCb) {
        dw.frameCb = wl_surface_frame(dw.surf);
        wl_callback_add_listener(dw.frameCb, &frameListener, nullptr);
    }
    wl_surface_commit(dw.surf);
}

void markAll()
{
    vxd_markRect(dw.rects, 0, 0, vx_work.xsiz, vx_work.ysiz);
}

// The buffer scale the surface should have: the largest of the outputs it
// is on, or of all outputs before it is on any.
int wantedScale()
{
    int any = 1, on = 0;
    for (int i = 0; i < dw.nOuts; ++i) {
        any = std::max(any, dw.outs[i].scale);
        if (dw.outs[i].entered)
            on = std::max(on, dw.outs[i].scale);
    }
    return on > 0 ? on : any;
}

// The window's size, buffers and layout after a change of any.
void resizeTo(int w, int h)
{
    const int s = wantedScale();
    if (w == dw.winW && h == dw.winH && s == dw.bufScale && dw.bufs[0].buf) {
        layout();
        markAll();
        return;
    }
    dw.winW = w;
    dw.winH = h;
    dw.bufScale = s;
    if (!makeBuffers()) {
        dw.noMemory = true; // said once out of the callback this came in (checkEnd)
        return;
    }
    layout();
    markAll();
}

// ---------------------------------------------------------------------------
// The pointer.

// The pointer in buffer pixels, mapped back to the image.
void pointerNow()
{
    const int bx = int(dw.ptrX * dw.bufScale), by = int(dw.ptrY * dw.bufScale);
    const VxdPoint p = vxd_pointerAt(dw.drag, dw.lay, vx_work.xsiz, vx_work.ysiz, bx, by, dw.buttons);
    vx_pointer(p.x, p.y, dw.buttons);
}

void ptrEnter(void*, wl_pointer*, std::uint32_t, wl_surface* s, wl_fixed_t x, wl_fixed_t y)
{
    dw.ptrIn = s == dw.surf;
    if (!dw.ptrIn)
        return; // over a decoration: libdecor's
    dw.ptrX = wl_fixed_to_double(x);
    dw.ptrY = wl_fixed_to_double(y);
    pointerNow();
}

void ptrLeave(void*, wl_pointer*, std::uint32_t, wl_surface* s)
{
    if (s != dw.surf)
        return;
    dw.ptrIn = false;
    dw.buttons = 0;
    dw.drag.inside = false;
    vx_pointer(-1, -1, 0);
}

void ptrMotion(void*, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y)
{
    if (!dw.ptrIn)
        return;
    dw.ptrX = wl_fixed_to_double(x);
    dw.ptrY = wl_fixed_to_double(y);
    pointerNow();
}

int buttonBit(std::uint32_t button)
{
    switch (button) {
    case BTN_LEFT: return 1;
    case BTN_RIGHT: return 2;
    case BTN_MIDDLE: return 4;
    default: return 0;
    }
}

void ptrButton(void*, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button, std::uint32_t st)
{
    const int bit = buttonBit(button);
    if (!dw.ptrIn || !bit)
        return;
    if (st == WL_POINTER_BUTTON_STATE_PRESSED)
        dw.buttons |= bit;
    else
        dw.buttons &= ~bit;
    pointerNow();
}

// The wheel in notches: the compositor's own where it counts them (away from
// the user is negative on Wayland, positive for the program), else its
// distance in the usual 10 units a notch.
void ptrAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t axis, wl_fixed_t value)
{
    if (!dw.ptrIn || axis != WL_POINTER_AXIS_VERTICAL_SCROLL || dw.wheelDiscrete)
        return;
    dw.wheelRest += wl_fixed_to_double(value) / 10;
    const int steps = int(dw.wheelRest);
    dw.wheelRest -= steps;
    if (steps)
        vx_wheel(-steps);
}

void ptrFrame(void*, wl_pointer*)
{
    dw.wheelDiscrete = false;
}

void ptrAxisSource(void*, wl_pointer*, std::uint32_t) {}
void ptrAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}

void ptrAxisDiscrete(void*, wl_pointer*, std::uint32_t axis, std::int32_t steps)
{
    if (!dw.ptrIn || axis != WL_POINTER_AXIS_VERTICAL_SCROLL)
        return;
    dw.wheelDiscrete = true; // the axis event of the same frame says the same again
    if (steps)
        vx_wheel(-steps);
}

const wl_pointer_listener pointerListener = {ptrEnter,  ptrLeave,      ptrMotion,   ptrButton,      ptrAxis,
                                             ptrFrame, ptrAxisSource, ptrAxisStop, ptrAxisDiscrete, nullptr};

// ---------------------------------------------------------------------------
// Keys.

int specialKey(xkb_keysym_t k)
{
    switch (k) {
    case XKB_KEY_Return: case XKB_KEY_KP_Enter: return 13;
    case XKB_KEY_BackSpace: return 8;
    case XKB_KEY_Tab: case XKB_KEY_ISO_Left_Tab: return 9;
    case XKB_KEY_Escape: return 27;
    case XKB_KEY_Up: case XKB_KEY_KP_Up: return vx_keyUp;
    case XKB_KEY_Down: case XKB_KEY_KP_Down: return vx_keyDown;
    case XKB_KEY_Left: case XKB_KEY_KP_Left: return vx_keyLeft;
    case XKB_KEY_Right: case XKB_KEY_KP_Right: return vx_keyRight;
    case XKB_KEY_Home: case XKB_KEY_KP_Home: return vx_keyHome;
    case XKB_KEY_End: case XKB_KEY_KP_End: return vx_keyEnd;
    case XKB_KEY_Prior: case XKB_KEY_KP_Prior: return vx_keyPgUp;
    case XKB_KEY_Next: case XKB_KEY_KP_Next: return vx_keyPgDn;
    case XKB_KEY_Insert: case XKB_KEY_KP_Insert: return vx_keyIns;
    case XKB_KEY_Delete: case XKB_KEY_KP_Delete: return vx_keyDel;
    case XKB_KEY_Shift_L: case XKB_KEY_Shift_R: return vx_keyShift;
    case XKB_KEY_Control_L: case XKB_KEY_Control_R: return vx_keyCtrl;
    case XKB_KEY_Alt_L: case XKB_KEY_Alt_R: case XKB_KEY_Meta_L: case XKB_KEY_Meta_R: return vx_keyAlt;
    default: break;
    }
    if (k >= XKB_KEY_F1 && k <= XKB_KEY_F12)
        return vx_keyF1 + int(k - XKB_KEY_F1);
    return 0;
}

int asciiOf(xkb_keysym_t k)
{
    if (k >= 0x20 && k <= 0x7E)
        return int(k);
    if (k >= XKB_KEY_KP_0 && k <= XKB_KEY_KP_9)
        return int('0' + (k - XKB_KEY_KP_0));
    switch (k) {
    case XKB_KEY_KP_Space: return ' ';
    case XKB_KEY_KP_Multiply: return '*';
    case XKB_KEY_KP_Add: return '+';
    case XKB_KEY_KP_Subtract: return '-';
    case XKB_KEY_KP_Decimal: return '.';
    case XKB_KEY_KP_Divide: return '/';
    case XKB_KEY_KP_Equal: return '=';
    default: return 0;
    }
}

bool isKeypad(xkb_keysym_t k)
{
    return k >= XKB_KEY_KP_Space && k <= XKB_KEY_KP_Equal;
}

// The key's symbol without modifiers: its first level in the layout in use.
xkb_keysym_t baseSym(std::uint32_t code)
{
    const xkb_layout_index_t layout = xkb_state_key_get_layout(dw.state, code);
    const xkb_keysym_t* syms = nullptr;
    if (layout != XKB_LAYOUT_INVALID && xkb_keymap_key_get_syms_by_level(dw.keymap, code, layout, 0, &syms) > 0)
        return syms[0];
    return XKB_KEY_NoSymbol;
}

// The name keyDown knows the key by: a keypad key as typed (a digit with
// NumLock), any other by its first level.
int heldKey(std::uint32_t code)
{
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(dw.state, code);
    const xkb_keysym_t k = isKeypad(sym) ? sym : baseSym(code);
    if (int s = specialKey(k))
        return s;
    return asciiOf(k);
}

bool modActive(const char* name)
{
    return xkb_state_mod_name_is_active(dw.state, name, XKB_STATE_MODS_EFFECTIVE) > 0;
}

// The character the key gives with the modifiers as they are: Enter,
// Backspace, Tab and Esc their control codes, the other keys above 255
// nothing, any other key the layout's character (AltGr's level included).
int layoutChar(std::uint32_t code)
{
    const int s = specialKey(xkb_state_key_get_one_sym(dw.state, code));
    if (s != 0)
        return s < 256 ? s : 0;
    const std::uint32_t u = xkb_state_key_get_utf32(dw.state, code);
    return u >= 0x20 && u != 0x7F && u <= 0x10FFFF ? int(u) : 0;
}

// A press, or a repeat of one: the key held and what it types, under the
// one rule for Ctrl and Alt (typing.h). AltGr is the layout's third level,
// never Ctrl or Alt under xkb: it only changes the character.
void keyTyped(std::uint32_t code)
{
    if (int key = heldKey(code))
        vx_keyPress(key); // queues the codes above 255 itself
    const xkb_keysym_t base = baseSym(code);
    const int letter = base >= XKB_KEY_a && base <= XKB_KEY_z ? int(base - XKB_KEY_a) + 'a' : 0;
    const VxdMods m{modActive(XKB_MOD_NAME_CTRL), modActive(XKB_MOD_NAME_ALT), false};
    if (int c = vxd_typed(layoutChar(code), letter, m))
        vx_keyChar(c);
}

void stopRepeat()
{
    dw.repeatCode = 0;
}

void kbdKeymap(void*, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size)
{
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        close(fd);
        return;
    }
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED)
        return;
    xkb_keymap* km = xkb_keymap_new_from_buffer(dw.xkb, static_cast<const char*>(map), std::strlen(static_cast<const char*>(map)),
                                                XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(map, size);
    if (!km)
        return;
    xkb_state* st = xkb_state_new(km);
    if (!st) {
        xkb_keymap_unref(km);
        return;
    }
    if (dw.state)
        xkb_state_unref(dw.state);
    if (dw.keymap)
        xkb_keymap_unref(dw.keymap);
    dw.keymap = km;
    dw.state = st;
    stopRepeat();
}

void kbdEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}

void kbdLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*)
{
    stopRepeat();
    dw.f11Held = dw.f12Held = false;
    vx_keysUp(); // the keys go to another window now
}

void toggleFullscreen()
{
    if (dw.fullscreen)
        libdecor_frame_unset_fullscreen(dw.frame);
    else
        libdecor_frame_set_fullscreen(dw.frame, nullptr);
}

void toggleRecording()
{
    if (vxd_recording()) {
        vxd_recordStop(monoNs());
        return;
    }
    char path[64];
    if (!vxd_recordName(path, sizeof path, dw.title, [](const char* name) { return access(name, F_OK) == 0; })) {
        std::fprintf(stderr, "%s: no free name to record to\n", dw.title);
        return;
    }
    if (vxd_recordStart(dw.title, path, vx_work.xsiz, vx_work.ysiz, monoNs()))
        markAll(); // the first frame: the image as it is now
}

void kbdKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t st)
{
    if (!dw.state)
        return;
    const std::uint32_t code = key + 8; // evdev to xkb
    const xkb_keysym_t base = baseSym(code);
    if (st == WL_KEYBOARD_KEY_STATE_RELEASED) {
        if (code == dw.repeatCode)
            stopRepeat();
        if (base == XKB_KEY_F11)
            dw.f11Held = false;
        if (base == XKB_KEY_F12)
            dw.f12Held = false;
        if (int k = heldKey(code))
            vx_keyRelease(k);
        return;
    }
    if (base == XKB_KEY_F11 && !dw.f11Held) {
        dw.f11Held = true;
        toggleFullscreen(); // and the program sees F11 as always
    }
    if (base == XKB_KEY_F12 && !dw.f12Held) {
        dw.f12Held = true;
        toggleRecording(); // likewise F12
    }
    keyTyped(code);
    if (dw.repeatRate > 0 && xkb_keymap_key_repeats(dw.keymap, code)) {
        dw.repeatCode = code;
        dw.repeatNext = sinceStart() + (long long)dw.repeatDelay * 1'000'000;
    } else {
        stopRepeat();
    }
}

void kbdModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t dep, std::uint32_t lat, std::uint32_t lock,
                  std::uint32_t group)
{
    if (dw.state)
        xkb_state_update_mask(dw.state, dep, lat, lock, 0, 0, group);
}

void kbdRepeat(void*, wl_keyboard*, std::int32_t rate, std::int32_t delay)
{
    dw.repeatRate = std::max(0, std::min(rate, 1000));
    dw.repeatDelay = std::max(0, delay);
    if (dw.repeatRate == 0)
        stopRepeat();
}

const wl_keyboard_listener keyboardListener = {kbdKeymap, kbdEnter, kbdLeave, kbdKey, kbdModifiers, kbdRepeat};

// The repeats that fell due, each a press again; a program that did not
// wait for a long time gets one, not a burst.
void repeatKeys()
{
    if (!dw.repeatCode || !dw.state)
        return;
    const long long now = sinceStart(), period = 1'000'000'000 / dw.repeatRate;
    if (now < dw.repeatNext)
        return;
    keyTyped(dw.repeatCode);
    dw.repeatNext = std::max(dw.repeatNext + period, now - period + 1);
}

// ---------------------------------------------------------------------------
// The seat, the outputs, the registry.

void seatCaps(void*, wl_seat* s, std::uint32_t caps)
{
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !dw.kbd) {
        dw.kbd = wl_seat_get_keyboard(s);
        wl_keyboard_add_listener(dw.kbd, &keyboardListener, nullptr);
    } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && dw.kbd) {
        wl_keyboard_destroy(dw.kbd);
        dw.kbd = nullptr;
        kbdLeave(nullptr, nullptr, 0, nullptr);
    }
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !dw.ptr) {
        dw.ptr = wl_seat_get_pointer(s);
        wl_pointer_add_listener(dw.ptr, &pointerListener, nullptr);
    } else if (!(caps & WL_SEAT_CAPABILITY_POINTER) && dw.ptr) {
        wl_pointer_destroy(dw.ptr);
        dw.ptr = nullptr;
    }
}
void seatName(void*, wl_seat*, const char*) {}
const wl_seat_listener seatListener = {seatCaps, seatName};

Output* outputOf(wl_output* o)
{
    for (int i = 0; i < dw.nOuts; ++i)
        if (dw.outs[i].out == o)
            return &dw.outs[i];
    return nullptr;
}

void outGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                 const char*, const char*, std::int32_t)
{
}
void outMode(void*, wl_output* o, std::uint32_t flags, std::int32_t w, std::int32_t h, std::int32_t)
{
    Output* out = outputOf(o);
    if (out && (flags & WL_OUTPUT_MODE_CURRENT)) {
        out->w = w;
        out->h = h;
    }
}
void outDone(void*, wl_output*) {}
void outScale(void*, wl_output* o, std::int32_t s)
{
    if (Output* out = outputOf(o))
        out->scale = std::max(1, std::min(int(s), 16));
}
const wl_output_listener outputListener = {outGeometry, outMode, outDone, outScale, nullptr, nullptr};

void global(void*, wl_registry* r, std::uint32_t name, const char* iface, std::uint32_t version)
{
    if (std::strcmp(iface, wl_compositor_interface.name) == 0 && version >= 4) {
        dw.comp = static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
    } else if (std::strcmp(iface, wl_shm_interface.name) == 0) {
        dw.shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
    } else if (std::strcmp(iface, wl_seat_interface.name) == 0 && !dw.seat) {
        dw.seat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, std::min(version, 5u)));
        wl_seat_add_listener(dw.seat, &seatListener, nullptr);
    } else if (std::strcmp(iface, wl_output_interface.name) == 0 && dw.nOuts < maxOutputs && version >= 2) {
        Output& o = dw.outs[dw.nOuts++];
        o = Output{};
        o.name = name;
        o.scale = 1;
        o.out = static_cast<wl_output*>(wl_registry_bind(r, name, &wl_output_interface, 2));
        wl_output_add_listener(o.out, &outputListener, nullptr);
    }
}

void globalRemove(void*, wl_registry*, std::uint32_t name)
{
    for (int i = 0; i < dw.nOuts; ++i)
        if (dw.outs[i].name == name) {
            wl_output_destroy(dw.outs[i].out);
            dw.outs[i] = dw.outs[--dw.nOuts];
            return;
        }
}
const wl_registry_listener registryListener = {global, globalRemove};

void surfEnter(void*, wl_surface*, wl_output* o)
{
    if (Output* out = outputOf(o))
        out->entered = true;
    if (dw.configured && wantedScale() != dw.bufScale)
        resizeTo(dw.winW, dw.winH); // a buffer for the new scale, painted whole
}
void surfLeave(void*, wl_surface*, wl_output* o)
{
    if (Output* out = outputOf(o))
        out->entered = false;
    if (dw.configured && wantedScale() != dw.bufScale)
        resizeTo(dw.winW, dw.winH);
}
const wl_surface_listener surfaceListener = {surfEnter, surfLeave};

// ---------------------------------------------------------------------------
// The frame (libdecor).

void decorError(libdecor*, libdecor_error, const char* message)
{
    std::fprintf(stderr, "%s: %s\n", dw.title, message);
    dw.gone = true;
}
libdecor_interface decorListener = {decorError, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr,    nullptr, nullptr, nullptr, nullptr};

void frameConfigure(libdecor_frame* f, libdecor_configuration* c, void*)
{
    libdecor_window_state ws = LIBDECOR_WINDOW_STATE_NONE;
    if (!libdecor_configuration_get_window_state(c, &ws))
        ws = LIBDECOR_WINDOW_STATE_NONE;
    dw.fullscreen = (ws & LIBDECOR_WINDOW_STATE_FULLSCREEN) != 0;
    int w = 0, h = 0;
    if (!libdecor_configuration_get_content_size(c, f, &w, &h) || w <= 0 || h <= 0) {
        w = dw.floatW;
        h = dw.floatH;
    } else if (!dw.fullscreen && !(ws & LIBDECOR_WINDOW_STATE_MAXIMIZED)) {
        dw.floatW = w; // the user's size, kept for after fullscreen
        dw.floatH = h;
    }
    libdecor_state* s = libdecor_state_new(w, h);
    libdecor_frame_commit(f, s, c);
    libdecor_state_free(s);
    dw.configured = true;
    resizeTo(w, h);
    paint();
}

void frameClose(libdecor_frame*, void*)
{
    dw.closed = true;
}

void frameCommit(libdecor_frame*, void*)
{
    wl_surface_commit(dw.surf);
}

void frameDismiss(libdecor_frame*, const char*, void*) {}

libdecor_frame_interface frameListenerDecor = {frameConfigure, frameClose, frameCommit, frameDismiss, nullptr,
                                               nullptr,        nullptr,    nullptr,     nullptr,      nullptr,
                                               nullptr,        nullptr,    nullptr,     nullptr};

// ---------------------------------------------------------------------------
// The connection.

// Sends what is queued, waits at most timeoutNs (forever when negative) for
// the compositor, and handles what it sent. A broken connection is noticed
// here and ends the program (checkEnd).
void pump(long long timeoutNs)
{
    while (wl_display_prepare_read(dw.dpy) != 0) {
        if (wl_display_dispatch_pending(dw.dpy) < 0)
            break;
        checkEnd();
    }
    pollfd p{wl_display_get_fd(dw.dpy), POLLIN, 0};
    if (wl_display_flush(dw.dpy) < 0 && errno == EAGAIN)
        p.events |= POLLOUT;
    timespec t{};
    if (timeoutNs >= 0)
        t = timespec{time_t(timeoutNs / 1'000'000'000), long(timeoutNs % 1'000'000'000)};
    const int n = ppoll(&p, 1, timeoutNs >= 0 ? &t : nullptr, nullptr);
    if (n > 0 && (p.revents & (POLLIN | POLLERR | POLLHUP))) {
        if (wl_display_read_events(dw.dpy) < 0)
            dw.gone = true;
    } else {
        wl_display_cancel_read(dw.dpy);
    }
    if (wl_display_dispatch_pending(dw.dpy) < 0)
        dw.gone = true;
    checkEnd();
}

// The time to sleep before the next tick, or the next key repeat if sooner;
// -1 for no limit.
long long sleepFor(bool forever)
{
    long long ns = forever ? -1 : vxd_untilTick(dw.ticks, sinceStart());
    if (dw.repeatCode) {
        const long long r = std::max(0ll, dw.repeatNext - sinceStart());
        ns = ns < 0 ? r : std::min(ns, r);
    }
    return ns;
}

// Waits, at most showNs altogether, until done() holds.
template <class F>
void pumpUntil(F done)
{
    const long long start = monoNs();
    while (!done()) {
        const long long left = showNs - (monoNs() - start);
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
        std::fprintf(stderr, "%s: %s\n", dw.title, msg);
        asked = vxd_scaleAuto;
    }
    int aw = 0, ah = 0;
    for (int i = 0; i < dw.nOuts && aw == 0; ++i)
        if (dw.outs[i].w > 0) {
            aw = dw.outs[i].w / dw.outs[i].scale;
            ah = dw.outs[i].h / dw.outs[i].scale;
        }
    return vxd_windowZoom(asked, w, h, aw, ah, maxSide);
}

void release()
{
    dropBuffers();
    if (dw.frameCb)
        wl_callback_destroy(dw.frameCb);
    dw.frameCb = nullptr;
    if (dw.frame)
        libdecor_frame_unref(dw.frame);
    dw.frame = nullptr;
    if (dw.decor)
        libdecor_unref(dw.decor);
    dw.decor = nullptr;
    if (dw.surf)
        wl_surface_destroy(dw.surf);
    dw.surf = nullptr;
    if (dw.kbd)
        wl_keyboard_destroy(dw.kbd);
    dw.kbd = nullptr;
    if (dw.ptr)
        wl_pointer_destroy(dw.ptr);
    dw.ptr = nullptr;
    if (dw.seat)
        wl_seat_destroy(dw.seat);
    dw.seat = nullptr;
    for (int i = 0; i < dw.nOuts; ++i)
        wl_output_destroy(dw.outs[i].out);
    dw.nOuts = 0;
    if (dw.shm)
        wl_shm_destroy(dw.shm);
    dw.shm = nullptr;
    if (dw.comp)
        wl_compositor_destroy(dw.comp);
    dw.comp = nullptr;
    if (dw.reg)
        wl_registry_destroy(dw.reg);
    dw.reg = nullptr;
    if (dw.state)
        xkb_state_unref(dw.state);
    dw.state = nullptr;
    if (dw.keymap)
        xkb_keymap_unref(dw.keymap);
    dw.keymap = nullptr;
    if (dw.xkb)
        xkb_context_unref(dw.xkb);
    dw.xkb = nullptr;
    if (dw.dpy) {
        if (!dw.gone)
            wl_display_flush(dw.dpy);
        wl_display_disconnect(dw.dpy);
    }
    dw.dpy = nullptr;
    dw.rects.n = 0;
}

bool stdinBuffered()
{
#ifdef __GLIBC__
    return stdin->_IO_read_ptr < stdin->_IO_read_end;
#else
    return true;
#endif
}

} // namespace

int vxd_openWin(int w, int h)
{
    dw.shmFd = -1;
    dw.dpy = wl_display_connect(nullptr);
    if (!dw.dpy) {
        const char* name = std::getenv("WAYLAND_DISPLAY");
        char msg[512];
        std::snprintf(msg, sizeof msg, "cannot connect to the Wayland compositor \"%.400s\"",
                      name && *name ? name : "wayland-0");
        cannotShow(msg);
    }
    if (w > 32767 || h > 32767)
        cannotShow("the image is too large for a window (at most 32767 pixels a side)");
    dw.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    dw.reg = wl_display_get_registry(dw.dpy);
    wl_registry_add_listener(dw.reg, &registryListener, nullptr);
    if (wl_display_roundtrip(dw.dpy) < 0 || wl_display_roundtrip(dw.dpy) < 0) // the globals, then their state
        cannotShow("the Wayland compositor went away");
    if (!dw.comp || !dw.shm)
        cannotShow("the Wayland compositor offers no wl_compositor 4 or no wl_shm");
    if (!dw.xkb)
        cannotShow("out of memory");

    const int zoom = openingZoom(w, h);
    dw.floatW = dw.winW = w * zoom;
    dw.floatH = dw.winH = h * zoom;
    dw.surf = wl_compositor_create_surface(dw.comp);
    wl_surface_add_listener(dw.surf, &surfaceListener, nullptr);
    dw.decor = libdecor_new(dw.dpy, &decorListener);
    if (!dw.decor)
        cannotShow("cannot decorate a window (libdecor)");
    dw.frame = libdecor_decorate(dw.decor, dw.surf, &frameListenerDecor, nullptr);
    if (!dw.frame)
        cannotShow("cannot decorate a window (libdecor)");
    libdecor_frame_set_title(dw.frame, dw.asked[0] ? dw.asked : dw.title);
    libdecor_frame_set_app_id(dw.frame, dw.title);
    libdecor_frame_map(dw.frame);
    if (const char* path = std::getenv("VEXA_RECORD"); path && *path)
        vxd_recordStart(dw.title, path, w, h, monoNs());
    markAll();
    pumpUntil([] { return dw.configured; });
    if (!dw.configured)
        cannotShow("the Wayland compositor does not configure the window");
    pumpUntil([] { return dw.frameDone; });
    clock_gettime(CLOCK_MONOTONIC, &dw.t0);
    dw.ticks.next = 1;
    return 1;
}

void vxd_flshWin(int w, int h, int x, int y)
{
    if (dw.surf)
        vxd_markRect(dw.rects, x, y, w, h);
}

void vxd_waitNF()
{
    if (!dw.dpy) { // no window: nothing to pump, and no tick either
        const timespec t{0, 2'000'000};
        nanosleep(&t, nullptr);
        return;
    }
    pump(0);
    repeatKeys();
    paint();
    if (vx_waitsForever()) {
        pump(sleepFor(true));
        return;
    }
    if (vxd_tick(dw.ticks, sinceStart())) {
        wl_display_flush(dw.dpy);
        return;
    }
    pump(sleepFor(false));
}

void vxd_exit()
{
    if (!dw.ending && vx_exitReason()) {
        std::fprintf(stderr, "%s: %s\n", dw.title[0] ? dw.title : "vexa", vx_exitReason());
        dw.status = 1;
    }
    dw.ending = true;
    vxd_recordStop(monoNs());
    vx_exit();
    release();
    std::longjmp(dw.env, 1);
}

void vxd_waitStdin()
{
    if (!dw.dpy)
        return;
    while (!stdinBuffered()) {
        paint();
        while (wl_display_prepare_read(dw.dpy) != 0) {
            wl_display_dispatch_pending(dw.dpy);
            checkEnd();
        }
        wl_display_flush(dw.dpy);
        pollfd p[2] = {{0, POLLIN, 0}, {wl_display_get_fd(dw.dpy), POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR) {
            wl_display_cancel_read(dw.dpy);
            return;
        }
        if (p[1].revents) {
            if (wl_display_read_events(dw.dpy) < 0)
                dw.gone = true;
        } else {
            wl_display_cancel_read(dw.dpy);
        }
        wl_display_dispatch_pending(dw.dpy);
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
    std::snprintf(dw.asked, sizeof dw.asked, "%s", title);
    if (dw.frame) {
        libdecor_frame_set_title(dw.frame, dw.asked[0] ? dw.asked : dw.title);
        wl_display_flush(dw.dpy);
    }
}

int main(int argc, char** argv)
{
    dw.argv0 = argc > 0 && argv[0] ? argv[0] : "";
    vx_title(dw.argv0, dw.title); // for messages too, before any window
    if (setjmp(dw.env) == 0) {
        vx_init();
        vxMain();
    }
    vxd_recordStop(monoNs());
    if (vxd_recordFailed())
        dw.status = 1; // said on stderr: the run did not do all it was asked
    vx_exit();
    release();
    return dw.status;
}
