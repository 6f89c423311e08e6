// Apple only: Retina backing. The view's points are backingScaleFactor
// device pixels each (2 on a Retina display), and the driver keeps every
// zoom whole in device pixels, so that each image pixel is a crisp square
// of the screen's own pixels.
#include "../macos.h"

double vxm_backingScale(NSWindow* win)
{
    const double s = [win backingScaleFactor];
    return s > 0 ? s : 1;
}

double vxm_screenScale(NSScreen* screen)
{
    const double s = [screen backingScaleFactor];
    return s > 0 ? s : 1;
}
