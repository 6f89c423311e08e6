// The list of rectangles waiting to be painted (rects.h).
#include "rects.h"

#include "vexa.h"

namespace {

bool within(const VxdRect& a, const VxdRect& b)
{
    return a.x0 >= b.x0 && a.y0 >= b.y0 && a.x1 <= b.x1 && a.y1 <= b.y1;
}

long long clamp(long long v, long long lo, long long hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

} // namespace

void vxd_markRect(VxdRects& list, long long x, long long y, long long w, long long h)
{
    const long long xs = vx_work.xsiz, ys = vx_work.ysiz;
    // Clamps edges, not the width, so x = -5 with w = 20 becomes 0 to 15.
    const VxdRect r0{int(clamp(x, 0, xs)), int(clamp(y, 0, ys)), int(clamp(x + w, 0, xs)), int(clamp(y + h, 0, ys))};
    if (r0.x1 <= r0.x0 || r0.y1 <= r0.y0)
        return;
    VxdRect r = r0;
    int n = 0;
    for (int i = 0; i < list.n; ++i) {
        // Returning midway leaves the list intact: an earlier entry dropped as inside r would also
        // lie inside this one, and no waiting rectangle contains another.
        if (within(r, list.r[i]))
            return;
        if (!within(list.r[i], r))
            list.r[n++] = list.r[i];
    }
    list.n = n;
    // n counts the survivors, so a full list that just lost an entry doesn't merge; here every
    // slot is in use, so the loop can read the whole array.
    if (n == vxd_maxRects) {
        for (const VxdRect& a : list.r) {
            r.x0 = a.x0 < r.x0 ? a.x0 : r.x0;
            r.y0 = a.y0 < r.y0 ? a.y0 : r.y0;
            r.x1 = a.x1 > r.x1 ? a.x1 : r.x1;
            r.y1 = a.y1 > r.y1 ? a.y1 : r.y1;
        }
        list.n = 0;
    }
    list.r[list.n++] = r;
}
