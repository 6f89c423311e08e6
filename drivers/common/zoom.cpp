// The window policy (zoom.h).
#include "zoom.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int vxd_scaleOf(const char* value)
{
    if (!value || !*value || std::strcmp(value, "auto") == 0)
        return vxd_scaleAuto;
    // Digits only: no sign, space or leading zero ("016" is no way to say 16).
    if (value[0] < '1' || value[0] > '9')
        return vxd_scaleBad;
    int n = 0;
    for (const char* p = value; *p; ++p) {
        // Testing n before it grows keeps it at 169 or less, so a long run of digits cannot
        // overflow; "17" passes the loop and is refused by the last line.
        if (*p < '0' || *p > '9' || n > vxd_scaleMax)
            return vxd_scaleBad;
        n = n * 10 + (*p - '0');
    }
    return n <= vxd_scaleMax ? n : vxd_scaleBad;
}

void vxd_scaleWarning(char* buf, std::size_t size, const char* value)
{
    std::snprintf(buf, size, "VEXA_SCALE=%.40s is no zoom (1 to %d, or auto): auto", value ? value : "",
                  vxd_scaleMax);
}

namespace {

// The largest zoom at which neither side of a w x h image passes maxSide
// (when there is such a limit), at least 1.
int sideCap(int z, int w, int h, int maxSide)
{
    // An image side longer than maxSide makes a quotient 0, which the return lifts to 1.
    if (maxSide > 0)
        z = std::min({z, maxSide / w, maxSide / h});
    return std::max(z, 1);
}

} // namespace

int vxd_windowZoom(int asked, int w, int h, int areaW, int areaH, int maxSide)
{
    const bool known = areaW > 0 && areaH > 0;
    int z;
    // vxd_scaleBad (-1) takes the auto branch as 0 does. On a 1920x1080 area, auto gives a 640x400
    // image min(1440/640, 810/400) = 2.
    if (asked >= 1)
        z = known ? std::min({asked, areaW / w, areaH / h}) : asked;
    else
        z = known ? std::min(int(areaW * 3LL / 4 / w), int(areaH * 3LL / 4 / h)) : 1;
    return sideCap(z, w, h, maxSide);
}

VxdLayout vxd_fit(int w, int h, int areaW, int areaH, int maxSide)
{
    VxdLayout l{};
    // The quotient is 0 when the image does not fit; sideCap makes it 1, and the max below then
    // keeps the corner from going negative.
    l.zoom = sideCap(std::min(areaW / w, areaH / h), w, h, maxSide);
    l.x = std::max(0LL, (areaW - (long long)w * l.zoom) / 2);
    l.y = std::max(0LL, (areaH - (long long)h * l.zoom) / 2);
    return l;
}

int vxd_floorDiv(int a, int b)
{
    // Plain division would turn -1 / 2 into 0, a pixel of the image; this gives -((1 + 1) / 2) =
    // -1. The long long lets even the smallest int be negated.
    return a >= 0 ? a / b : -int((-(long long)a + b - 1) / b);
}

VxdPoint vxd_pointerAt(VxdDrag& drag, const VxdLayout& l, int w, int h, int x, int y, int buttons)
{
    const VxdPoint p{vxd_floorDiv(int(std::clamp((long long)x - l.x, -(1LL << 30), 1LL << 30)), l.zoom),
                     vxd_floorDiv(int(std::clamp((long long)y - l.y, -(1LL << 30), 1LL << 30)), l.zoom)};
    const bool over = p.x >= 0 && p.y >= 0 && p.x < w && p.y < h;
    // Set by a call with a button held over the image, and kept until a call with no buttons.
    drag.inside = buttons != 0 && (drag.inside || over);
    if (over || drag.inside)
        return p;
    return {-1, -1};
}

bool vxd_recordName(char* buf, std::size_t size, const char* title, bool (*exists)(const char* name))
{
    for (int n = 1; n <= 99999; ++n) {
        const int k = std::snprintf(buf, size, "%s-%d.gif", title && *title ? title : "vexa", n);
        // snprintf returns the length it needed, so a cut name is caught before exists sees it.
        if (k < 0 || std::size_t(k) >= size)
            return false;
        if (!exists(buf))
            return true;
    }
    return false;
}
