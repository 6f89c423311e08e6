// The AppKit driver: one NSWindow whose view draws the image, a 10 ms tick
// from the monotonic clock and an event pump that the program owns and runs
// only while it waits (finishLaunching, then nextEventMatchingMask and
// sendEvent:, never [NSApp run]). It provides the vxd_* operations of vexa.h
// and main around vxMain, and meets the driver contract written there: exit
// status 0 when the program returns, its window is closed or the user quits
// (Cmd-Q); 1, said on stderr, when no window can be shown or the library
// gives a reason (vx_exitReason); the window titled by vx_title or setTitle; ticks from drivers/common/ticks.h.
//
// The same source builds on a Mac and under GNUstep; what differs between
// them (the activation policy, fullscreen, Retina backing, the way pixels
// reach the screen, the Quit menu, sound) sits behind macos.h, in apple/ for
// a Mac and gnustep.mm elsewhere. Manual reference counting throughout,
// which both compilers and both runtimes share.
//
// vxd_openWin returns once the window is ordered front and its first paint
// has been drawn and flushed, after a bounded pump for the window system to
// show it. Painting invalidates only the marked rectangles of the view and
// has the window display them at once; the view draws from the image as it
// is, so a part the platform asks for shows what the program drew.
//
// Keys follow the header's one rule and are read from characters, never
// from key codes (GNUstep's are the X server's): Ctrl with a letter types
// 1-26, from charactersIgnoringModifiers and the Control flag (GNUstep gives
// Ctrl+letter no characters at all); Alt and Command type nothing. The
// function keys come as AppKit's private-use characters 0xF700 on.
//
// What the user may ask for in the environment or with keys, and nothing a
// program sets, by the window policy of drivers/common/zoom.h: the window
// opens at the zoom VEXA_SCALE asks for (N, counted in points, or auto, the
// default), whole in device pixels; at any size it shows the largest whole
// zoom that fits, centred on grey; F11 toggles fullscreen where the platform can; F12
// and VEXA_RECORD=FILE.gif record the window to a GIF. The keys reach the
// program as always.
#include "vexa.h"

#include "../common/rects.h"
#include "../common/ticks.h"
#include "../common/typing.h"
#include "../common/zoom.h"
#include "macos.h"
#include "macrecord.h"
#include "selftest.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// The view that shows the image; it takes the keyboard so that keys reach
// the window, and swallows keys and buttons (the pump has read them already).
@interface VxmView : NSView
@end

// The window's delegate: the close button, focus, and the Quit menu's target.
@interface VxmDelegate : NSObject
- (BOOL)windowShouldClose:(id)sender;
- (void)windowDidResignKey:(NSNotification*)note;
- (void)windowDidResize:(NSNotification*)note;
- (void)vxmQuit:(id)sender;
@end

namespace {

// The colour beyond the image in a window made larger than it, and around
// it in fullscreen, as on the other desktop drivers.
constexpr int grey = 0xC0C0C0;
constexpr int black = 0x000000;

struct VxdMac {
    std::jmp_buf env;     // where vxd_exit returns to, in main
    int status;           // the process's exit status
    bool ending;          // the driver itself ends the program (closed, quit, cannot show)
    bool closeAsked;      // the close button or Quit: ended by the pump, outside AppKit's frames
    NSAutoreleasePool* pool;
    NSWindow* win;
    VxmView* view;
    VxmDelegate* del;
    VxdRects rects;       // waiting to be painted
    VxdTicks ticks;
    timespec t0;          // when the window opened: the tick schedule's start
    bool fullscreen;      // F11 made the window cover the screen
    bool fullscreenSaid;  // the platform could not, and the user was told once
    bool f11Held, f12Held;
    double backing;       // device pixels per point
    VxdLayout layout;     // the image in the view, in device pixels from the top-left
    int viewW, viewH;     // the view in device pixels
    VxdDrag drag;         // whether the buttons held went down over the image
    int buttons;          // the buttons held, as vx_pointer takes them
    int earlyUp;          // buttons released before their press came (buttonDown)
    double earlyUpTime;   // when
    double wheel;         // wheel travel not yet a whole step
    bool shift, ctrl, alt; // the modifiers held, from the last flags
    int keyOf[256];       // each key held, by key code, as it was named when it went down
    char title[32];       // the program's name, for the window and for messages
    char asked[32];       // the title the program asked for (setTitle); "" for its name
};
VxdMac dm;

// ---------------------------------------------------------------------------
// Time.

long long monoNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1'000'000'000 + t.tv_nsec;
}

long long monoMs()
{
    return monoNs() / 1'000'000;
}

long long sinceStart()
{
    return monoNs() - ((long long)dm.t0.tv_sec * 1'000'000'000 + dm.t0.tv_nsec);
}

// ---------------------------------------------------------------------------
// Layout: where the image sits in the view, in device pixels, by the
// window policy of drivers/common/zoom.h.

// Lays the image out in the view as it is now: the largest whole zoom that
// fits, centred.
void layout()
{
    const NSRect b = [dm.view bounds];
    dm.backing = vxm_backingScale(dm.win);
    dm.viewW = int(std::lround(b.size.width * dm.backing));
    dm.viewH = int(std::lround(b.size.height * dm.backing));
    dm.layout = vxd_fit(vx_work.xsiz, vx_work.ysiz, dm.viewW, dm.viewH, 0);
    [dm.view setNeedsDisplay:YES];
}

// The rectangle of the view, in points, that shows image pixels x0 .. x1 - 1
// and y0 .. y1 - 1 (AppKit's y runs up from the bottom).
NSRect viewRect(int x0, int y0, int x1, int y1)
{
    const double z = dm.layout.zoom / dm.backing;
    const double top = dm.layout.y / dm.backing + y0 * z;
    return NSMakeRect(dm.layout.x / dm.backing + x0 * z, dm.viewH / dm.backing - top - (y1 - y0) * z, (x1 - x0) * z,
                      (y1 - y0) * z);
}

// ---------------------------------------------------------------------------
// Painting.

void mark(long long x, long long y, long long w, long long h)
{
    vxd_markRect(dm.rects, x, y, w, h);
}

// Paints what was marked: the view is told which of its parts changed and
// the window displays them now (AppKit would otherwise wait for its own run
// loop, which the program does not run).
void paint()
{
    if (dm.rects.n == 0)
        return;
    if (vxm_recording())
        vxm_recordFrame(vx_work.vram, monoMs());
    for (int i = 0; i < dm.rects.n; ++i) {
        const VxdRect& r = dm.rects.r[i];
        [dm.view setNeedsDisplayInRect:viewRect(r.x0, r.y0, r.x1, r.y1)];
    }
    dm.rects.n = 0;
    [dm.win displayIfNeeded];
    [dm.win flushWindow];
}

// ---------------------------------------------------------------------------
// Keys.

// The vexa code of an AppKit key character that types no character of the
// font (or types a control code), or 0.
int specialKey(unichar c)
{
    switch (c) {
    case '\r': case 0x03: return 13; // Return, the keypad's Enter
    case 0x7F: case 0x08: return 8;  // Backspace
    case '\t': case 0x19: return 9;  // Tab, Shift+Tab
    case 0x1B: return 27;
    case NSUpArrowFunctionKey: return vx_keyUp;
    case NSDownArrowFunctionKey: return vx_keyDown;
    case NSLeftArrowFunctionKey: return vx_keyLeft;
    case NSRightArrowFunctionKey: return vx_keyRight;
    case NSHomeFunctionKey: return vx_keyHome;
    case NSEndFunctionKey: return vx_keyEnd;
    case NSPageUpFunctionKey: return vx_keyPgUp;
    case NSPageDownFunctionKey: return vx_keyPgDn;
    case NSInsertFunctionKey: case NSHelpFunctionKey: return vx_keyIns; // a Mac keyboard's Help is where Insert is
    case NSDeleteFunctionKey: return vx_keyDel;
    default: break;
    }
    if (c >= NSF1FunctionKey && c <= NSF12FunctionKey)
        return vx_keyF1 + int(c - NSF1FunctionKey);
    return 0;
}

// The key as keyDown names it, from the character it types without the
// modifiers: its special code, a letter's lower case, another printable
// ASCII character; 0 for keys vexa does not name.
int keyName(NSEvent* e)
{
    NSString* s = [e charactersIgnoringModifiers];
    if ([s length] == 0)
        return 0;
    const unichar c = [s characterAtIndex:0];
    if (int k = specialKey(c))
        return k;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 'a';
    return c >= 0x20 && c < 0x7F ? int(c) : 0;
}

// The characters a press types, by the one rule of drivers/common/typing.h:
// Ctrl with a letter its control character (the letter from
// charactersIgnoringModifiers: GNUstep gives Ctrl+letter no characters);
// Alt (and Command) nothing; Return, Backspace, Tab and Escape their codes;
// the function keys nothing (vx_keyPress queues them); the rest as they come.
void typeKey(NSEvent* e)
{
    const NSUInteger flags = [e modifierFlags];
    NSString* bare = [e charactersIgnoringModifiers];
    const unichar b = [bare length] ? [bare characterAtIndex:0] : 0;
    const int letter = b >= 'a' && b <= 'z' ? b : b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : 0;
    const VxdMods m{(flags & vxmControl) != 0, (flags & (vxmOption | vxmCommand)) != 0, false};
    if (m.ctrl || m.alt) {
        if (int c = vxd_typed(b, letter, m))
            vx_keyChar(c);
        return;
    }
    if (int s = specialKey(b)) {
        if (s < 256)
            vx_keyChar(s);
        return;
    }
    NSString* chars = [e characters];
    const NSUInteger n = [chars length];
    for (NSUInteger i = 0; i < n; ++i) {
        int u = [chars characterAtIndex:i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < n) { // a pair of UTF-16 surrogates
            const int lo = [chars characterAtIndex:i + 1];
            if (lo >= 0xDC00 && lo < 0xE000) {
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        if (u >= 0x20 && u != 0x7F && !(u >= 0xF700 && u < 0xF900))
            vx_keyChar(u);
    }
}

// F12: starts recording to NAME-N.gif in the current directory, the first
// N whose file does not exist, or stops the recording that runs.
void toggleRecording()
{
    if (vxm_recording()) {
        vxm_recordStop(monoMs());
        return;
    }
    char path[64];
    if (!vxd_recordName(path, sizeof path, dm.title, [](const char* name) { return access(name, F_OK) == 0; })) {
        std::fprintf(stderr, "%s: no free name to record to\n", dm.title);
        return;
    }
    if (vxm_recordStart(dm.title, path, vx_work.xsiz, vx_work.ysiz, monoMs()))
        mark(0, 0, vx_work.xsiz, vx_work.ysiz); // the first frame: the image as it is now
}

// F11: fullscreen where the platform can (the image on black); the layout
// follows the window's new size in windowDidResize:.
void toggleFullscreen()
{
    if (!vxm_toggleFullscreen(dm.win)) {
        if (!dm.fullscreenSaid)
            std::fprintf(stderr, "%s: fullscreen is not available here\n", dm.title);
        dm.fullscreenSaid = true;
        return;
    }
    dm.fullscreen = !dm.fullscreen;
    layout();
}

void keyDownEvent(NSEvent* e)
{
    const int name = keyName(e);
    const unsigned code = [e keyCode] & 0xFF;
    if (![e isARepeat]) {
        if (name == vx_keyF1 + 10 && !dm.f11Held) {
            dm.f11Held = true;
            toggleFullscreen(); // and the program sees F11 as always
        }
        if (name == vx_keyF1 + 11 && !dm.f12Held) {
            dm.f12Held = true;
            toggleRecording(); // likewise F12
        }
    }
    // A repeat is the key that went down, however the modifiers changed since.
    const int key = [e isARepeat] && dm.keyOf[code] ? dm.keyOf[code] : name;
    if (key) {
        dm.keyOf[code] = key;
        vx_keyPress(key); // queues the codes above 255 itself
    }
    typeKey(e);
}

void keyUpEvent(NSEvent* e)
{
    const unsigned code = [e keyCode] & 0xFF;
    const int key = dm.keyOf[code] ? dm.keyOf[code] : keyName(e);
    dm.keyOf[code] = 0;
    if (key == vx_keyF1 + 10)
        dm.f11Held = false;
    if (key == vx_keyF1 + 11)
        dm.f12Held = false;
    if (key)
        vx_keyRelease(key);
}

// The modifiers as keys: a change of the flags presses or releases them.
void modifier(bool held, bool& was, int key)
{
    if (held && !was)
        vx_keyPress(key);
    else if (!held && was)
        vx_keyRelease(key);
    was = held;
}

void flagsEvent(NSEvent* e)
{
    const NSUInteger f = [e modifierFlags];
    modifier(f & vxmShift, dm.shift, vx_keyShift);
    modifier(f & vxmControl, dm.ctrl, vx_keyCtrl);
    modifier(f & vxm_altFlags(), dm.alt, vx_keyAlt);
}

// The window lost the keyboard: every key is up, and none is remembered.
void keysUp()
{
    vx_keysUp();
    std::memset(dm.keyOf, 0, sizeof dm.keyOf);
    dm.shift = dm.ctrl = dm.alt = false;
    dm.f11Held = dm.f12Held = false;
}

// ---------------------------------------------------------------------------
// The pointer.

// The pointer at the event's place in the view, with the buttons held,
// reported in image pixels by the window policy: fractional points
// floored, y counted down from the top (AppKit's runs up), -1 over the
// border around the image except during a drag that began over it.
void pointerAt(NSEvent* e)
{
    const NSPoint p = [dm.view convertPoint:[e locationInWindow] fromView:nil];
    const int x = int(std::floor(p.x * dm.backing));
    const int y = int(std::floor(dm.viewH - p.y * dm.backing));
    const VxdPoint q = vxd_pointerAt(dm.drag, dm.layout, vx_work.xsiz, vx_work.ysiz, x, y, dm.buttons);
    vx_pointer(q.x, q.y, dm.buttons);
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
    dm.buttons |= bit;
    pointerAt(e);
    if ((dm.earlyUp & bit) && [e timestamp] <= dm.earlyUpTime) {
        dm.buttons &= ~bit;
        pointerAt(e);
    }
    dm.earlyUp &= ~bit;
}

void buttonUp(NSEvent* e)
{
    const int bit = buttonBit(e);
    if (!(dm.buttons & bit)) {
        dm.earlyUp |= bit;
        dm.earlyUpTime = [e timestamp];
        return;
    }
    dm.buttons &= ~bit;
    pointerAt(e);
}

// The wheel, in whole steps: a trackpad's fine travel adds up until it
// makes one.
void wheelEvent(NSEvent* e)
{
    dm.wheel += [e deltaY];
    const int steps = int(dm.wheel);
    if (steps != 0) {
        dm.wheel -= steps;
        vx_wheel(steps);
    }
}

// ---------------------------------------------------------------------------
// Events.

// Reads what the event says for the program, before AppKit handles it.
void readEvent(NSEvent* e)
{
    if ([e window] != dm.win)
        return;
    switch ([e type]) {
    case vxmKeyDown:
        keyDownEvent(e);
        break;
    case vxmKeyUp:
        keyUpEvent(e);
        break;
    case vxmFlagsChanged:
        flagsEvent(e);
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
        if (dm.buttons == 0)
            vx_pointer(-1, -1, 0);
        break;
    case vxmScrollWheel:
        wheelEvent(e);
        break;
    default:
        if (vxm_isLeave(e) && dm.buttons == 0)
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
    if (dm.closeAsked) {
        dm.ending = true;
        vxd_exit();
    }
}

// Handles every event waiting, or, with until later than now, waits for
// the first until then and handles it and all that came with it.
void handleEvents(NSDate* until)
{
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    while (NSEvent* e = [NSApp nextEventMatchingMask:vxmAnyEvent untilDate:until inMode:NSDefaultRunLoopMode
                                             dequeue:YES]) {
        handleEvent(e);
        until = [NSDate distantPast];
    }
    [pool drain];
}

NSDate* nextTickDate()
{
    return [NSDate dateWithTimeIntervalSinceNow:double(vxd_untilTick(dm.ticks, sinceStart())) / 1e9];
}

// How long vxd_openWin pumps for the window system to show the window.
constexpr double showSeconds = 0.5;

// Orders the window front, draws the whole image and pumps until the
// window system has had time to show it, so that the image is on screen
// when vxd_openWin returns even if the program then blocks in a prompt.
void showWindow()
{
    [dm.win makeKeyAndOrderFront:nil];
    mark(0, 0, vx_work.xsiz, vx_work.ysiz);
    paint();
    NSDate* end = [NSDate dateWithTimeIntervalSinceNow:showSeconds];
    while ([end timeIntervalSinceNow] > 0)
        handleEvents(end);
    [dm.view setNeedsDisplay:YES];
    [dm.win displayIfNeeded];
    [dm.win flushWindow];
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
        std::fprintf(stderr, "%s: %s\n", dm.title, msg);
    }
    NSScreen* s = [NSScreen mainScreen];
    const double bs = s ? vxm_screenScale(s) : 1;
    const NSRect f = s ? [s visibleFrame] : NSZeroRect;
    if (asked > 0)
        asked = std::max(1, int(std::lround(asked * bs)));
    return vxd_windowZoom(asked, w, h, int(f.size.width * bs), int(f.size.height * bs), 0);
}

// ---------------------------------------------------------------------------
// Ending.

// Lets go of the window and everything AppKit holds for it.
void releaseWindow()
{
    if (dm.win) {
        [dm.win setDelegate:nil];
        [dm.win orderOut:nil];
        [dm.win close]; // released when closed
        dm.win = nil;
    }
    [dm.view release];
    dm.view = nil;
    [dm.del release];
    dm.del = nil;
    vxm_paintClose();
    dm.rects.n = 0;
}

// An exception AppKit raised and nothing caught: the window cannot be
// shown (or no longer), which ends the program with status 1.
void uncaught(NSException* e)
{
    std::fprintf(stderr, "%s: the window system failed: %s\n", dm.title[0] ? dm.title : "vexa",
                 [[e reason] UTF8String]);
    std::fflush(stderr);
    std::_Exit(1);
}

[[noreturn]] void cannotShow(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", dm.title[0] ? dm.title : "vexa", what);
    dm.status = 1;
    dm.ending = true;
    vxd_exit();
}

// The window's title: the one the program asked for (setTitle), or the
// program's name.
void showTitle()
{
    [dm.win setTitle:[NSString stringWithUTF8String:dm.asked[0] ? dm.asked : dm.title]];
}

} // namespace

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
    const int bg = dm.fullscreen ? black : grey;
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
    dm.closeAsked = true; // ended by the pump, once AppKit has returned
    return NO;
}
- (void)windowDidResignKey:(NSNotification*)note
{
    (void)note;
    keysUp(); // the keys go to another window now
}
- (void)windowDidResize:(NSNotification*)note
{
    (void)note;
    layout();
}
- (void)vxmQuit:(id)sender
{
    (void)sender;
    dm.closeAsked = true;
}
@end

// ---------------------------------------------------------------------------
// The driver interface.

int vxd_openWin(int w, int h)
{
    // GNUstep raises when it cannot reach the X server, and its exceptions
    // cannot be caught across its frames here: the handler says so and ends.
    NSSetUncaughtExceptionHandler(uncaught);
    vxm_startApp();
    if (!NSApp)
        cannotShow("cannot connect to the window server");
    if (!vxm_paintOpen(w, h))
        cannotShow("out of memory");
    dm.del = [[VxmDelegate alloc] init];
    vxm_installQuit(dm.del, @selector(vxmQuit:));
    [NSApp finishLaunching];

    const NSRect content = NSMakeRect(0, 0, w, h);
    dm.win = [[NSWindow alloc] initWithContentRect:content
                                         styleMask:vxmTitled | vxmClosable |
                                                   vxmMiniaturizable | vxmResizable
                                           backing:NSBackingStoreBuffered
                                             defer:NO];
    dm.view = [[VxmView alloc] initWithFrame:content];
    if (!dm.win || !dm.view)
        cannotShow("out of memory");
    [dm.win setContentView:dm.view];
    [dm.win setDelegate:(id)dm.del];
    showTitle();
    [dm.win setAcceptsMouseMovedEvents:YES];
    [dm.win setInitialFirstResponder:dm.view];
    [dm.win makeFirstResponder:dm.view];
    [dm.view addTrackingRect:[dm.view bounds] owner:dm.view userData:nullptr assumeInside:NO];
    // Whole in device pixels: on a Retina screen a zoom of 3 is 1.5 points a pixel.
    const int z = openingZoom(w, h);
    const double bs = vxm_backingScale(dm.win);
    [dm.win setContentSize:NSMakeSize(w * z / bs, h * z / bs)];
    [dm.win center];
    layout();

    // A recording asked for from the start: its first frame is the first paint.
    if (const char* path = std::getenv("VEXA_RECORD"); path && *path)
        vxm_recordStart(dm.title, path, w, h, monoMs());
    showWindow();
    if (!vxm_selfTestStart(dm.win, dm.view)) {
        dm.status = 1;
        dm.ending = true;
        vxd_exit();
    }
    clock_gettime(CLOCK_MONOTONIC, &dm.t0);
    dm.ticks.next = 1;
    return 1;
}

void vxd_flshWin(int w, int h, int x, int y)
{
    if (dm.win)
        mark(x, y, w, h);
}

void vxd_waitNF()
{
    if (!dm.win) { // no window: nothing to pump, and no tick either
        const timespec t{0, 2'000'000};
        nanosleep(&t, nullptr);
        return;
    }
    handleEvents([NSDate distantPast]);
    paint();
    if (vxm_selfTestPump(sinceStart() / 1'000'000, dm.layout)) {
        dm.ending = true; // the self-test is done: closed as by its close button
        vxd_exit();
    }
    // A wait for ever sees no clock: it sleeps until an event comes.
    if (vx_waitsForever()) {
        handleEvents([NSDate distantFuture]);
        return;
    }
    // The tick that ends a wait returns to it at once, with every event
    // that came before it.
    if (vxd_tick(dm.ticks, sinceStart()))
        return;
    handleEvents(nextTickDate());
}

void vxd_exit()
{
    if (!dm.ending && vx_exitReason()) {
        std::fprintf(stderr, "%s: %s\n", dm.title[0] ? dm.title : "vexa", vx_exitReason());
        dm.status = 1;
    }
    dm.ending = true;
    vxm_recordStop(monoMs());
    vx_exit();
    releaseWindow();
    std::longjmp(dm.env, 1);
}

// Pumps while standard input has nothing to read, so that the window
// repaints and a close ends the program, as during a wait, but without
// ticks. AppKit's loop does not watch the descriptor: it is looked at
// between events, at least every 20 ms.
void vxd_waitStdin()
{
    if (!dm.win)
        return;
#ifdef __GLIBC__
    if (stdin->_IO_read_ptr < stdin->_IO_read_end)
        return; // bytes the C library holds already, which the descriptor will not signal
#endif
    for (;;) {
        pollfd p{0, POLLIN, 0};
        if (poll(&p, 1, 0) != 0)
            return; // readable, at its end, in error, or interrupted: the read decides
        handleEvents([NSDate dateWithTimeIntervalSinceNow:0.02]);
        paint();
    }
}

void vxd_setTitle(const char* title)
{
    std::snprintf(dm.asked, sizeof dm.asked, "%s", title);
    if (dm.win)
        showTitle();
}

int vxd_getSeed()
{
    return int(std::time(nullptr));
}

int main(int argc, char** argv)
{
    vx_title(argc > 0 && argv[0] ? argv[0] : "", dm.title);
    dm.pool = [[NSAutoreleasePool alloc] init];
    if (setjmp(dm.env) == 0) {
        vx_init();
        vxMain();
    }
    vxm_recordStop(monoMs());
    vx_exit();
    releaseWindow();
    [dm.pool drain];
    return dm.status;
}
