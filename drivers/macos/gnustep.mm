// The parts of the AppKit driver that differ on a Mac (macos.h), as GNUstep
// allows them: no activation policy (GNUstep's own application icon is kept
// from showing instead), no Quit menu (GNUstep reports the Alt key as
// Command, so Cmd-Q would be Alt+Q), no fullscreen, a backing scale of 1,
// and painting through an NSBitmapImageRep of the image's bytes.
#include "vexa.h"

#include "macos.h"

#include <csignal>
#include <initializer_list>
#include <cstdint>
#include <cstdlib>

namespace {

// The image as the bitmap's bytes, R G B and an opaque alpha, converted
// from vram for each rectangle as it is drawn.
struct VxmBitmap {
    unsigned char* rgba;
    NSBitmapImageRep* rep;
    int w, h;
};
VxmBitmap bm;

} // namespace

void vxm_startApp()
{
    // No icon window beside the program's own: asked before the application exists.
    [[NSUserDefaults standardUserDefaults]
        registerDefaults:[NSDictionary dictionaryWithObject:@"YES" forKey:@"GSSuppressAppIcon"]];
    [NSApplication sharedApplication];
    // GNUstep's application catches these to end through its own run loop,
    // which a vexa program never runs: Ctrl+C in the terminal must still end it.
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        std::signal(sig, SIG_DFL);
}

void vxm_installQuit(id, SEL)
{
}

bool vxm_toggleFullscreen(NSWindow*)
{
    return false;
}

NSUInteger vxm_altFlags()
{
    return vxmOption | vxmCommand;
}

double vxm_backingScale(NSWindow*)
{
    return 1;
}

double vxm_screenScale(NSScreen*)
{
    return 1;
}

bool vxm_isLeave(NSEvent* e)
{
    return [e type] == NSAppKitDefined && [e subtype] == GSAppKitWindowLeave;
}

// GNUstep's own constructor carries the button and the wheel's travel.
NSEvent* vxm_mouseEvent(NSEventType type, NSPoint loc, NSInteger windowNumber, int button, double deltaY)
{
    return [NSEvent mouseEventWithType:type
                              location:loc
                         modifierFlags:0
                             timestamp:0
                          windowNumber:windowNumber
                               context:nil
                           eventNumber:0
                            clickCount:1
                              pressure:1
                          buttonNumber:button
                                deltaX:0
                                deltaY:deltaY
                                deltaZ:0];
}

bool vxm_paintOpen(int w, int h)
{
    const std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
    if (bytes / 4 / std::size_t(h) != std::size_t(w))
        return false;
    bm.rgba = static_cast<unsigned char*>(std::malloc(bytes));
    if (!bm.rgba)
        return false;
    unsigned char* planes[1] = {bm.rgba};
    bm.rep = [[NSBitmapImageRep alloc] initWithBitmapDataPlanes:planes
                                                     pixelsWide:w
                                                     pixelsHigh:h
                                                  bitsPerSample:8
                                                samplesPerPixel:4
                                                       hasAlpha:YES
                                                       isPlanar:NO
                                                 colorSpaceName:NSDeviceRGBColorSpace
                                                    bytesPerRow:w * 4
                                                   bitsPerPixel:32];
    if (!bm.rep) {
        std::free(bm.rgba);
        bm.rgba = nullptr;
        return false;
    }
    bm.w = w;
    bm.h = h;
    return true;
}

// Brings the rectangle's pixels over from vram, then draws the whole bitmap
// into dst, clipped by AppKit to what is being redrawn.
void vxm_paintDraw(NSRect dst, int sx, int sy, int sw, int sh)
{
    const int* src = vx_work.vram;
    for (int y = sy; y < sy + sh; ++y) {
        const int* row = src + std::size_t(y) * std::size_t(bm.w);
        unsigned char* out = bm.rgba + (std::size_t(y) * std::size_t(bm.w) + std::size_t(sx)) * 4;
        for (int x = sx; x < sx + sw; ++x, out += 4) {
            const int c = row[x];
            out[0] = std::uint8_t(c >> 16);
            out[1] = std::uint8_t(c >> 8);
            out[2] = std::uint8_t(c);
            out[3] = 0xFF;
        }
    }
    NSGraphicsContext* g = [NSGraphicsContext currentContext];
    [g setImageInterpolation:NSImageInterpolationNone];
    [bm.rep drawInRect:dst];
}

void vxm_paintClose()
{
    [bm.rep release];
    bm.rep = nil;
    std::free(bm.rgba);
    bm.rgba = nullptr;
}
