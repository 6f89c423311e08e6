// The rectangles of the image waiting to be painted, as a driver collects
// them from vxd_flshWin and from its platform's repaint requests until its
// next paint. Shared by the drivers that paint only what changed.
#pragma once

// At most this many separate rectangles wait; one more merges them all into
// their bounding box, which costs pixels but never misses any.
constexpr int vxd_maxRects = 8;

struct VxdRect {
    int x0, y0, x1, y1; // inside the image, x1 and y1 exclusive
};

struct VxdRects {
    VxdRect r[vxd_maxRects];
    int n;
};

// Adds the w x h rectangle at (x, y), in any coordinates, clipped to the
// image of vx_work; nothing when that leaves nothing. A rectangle inside one
// already waiting adds nothing, and those inside the new one go.
void vxd_markRect(VxdRects& list, long long x, long long y, long long w, long long h);
