// The Wayland driver's window (wayland.h): what listens to the registry
// (the compositor, wl_shm, the seat, the outputs), the seat's pointer, the
// surface's outputs and the frame libdecor decorates, whose configure sizes
// the buffers and paints.
//
// The pointer is reported in image pixels (-1 over the border) and the
// wheel in notches; a configure keeps the user's size for after
// fullscreen; the close (the decoration's button too) and errors are only
// noted here and acted on after the dispatch (drvwayland.cpp).
#include "wayland.h"

#include "vexa.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// The pointer.

// The pointer in buffer pixels, mapped back to the image.
void pointerNow()
{
    // Surface coordinates carry fractions, so the scale is applied before truncating: at scale 2
    // an x of 10.5 gives buffer pixel 21, where truncating first would give 20.
    const int bx = int(vxd_wayland.ptrX * vxd_wayland.bufScale), by = int(vxd_wayland.ptrY * vxd_wayland.bufScale);
    const VxdPoint p =
        vxd_pointerAt(vxd_wayland.drag, vxd_wayland.lay, vx_work.xsiz, vx_work.ysiz, bx, by, vxd_wayland.buttons);
    vx_pointer(p.x, p.y, vxd_wayland.buttons);
}

void ptrEnter(void*, wl_pointer*, std::uint32_t, wl_surface* s, wl_fixed_t x, wl_fixed_t y)
{
    // Motion, button and axis events name no surface, so this flag is what lets their handlers
    // tell the image's surface from a decoration.
    vxd_wayland.ptrIn = s == vxd_wayland.surf;
    if (!vxd_wayland.ptrIn)
        return; // over a decoration: libdecor's
    vxd_wayland.ptrX = wl_fixed_to_double(x);
    vxd_wayland.ptrY = wl_fixed_to_double(y);
    pointerNow();
}

void ptrLeave(void*, wl_pointer*, std::uint32_t, wl_surface* s)
{
    if (s != vxd_wayland.surf)
        return;
    vxd_wayland.ptrIn = false;
    // ptrButton ignores events while ptrIn is false, so a release that came after the leave would
    // never clear its bit; all buttons are dropped here instead.
    vxd_wayland.buttons = 0;
    vxd_wayland.drag.inside = false;
    vx_pointer(-1, -1, 0);
}

void ptrMotion(void*, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y)
{
    if (!vxd_wayland.ptrIn)
        return;
    vxd_wayland.ptrX = wl_fixed_to_double(x);
    vxd_wayland.ptrY = wl_fixed_to_double(y);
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
    // Buttons without a bit here give 0 and are dropped before they can touch the mask or cause a
    // report.
    const int bit = buttonBit(button);
    if (!vxd_wayland.ptrIn || !bit)
        return;
    if (st == WL_POINTER_BUTTON_STATE_PRESSED)
        vxd_wayland.buttons |= bit;
    else
        vxd_wayland.buttons &= ~bit;
    // The mask must be up to date by now, since pointerNow passes it both to the drag mapping and
    // to the program. With left and right held it is 3; releasing left leaves 2.
    pointerNow();
}

// The wheel in notches: the compositor's own where it counts them (away from
// the user is negative on Wayland, positive for the program), else its
// distance in the usual 10 units a notch.
void ptrAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t axis, wl_fixed_t value)
{
    if (!vxd_wayland.ptrIn || axis != WL_POINTER_AXIS_VERTICAL_SCROLL || vxd_wayland.wheelDiscrete)
        return;
    // Fractions of a notch add up across events: three of value 4 bring the rest to 0.4, 0.8 and
    // 1.2, and the third reports one notch and keeps 0.2. The cast truncates toward zero, so both
    // directions behave alike.
    vxd_wayland.wheelRest += wl_fixed_to_double(value) / 10;
    const int steps = int(vxd_wayland.wheelRest);
    vxd_wayland.wheelRest -= steps;
    if (steps)
        vx_wheel(-steps);
}

void ptrFrame(void*, wl_pointer*)
{
    // The flag holds for one frame's events only. Left set, it would make ptrAxis swallow every
    // later continuous scroll.
    vxd_wayland.wheelDiscrete = false;
}

void ptrAxisSource(void*, wl_pointer*, std::uint32_t) {}
void ptrAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}

// The protocol sends this before the axis event it belongs to, within the same frame; ptrAxis
// relies on that order to avoid counting a notch twice.
void ptrAxisDiscrete(void*, wl_pointer*, std::uint32_t axis, std::int32_t steps)
{
    if (!vxd_wayland.ptrIn || axis != WL_POINTER_AXIS_VERTICAL_SCROLL)
        return;
    vxd_wayland.wheelDiscrete = true; // the axis event of the same frame says the same again
    if (steps)
        vx_wheel(-steps);
}

// The null slot is for an event newer than version 5, the highest the seat is bound at, so it is
// not sent. Raising that version in global means filling the slot first, as libwayland aborts on
// an event without a handler.
const wl_pointer_listener pointerListener = {ptrEnter,  ptrLeave,      ptrMotion,   ptrButton,      ptrAxis,
                                             ptrFrame, ptrAxisSource, ptrAxisStop, ptrAxisDiscrete, nullptr};

// ---------------------------------------------------------------------------
// The seat, the outputs, the registry.

void seatCaps(void*, wl_seat* s, std::uint32_t caps)
{
    // Each event gives the whole set of capabilities, so it is compared with what is already held;
    // a repeated event neither creates a second keyboard nor destroys one twice.
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !vxd_wayland.kbd) {
        vxd_wayland.kbd = wl_seat_get_keyboard(s);
        wl_keyboard_add_listener(vxd_wayland.kbd, &wayKeyboardListener, nullptr);
    } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && vxd_wayland.kbd) {
        wl_keyboard_destroy(vxd_wayland.kbd);
        vxd_wayland.kbd = nullptr;
        // A destroyed keyboard delivers no leave event, so the handler is called by hand to stop
        // the repeat and release the keys. It uses none of its arguments, hence the nulls.
        wayKbdLeave(nullptr, nullptr, 0, nullptr);
    }
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !vxd_wayland.ptr) {
        vxd_wayland.ptr = wl_seat_get_pointer(s);
        wl_pointer_add_listener(vxd_wayland.ptr, &pointerListener, nullptr);
    } else if (!(caps & WL_SEAT_CAPABILITY_POINTER) && vxd_wayland.ptr) {
        wl_pointer_destroy(vxd_wayland.ptr);
        vxd_wayland.ptr = nullptr;
    }
}
void seatName(void*, wl_seat*, const char*) {}
const wl_seat_listener seatListener = {seatCaps, seatName};

// The entry for an output, or null when it is not in the table. Don't keep the pointer:
// globalRemove moves entries.
VxdWayOutput* outputOf(wl_output* o)
{
    for (int i = 0; i < vxd_wayland.nOuts; ++i)
        if (vxd_wayland.outs[i].out == o)
            return &vxd_wayland.outs[i];
    return nullptr;
}

void outGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                 const char*, const char*, std::int32_t)
{
}
void outMode(void*, wl_output* o, std::uint32_t flags, std::int32_t w, std::int32_t h, std::int32_t)
{
    VxdWayOutput* out = outputOf(o);
    // A compositor may list modes that are not in use; only the current one counts.
    if (out && (flags & WL_OUTPUT_MODE_CURRENT)) {
        out->w = w;
        out->h = h;
    }
}
void outDone(void*, wl_output*) {}
void outScale(void*, wl_output* o, std::int32_t s)
{
    // At least 1, because wayWantedScale takes 0 to mean that the surface is on no output.
    if (VxdWayOutput* out = outputOf(o))
        out->scale = std::max(1, std::min(int(s), 16));
}
const wl_output_listener outputListener = {outGeometry, outMode, outDone, outScale, nullptr, nullptr};

void global(void*, wl_registry* r, std::uint32_t name, const char* iface, std::uint32_t version)
{
    // Version 4 is required for wl_surface_damage_buffer, which wayPaint calls.
    if (std::strcmp(iface, wl_compositor_interface.name) == 0 && version >= 4) {
        vxd_wayland.comp = static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
    } else if (std::strcmp(iface, wl_shm_interface.name) == 0) {
        vxd_wayland.shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
    } else if (std::strcmp(iface, wl_seat_interface.name) == 0 && !vxd_wayland.seat) {
        vxd_wayland.seat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, std::min(version, 5u)));
        wl_seat_add_listener(vxd_wayland.seat, &seatListener, nullptr);
    } else if (std::strcmp(iface, wl_output_interface.name) == 0 && vxd_wayland.nOuts < maxOutputs && version >= 2) {
        // Version 2 is the first with the scale event. Outputs beyond maxOutputs are not bound at
        // all.
        VxdWayOutput& o = vxd_wayland.outs[vxd_wayland.nOuts++];
        o = VxdWayOutput{};
        o.name = name;
        o.scale = 1;
        o.out = static_cast<wl_output*>(wl_registry_bind(r, name, &wl_output_interface, 2));
        // No pointer to the entry goes along as user data, because entries move on removal; the
        // handlers find theirs through outputOf.
        wl_output_add_listener(o.out, &outputListener, nullptr);
    }
}

void globalRemove(void*, wl_registry*, std::uint32_t name)
{
    for (int i = 0; i < vxd_wayland.nOuts; ++i)
        if (vxd_wayland.outs[i].name == name) {
            wl_output_destroy(vxd_wayland.outs[i].out);
            // The last entry fills the hole: of three outputs, removing index 0 moves index 2
            // there and leaves two. Order is not kept, and the loop must end here since the count
            // has changed.
            vxd_wayland.outs[i] = vxd_wayland.outs[--vxd_wayland.nOuts];
            return;
        }
}

} // namespace

const wl_registry_listener wayRegistryListener = {global, globalRemove};

namespace {

void surfEnter(void*, wl_surface*, wl_output* o)
{
    if (VxdWayOutput* out = outputOf(o))
        out->entered = true;
    // Before the first configure there is no window size to build buffers from. Afterwards a
    // 640x480 window entering a scale 2 output goes to 1280x960 buffers; wayResizeTo only marks
    // the image, and a later wayPaint shows it.
    if (vxd_wayland.configured && wayWantedScale() != vxd_wayland.bufScale)
        wayResizeTo(vxd_wayland.winW, vxd_wayland.winH); // a buffer for the new scale, painted whole
}
void surfLeave(void*, wl_surface*, wl_output* o)
{
    if (VxdWayOutput* out = outputOf(o))
        out->entered = false;
    // Leaving the larger of two outputs lowers the scale to that of the one still entered; leaving
    // the last falls back to the largest of all outputs.
    if (vxd_wayland.configured && wayWantedScale() != vxd_wayland.bufScale)
        wayResizeTo(vxd_wayland.winW, vxd_wayland.winH);
}

} // namespace

const wl_surface_listener waySurfaceListener = {surfEnter, surfLeave};

namespace {

// ---------------------------------------------------------------------------
// The frame (libdecor).

void decorError(libdecor*, libdecor_error, const char* message)
{
    std::fprintf(stderr, "%s: %s\n", vxd_wayland.title, message);
    vxd_wayland.gone = true;
}

} // namespace

libdecor_interface wayDecorListener = {decorError, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr,    nullptr, nullptr, nullptr, nullptr};

namespace {

void frameConfigure(libdecor_frame* f, libdecor_configuration* c, void*)
{
    libdecor_window_state ws = LIBDECOR_WINDOW_STATE_NONE;
    if (!libdecor_configuration_get_window_state(c, &ws))
        ws = LIBDECOR_WINDOW_STATE_NONE;
    // The state is taken from the compositor's answer, since toggleFullscreen merely asks for a
    // change. It must be set before wayPaint, whose background is black in fullscreen and grey
    // otherwise.
    vxd_wayland.fullscreen = (ws & LIBDECOR_WINDOW_STATE_FULLSCREEN) != 0;
    int w = 0, h = 0;
    // A configure may leave the size to the client, as when fullscreen ends; the last floating
    // size is used then, so floatW and floatH must hold a valid size before the first configure.
    if (!libdecor_configuration_get_content_size(c, f, &w, &h) || w <= 0 || h <= 0) {
        w = vxd_wayland.floatW;
        h = vxd_wayland.floatH;
    } else if (!vxd_wayland.fullscreen && !(ws & LIBDECOR_WINDOW_STATE_MAXIMIZED)) {
        vxd_wayland.floatW = w; // the user's size, kept for after fullscreen
        vxd_wayland.floatH = h;
    }
    libdecor_state* s = libdecor_state_new(w, h);
    // This acknowledges the configure with the size chosen, and has to come before wayPaint
    // commits a buffer of that size. The state belongs to the caller and is freed; the
    // configuration stays libdecor's.
    libdecor_frame_commit(f, s, c);
    libdecor_state_free(s);
    // Set ahead of wayPaint, which returns at once while it is false.
    vxd_wayland.configured = true;
    // Even at an unchanged size this marks the whole image, so wayPaint has something to commit
    // for this configure. If the buffers cannot be had, wayPaint finds none and returns.
    wayResizeTo(w, h);
    wayPaint();
}

void frameClose(libdecor_frame*, void*)
{
    vxd_wayland.closed = true;
}

void frameCommit(libdecor_frame*, void*)
{
    // libdecor asks for this when its own changes wait on a commit of the parent surface; with no
    // new buffer attached, the picture stays as it is.
    wl_surface_commit(vxd_wayland.surf);
}

void frameDismiss(libdecor_frame*, const char*, void*) {}

} // namespace

libdecor_frame_interface wayFrameListener = {frameConfigure, frameClose, frameCommit, frameDismiss, nullptr,
                                             nullptr,        nullptr,    nullptr,     nullptr,      nullptr,
                                             nullptr,        nullptr,    nullptr,     nullptr};
