// Apple only: painting through CoreGraphics. The image's colour words are,
// byte for byte, a 32-bit little-endian xRGB bitmap, so a CGImage is made
// straight over vx_work.vram each time the view draws (nothing is copied
// or converted on this side) and drawn with interpolation off, each pixel a
// crisp square. The colour space is the device's, so that a colour word
// reaches the display as it is, as on the other drivers.
#include "vexa.h"

#include "../macos.h"

#include <CoreGraphics/CoreGraphics.h>

namespace {

struct VxmCg {
    CGColorSpaceRef space;
    int w, h;
};
VxmCg cg;

} // namespace

bool vxm_paintOpen(int w, int h)
{
    cg.space = CGColorSpaceCreateDeviceRGB();
    cg.w = w;
    cg.h = h;
    return cg.space != nullptr;
}

void vxm_paintDraw(NSRect dst, int sx, int sy, int sw, int sh)
{
    const std::size_t row = std::size_t(cg.w) * 4;
    CGDataProviderRef data = CGDataProviderCreateWithData(nullptr, vx_work.vram, row * std::size_t(cg.h), nullptr);
    CGImageRef whole = CGImageCreate(std::size_t(cg.w), std::size_t(cg.h), 8, 32, row, cg.space,
                                     kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipFirst, data, nullptr, false,
                                     kCGRenderingIntentDefault);
    CGImageRef part = CGImageCreateWithImageInRect(whole, CGRectMake(sx, sy, sw, sh));
    CGContextRef ctx = [[NSGraphicsContext currentContext] CGContext];
    CGContextSetInterpolationQuality(ctx, kCGInterpolationNone);
    CGContextDrawImage(ctx, NSRectToCGRect(dst), part);
    CGImageRelease(part);
    CGImageRelease(whole);
    CGDataProviderRelease(data);
}

void vxm_paintClose()
{
    if (cg.space)
        CGColorSpaceRelease(cg.space);
    cg.space = nullptr;
}
