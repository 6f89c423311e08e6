// What every window driver does the same way, whatever its platform: the zoom
// a user asks for (VEXA_SCALE), the layout of the image in the drawing area,
// the pointer mapped back to image pixels, and the name of a recording
// started from the keyboard. Plain arithmetic, with no display, so that it
// is tested once for every driver.
//
// The rule, stated in vexa.h: a window opens at the zoom VEXA_SCALE asks for,
// N from 1 to 16, or "auto" (also when it is not set, or empty): the largest
// whole zoom at which the drawing area keeps within about three quarters of
// the screen's work area, at least 1. No N makes a window larger than the
// work area: it is capped to the largest zoom that fits (at least 1). A value
// that is neither is said once on standard error and taken as auto. At any
// size of the window, and in fullscreen, the image is shown at the largest
// whole zoom at which it fits, centred; the border is the driver's (grey in a
// window, black in fullscreen).
#pragma once

#include <cstddef>

constexpr int vxd_scaleAuto = 0;  // VEXA_SCALE=auto, or none
constexpr int vxd_scaleBad = -1;  // neither a zoom nor auto
constexpr int vxd_scaleMax = 16;

// What a VEXA_SCALE value asks for: 1 to 16, vxd_scaleAuto for "auto", null
// or empty, vxd_scaleBad for anything else.
int vxd_scaleOf(const char* value);
// The line a driver prints on standard error for a bad value, after the
// program's name: "VEXA_SCALE=VALUE is no zoom (1 to 16, or auto): auto",
// the value cut to 40 bytes. Written into buf (size bytes, NUL-terminated).
void vxd_scaleWarning(char* buf, std::size_t size, const char* value);

// The zoom a new window opens at for a w x h image, given what VEXA_SCALE
// asks for (vxd_scaleOf; a bad value counts as auto) and the screen's work
// area areaW x areaH (0 or less when unknown: then N stays N and auto is 1).
// maxSide > 0 is the largest side the platform can show (X11: 32767); the
// zoom is cut so that neither side passes it. At least 1.
int vxd_windowZoom(int asked, int w, int h, int areaW, int areaH, int maxSide);

// Where a w x h image is shown in a drawing area of areaW x areaH: the zoom
// and the image's top-left corner there.
struct VxdLayout {
    int zoom; // at least 1
    int x, y; // at least 0: at the top-left when even zoom 1 does not fit
};

// The largest whole zoom at which the image fits the area (at least 1, and
// neither side past maxSide when that is > 0), centred, the odd pixel of
// the border on the right and at the bottom.
VxdLayout vxd_fit(int w, int h, int areaW, int areaH, int maxSide);

// a / b rounded towards minus infinity, for b > 0.
int vxd_floorDiv(int a, int b);

// The pointer's state across events: whether the buttons held went down
// over the image.
struct VxdDrag {
    bool inside;
};

struct VxdPoint {
    int x, y;
};

// The pointer at (x, y) of the drawing area with these buttons held (any
// of 1, 2, 4), in image pixels under the layout: over the image the pixel
// under it; over the border (-1, -1), unless it is a drag whose buttons went
// down over the image, which goes on beyond its edge as beyond a window's.
VxdPoint vxd_pointerAt(VxdDrag& drag, const VxdLayout& l, int w, int h, int x, int y, int buttons);

// The name F12 records to: "TITLE-N.gif" (TITLE "vexa" when empty) for the
// first N from 1 for which exists(name) is false. False when none up to
// 99999 is free or the name does not fit in size bytes.
bool vxd_recordName(char* buf, std::size_t size, const char* title, bool (*exists)(const char* name));
