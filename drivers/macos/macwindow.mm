// The AppKit driver's window (macdriver.h): making it, its view and its
// delegate, laying the image out in it, painting, and its events (the
// pointer, the buttons, the wheel, the close button and Quit; keys go to
// mackeys.mm), F11 and F12.
//
// macShowWindow returns once the window is ordered front and its first
// paint has been drawn and flushed, after a bounded pump for the window
// system to show it. Painting invalidates only the marked rectangles of the
// view and has the window display them at once; the view draws from the
// image as it is, so a part the platform asks for shows what the program drew.
//
// The window policy is the one every window driver follows (zoom.h): the
// window opens at the zoom VEXA_SCALE asks for (N, counted in points, or
// auto, the default), whole in device pixels; at any size it shows the
// largest whole zoom that fits, centred on grey; F11 toggles fullscreen
// where the platform can; F12 and VEXA_RECORD=FILE.gif record the window to
// a GIF. The pointer is reported in image pixels, -1 over the border except
// during a drag that began over the image.
#include "macdriver.h"

#include "macrecord.h"
#include "vexa.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The colour beyond the image in a window made larger than it, and around
// it in fullscreen, as on the other desktop drivers.
constexpr int grey = 0xC0C0C0;
constexpr int black = 0x000000;

// ---------------------------------------------------------------------------
// Layout: where the image sits in the view, in device pixels, by the
// window policy of drivers/common/zoom.h.

// Lays the image out in the view as it is now: the largest whole zoom that
// fits, centred.
void layout()
{
    const NSRect b = [vxd_mac.view bounds];
    vxd_mac.backing = vxm_backingScale(vxd_mac.win);
    vxd_mac.viewW = int(std::lround(b.size.width * vxd_mac.backing));
    vxd_mac.viewH = int(std::lround(b.size.height * vxd_mac.backing));
    vxd_mac.layout = vxd_fit(vx_work.xsiz, vx_work.ysiz, vxd_mac.viewW, vxd_mac.viewH, 0);
    [vxd_mac.view setNeedsDisplay:YES];
}

// The rectangle of the view, in points, that shows image pixels x0 .. x1 - 1
// and y0 .. y1 - 1 (AppKit's y runs up from the bottom).
NSRect viewRect(int x0, int y0, int x1, int y1)
{
    const double z = vxd_mac.layout.zoom / vxd_mac.backing;
    const double top = vxd_mac.layout.y / vxd_mac.backing + y0 * z;
    return NSMakeRect(vxd_mac.layout.x / vxd_mac.backing + x0 * z, vxd_mac.viewH / vxd_mac.backing - top - (y1 - y0) * z, (x1 - x0) * z,
                      (y1 - y0) * z);
}

// ---------------------------------------------------------------------------
// The pointer.

// The pointer at the event's place in the view, with the buttons held,
// reported in image pixels by the window policy: fractional points
// floored, y counted down from the top (AppKit's runs up), -1 over the
// border around the image except during a drag that began over it.
void pointerAt(NSEvent* e)
{
    const NSPoint p = [vxd_mac.view convertPoint:[e locationInWindow] fromView:nil];
    const int x = int(std::floor(p.x * vxd_mac.backing));
    const int y = int(std::floor(vxd_mac.viewH - p.y * vxd_mac.backing));
    const VxdPoint q = vxd_pointerAt(vxd_mac.drag, vxd_mac.layout, vx_work.xsiz, vx_work.ysiz, x, y, vxd_mac.buttons);
    vx_pointer(q.x, q.y, vxd_mac.buttons);
}

int buttonBit(NSEvent* e)
{
    switch ([e type]) {
    case vxmLeftMouseDown: case vxmLeftMouseUp: return 1;
    case vxmRightMouseDown: case vxmRightMouseUp: return 2;
    default: return [e buttonNumber] == 2 ? 4 : 0; // the other buttons: 2 is the middle one
    }
}

// A press, reported where it happened, before any later motion. GNUstep
// queues the first click on a window that is not yet key with its release
// first, both at the same time: a release that came before its press at
// that moment ends the press at once.
void buttonDown(NSEvent* e)
{
    const int bit = buttonBit(e);
    vxd_mac.buttons |= bit;
    pointerAt(e);
    if ((vxd_mac.earlyUp & bit) && [e timestamp] <= vxd_mac.earlyUpTime) {
        vxd_mac.buttons &= ~bit;
        pointerAt(e);
    }
    vxd_mac.earlyUp &= ~bit;
}

void buttonUp(NSEvent* e)
{
    const int bit = buttonBit(e);
    if (!(vxd_mac.buttons & bit)) {
        vxd_mac.earlyUp |= bit;
        vxd_mac.earlyUpTime = [e timestamp];
        return;
    }
    vxd_mac.buttons &= ~bit;
    pointerAt(e);
}

// The wheel, in whole steps: a trackpad's fine travel adds up until it
// makes one.
void wheelEvent(NSEvent* e)
{
    vxd_mac.wheel += [e deltaY];
    const int steps = int(vxd_mac.wheel);
    if (steps != 0) {
        vxd_mac.wheel -= steps;
        vx_wheel(steps);
    }
}

// ---------------------------------------------------------------------------
// Events.

// Reads what the event says for the program, before AppKit handles it.
void readEvent(NSEvent* e)
{
    if ([e window] != vxd_mac.win)
        return;
    switch ([e type]) {
    case vxmKeyDown:
        macKeyDown(e);
        break;
    case vxmKeyUp:
        macKeyUp(e);
        break;
    case vxmFlagsChanged:
        macFlags(e);
        break;
    case vxmLeftMouseDown: case vxmRightMouseDown: case vxmOtherMouseDown:
        buttonDown(e);
        break;
    case vxmLeftMouseUp: case vxmRightMouseUp: case vxmOtherMouseUp:
        buttonUp(e);
        break;
    case vxmMouseMoved: case vxmLeftMouseDragged: case vxmRightMouseDragged: case vxmOtherMouseDragged:
    case vxmMouseEntered:
        pointerAt(e);
        break;
    case vxmMouseExited:
        if (vxd_mac.buttons == 0)
            vx_pointer(-1, -1, 0);
        break;
    case vxmScrollWheel:
        wheelEvent(e);
        break;
    default:
        if (vxm_isLeave(e) && vxd_mac.buttons == 0)
            vx_pointer(-1, -1, 0);
        break;
    }
}

// Handles one event: the program's part, then AppKit's (which delivers the
// close button and the menus' keys, and moves the window).
void handleEvent(NSEvent* e)
{
    readEvent(e);
    [NSApp sendEvent:e];
    if (vxd_mac.closeAsked) {
        vxd_mac.ending = true;
        vxd_exit();
    }
}

// ---------------------------------------------------------------------------
// The zoom a new window opens at.

// In device pixels, by the window policy: VEXA_SCALE=N counts in points (N
// times the window's size on any screen), auto fits about three quarters of
// the screen's visible frame.
int openingZoom(int w, int h)
{
    const char* value = std::getenv("VEXA_SCALE");
    int asked = vxd_scaleOf(value);
    if (asked == vxd_scaleBad) {
        char msg[128];
        vxd_scaleWarning(msg, sizeof msg, value);
        std::fprintf(stderr, "%s: %s\n", vxd_mac.title, msg);
    }
    NSScreen* s = [NSScreen mainScreen];
    const double bs = s ? vxm_screenScale(s) : 1;
    const NSRect f = s ? [s visibleFrame] : NSZeroRect;
    if (asked > 0)
        asked = std::max(1, int(std::lround(asked * bs)));
    return vxd_windowZoom(asked, w, h, int(f.size.width * bs), int(f.size.height * bs), 0);
}

} // namespace

// ---------------------------------------------------------------------------
// Painting.

void macMark(long long x, long long y, long long w, long long h)
{
    vxd_markRect(vxd_mac.rects, x, y, w, h);
}

// Paints what was marked: the view is told which of its parts changed and
// the window displays them now (AppKit would otherwise wait for its own run
// loop, which the program does not run).
void macPaint()
{
    if (vxd_mac.rects.n == 0)
        return;
    if (vxm_recording())
        vxm_recordFrame(vx_work.vram, macNowMs());
    for (int i = 0; i < vxd_mac.rects.n; ++i) {
        const VxdRect& r = vxd_mac.rects.r[i];
        [vxd_mac.view setNeedsDisplayInRect:viewRect(r.x0, r.y0, r.x1, r.y1)];
    }
    vxd_mac.rects.n = 0;
    [vxd_mac.win displayIfNeeded];
    [vxd_mac.win flushWindow];
}

// ---------------------------------------------------------------------------
// F11 and F12.

// F12: starts recording to NAME-N.gif in the current directory, the first
// N whose file does not exist, or stops the recording that runs.
void macToggleRecording()
{
    if (vxm_recording()) {
        vxm_recordStop(macNowMs());
        return;
    }
    char path[64];
    if (!vxd_recordName(path, sizeof path, vxd_mac.title, [](const char* name) { return access(name, F_OK) == 0; })) {
        std::fprintf(stderr, "%s: no free name to record to\n", vxd_mac.title);
        return;
    }
    if (vxm_recordStart(vxd_mac.title, path, vx_work.xsiz, vx_work.ysiz, macNowMs()))
        macMark(0, 0, vx_work.xsiz, vx_work.ysiz); // the first frame: the image as it is now
}

// F11: fullscreen where the platform can (the image on black); the layout
// follows the window's new size in windowDidResize:.
void macToggleFullscreen()
{
    if (!vxm_toggleFullscreen(vxd_mac.win)) {
        if (!vxd_mac.fullscreenSaid)
            std::fprintf(stderr, "%s: fullscreen is not available here\n", vxd_mac.title);
        vxd_mac.fullscreenSaid = true;
        return;
    }
    vxd_mac.fullscreen = !vxd_mac.fullscreen;
    layout();
}

// ---------------------------------------------------------------------------
// The pump and showing the window.

void macHandleEvents(NSDate* until)
{
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    while (NSEvent* e = [NSApp nextEventMatchingMask:vxmAnyEvent untilDate:until inMode:NSDefaultRunLoopMode
                                             dequeue:YES]) {
        handleEvent(e);
        until = [NSDate distantPast];
    }
    [pool drain];
}

// How long vxd_openWin pumps for the window system to show the window.
constexpr double showSeconds = 0.5;

// Orders the window front, draws the whole image and pumps until the
// window system has had time to show it, so that the image is on screen
// when vxd_openWin returns even if the program then blocks in a prompt.
void macShowWindow()
{
    [vxd_mac.win makeKeyAndOrderFront:nil];
    macMark(0, 0, vx_work.xsiz, vx_work.ysiz);
    macPaint();
    NSDate* end = [NSDate dateWithTimeIntervalSinceNow:showSeconds];
    while ([end timeIntervalSinceNow] > 0)
        macHandleEvents(end);
    [vxd_mac.view setNeedsDisplay:YES];
    [vxd_mac.win displayIfNeeded];
    [vxd_mac.win flushWindow];
}

// ---------------------------------------------------------------------------
// The window's title and its end.

// The one the program asked for (setTitle), or the program's name.
void macShowTitle()
{
    [vxd_mac.win setTitle:[NSString stringWithUTF8String:vxd_mac.asked[0] ? vxd_mac.asked : vxd_mac.title]];
}

void macReleaseWindow()
{
    if (vxd_mac.win) {
        [vxd_mac.win setDelegate:nil];
        [vxd_mac.win orderOut:nil];
        [vxd_mac.win close]; // released when closed
        vxd_mac.win = nil;
    }
    [vxd_mac.view release];
    vxd_mac.view = nil;
    [vxd_mac.del release];
    vxd_mac.del = nil;
    vxm_paintClose();
    vxd_mac.rects.n = 0;
}

@implementation VxmView
- (BOOL)acceptsFirstResponder
{
    return YES;
}
- (BOOL)isOpaque
{
    return YES;
}
- (void)keyDown:(NSEvent*)e
{
    (void)e;
}
- (void)keyUp:(NSEvent*)e
{
    (void)e;
}
- (void)flagsChanged:(NSEvent*)e
{
    (void)e;
}
// The buttons too: the pump has read them, and nothing may start a loop of
// its own that takes the release from the pump's queue.
- (void)mouseDown:(NSEvent*)e
{
    (void)e;
}
- (void)mouseUp:(NSEvent*)e
{
    (void)e;
}
- (void)rightMouseDown:(NSEvent*)e
{
    (void)e;
}
- (void)rightMouseUp:(NSEvent*)e
{
    (void)e;
}
- (void)otherMouseDown:(NSEvent*)e
{
    (void)e;
}
- (void)otherMouseUp:(NSEvent*)e
{
    (void)e;
}
- (void)scrollWheel:(NSEvent*)e
{
    (void)e;
}
// The image where it is laid out, and grey (black in fullscreen) around it.
- (void)drawRect:(NSRect)dirty
{
    const int bg = vxd_mac.fullscreen ? black : grey;
    [[NSColor colorWithDeviceRed:(bg >> 16 & 0xFF) / 255.0 green:(bg >> 8 & 0xFF) / 255.0 blue:(bg & 0xFF) / 255.0
                           alpha:1.0] set];
    NSRectFill(dirty);
    if (vx_work.vram)
        vxm_paintDraw(viewRect(0, 0, vx_work.xsiz, vx_work.ysiz), 0, 0, vx_work.xsiz, vx_work.ysiz);
}
@end

@implementation VxmDelegate
- (BOOL)windowShouldClose:(id)sender
{
    (void)sender;
    vxd_mac.closeAsked = true; // ended by the pump, once AppKit has returned
    return NO;
}
- (void)windowDidResignKey:(NSNotification*)note
{
    (void)note;
    macKeysUp(); // the keys go to another window now
}
- (void)windowDidResize:(NSNotification*)note
{
    (void)note;
    layout();
}
- (void)vxmQuit:(id)sender
{
    (void)sender;
    vxd_mac.closeAsked = true;
}
@end

void macOpenWindow(int w, int h)
{
    vxd_mac.del = [[VxmDelegate alloc] init];
    vxm_installQuit(vxd_mac.del, @selector(vxmQuit:));
    [NSApp finishLaunching];

    const NSRect content = NSMakeRect(0, 0, w, h);
    vxd_mac.win = [[NSWindow alloc] initWithContentRect:content
                                         styleMask:vxmTitled | vxmClosable |
                                                   vxmMiniaturizable | vxmResizable
                                           backing:NSBackingStoreBuffered
                                             defer:NO];
    vxd_mac.view = [[VxmView alloc] initWithFrame:content];
    if (!vxd_mac.win || !vxd_mac.view)
        macCannotShow("out of memory");
    [vxd_mac.win setContentView:vxd_mac.view];
    [vxd_mac.win setDelegate:(id)vxd_mac.del];
    macShowTitle();
    [vxd_mac.win setAcceptsMouseMovedEvents:YES];
    [vxd_mac.win setInitialFirstResponder:vxd_mac.view];
    [vxd_mac.win makeFirstResponder:vxd_mac.view];
    [vxd_mac.view addTrackingRect:[vxd_mac.view bounds] owner:vxd_mac.view userData:nullptr assumeInside:NO];
    // Whole in device pixels: on a Retina screen a zoom of 3 is 1.5 points a pixel.
    const int z = openingZoom(w, h);
    const double bs = vxm_backingScale(vxd_mac.win);
    [vxd_mac.win setContentSize:NSMakeSize(w * z / bs, h * z / bs)];
    [vxd_mac.win center];
    layout();
}
