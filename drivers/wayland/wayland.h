// What the Wayland driver's own files share (not part of the API): the
// driver's record and the functions one of its files gives the others.
//
//   drvwayland.cpp the entry: main, the vxd_* operations, the connection and
//                  its pump, errors, the clock
//   waywindow.cpp  the window: the registry, the seat, the outputs, the
//                  pointer, the frame libdecor decorates
//   waykeys.cpp    keys: what a key press names and types, repeats, F11, F12
//   wayimage.cpp   the picture: the shared memory buffers, the layout, painting
#pragma once

#include "../common/rects.h"
#include "../common/ticks.h"
#include "../common/zoom.h"

#include <libdecor.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <ctime>

constexpr int maxOutputs = 8;
constexpr int maxSide = 32767; // of a buffer, as of an X window: wl_shm's sizes are 32-bit, memory is not

struct VxdWayOutput {
    wl_output* out;
    std::uint32_t name; // the registry's
    int scale;          // its buffer scale, 1 until it says
    int w, h;           // its current mode, in its pixels; 0 until it says
    bool entered;       // the surface is on it
};

// One of the two buffers: a slice of the shared memory pool.
struct VxdWayBuffer {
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
    VxdWayOutput outs[maxOutputs];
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
    VxdWayBuffer bufs[2];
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
extern VxdWayland vxd_wayland;

// In drvwayland.cpp: the monotonic clock, in ns.
long long wayNow();
// The monotonic clock in ns since the window opened (the tick schedule's start).
long long waySinceStart();

// In waywindow.cpp: what listens to the registry, the surface, libdecor and
// the frame it decorates.
extern const wl_registry_listener wayRegistryListener;
extern const wl_surface_listener waySurfaceListener;
extern libdecor_interface wayDecorListener;
extern libdecor_frame_interface wayFrameListener;

// In waykeys.cpp: what listens to the keyboard; its leave, also when the
// seat loses the keyboard (every key released); the repeats that fell due.
extern const wl_keyboard_listener wayKeyboardListener;
void wayKbdLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*);
void wayRepeatKeys();

// In wayimage.cpp: frees the buffers and their pool.
void wayDropBuffers();
// Paints what waits into a free buffer and commits it.
void wayPaint();
// Marks the whole image to be painted.
void wayMarkAll();
// The buffer scale the surface should have, from the outputs.
int wayWantedScale();
// The window's size, buffers and layout after a change of any.
void wayResizeTo(int w, int h);
