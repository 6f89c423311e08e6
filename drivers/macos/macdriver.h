// What the AppKit driver's own files share (not part of the API): the
// driver's record and the functions one of its files gives the others.
//
//   drvmacos.mm   the entry: main, the vxd_* operations, errors, the clock
//   macwindow.mm  the window: opening it, its layout, painting, its events
//                 and the pointer, F11 and F12
//   mackeys.mm    keys: what a key press names and types, the modifiers
//
// What differs between a Mac and GNUstep is behind macos.h, not here.
#pragma once

#include "../common/rects.h"
#include "../common/ticks.h"
#include "../common/zoom.h"
#include "macos.h"

#include <csetjmp>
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

// The driver's state. Everything else it reads (image size, image, clock)
// lives in vx_work.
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
extern VxdMac vxd_mac;

// In drvmacos.mm: the monotonic clock, in ms.
long long macNowMs();
// Ends the program because it cannot show a window, saying why on stderr
// (exit status 1).
[[noreturn]] void macCannotShow(const char* what);

// In macwindow.mm: makes the w x h window, its view and its delegate, at
// the opening zoom and laid out, not yet shown.
void macOpenWindow(int w, int h);
// Orders the window front, painted, once the window system has shown it.
void macShowWindow();
// Adds a rectangle of the image, in any coordinates, to those waiting.
void macMark(long long x, long long y, long long w, long long h);
// Paints the waiting rectangles, and only them.
void macPaint();
// Handles every event waiting, or, with until later than now, waits for
// the first until then and handles it and all that came with it.
void macHandleEvents(NSDate* until);
// Titles the window with the program's title, or its name.
void macShowTitle();
// Lets go of the window and everything AppKit holds for it.
void macReleaseWindow();
// F11 and F12, as the keys see them go down.
void macToggleFullscreen();
void macToggleRecording();

// In mackeys.mm: a key pressed or released, a change of the modifier
// flags, reported to the library as keyDown names them and as they type.
void macKeyDown(NSEvent* e);
void macKeyUp(NSEvent* e);
void macFlags(NSEvent* e);
// The window lost the keyboard: every key is up, and none is remembered.
void macKeysUp();
