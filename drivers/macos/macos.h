// What the AppKit driver's core (drvmacos.mm, macwindow.mm, mackeys.mm) asks
// of the parts that differ between a Mac and GNUstep. Each entry point has two definitions: one in a
// file of its own under apple/, built only for Apple, and its fallback in
// gnustep.mm, built everywhere else; the core calls them the same way on both.
#pragma once

#import <AppKit/AppKit.h>

// The AppKit names the driver uses, as each platform spells them: a Mac's
// SDK marks the older names deprecated since 10.12, and GNUstep has only those.
#ifdef __APPLE__
constexpr NSEventType vxmKeyDown = NSEventTypeKeyDown;
constexpr NSEventType vxmKeyUp = NSEventTypeKeyUp;
constexpr NSEventType vxmFlagsChanged = NSEventTypeFlagsChanged;
constexpr NSEventType vxmLeftMouseDown = NSEventTypeLeftMouseDown;
constexpr NSEventType vxmLeftMouseUp = NSEventTypeLeftMouseUp;
constexpr NSEventType vxmRightMouseDown = NSEventTypeRightMouseDown;
constexpr NSEventType vxmRightMouseUp = NSEventTypeRightMouseUp;
constexpr NSEventType vxmOtherMouseDown = NSEventTypeOtherMouseDown;
constexpr NSEventType vxmOtherMouseUp = NSEventTypeOtherMouseUp;
constexpr NSEventType vxmMouseMoved = NSEventTypeMouseMoved;
constexpr NSEventType vxmLeftMouseDragged = NSEventTypeLeftMouseDragged;
constexpr NSEventType vxmRightMouseDragged = NSEventTypeRightMouseDragged;
constexpr NSEventType vxmOtherMouseDragged = NSEventTypeOtherMouseDragged;
constexpr NSEventType vxmMouseEntered = NSEventTypeMouseEntered;
constexpr NSEventType vxmMouseExited = NSEventTypeMouseExited;
constexpr NSEventType vxmScrollWheel = NSEventTypeScrollWheel;
constexpr NSUInteger vxmAnyEvent = NSEventMaskAny;
constexpr NSUInteger vxmShift = NSEventModifierFlagShift;
constexpr NSUInteger vxmControl = NSEventModifierFlagControl;
constexpr NSUInteger vxmOption = NSEventModifierFlagOption;
constexpr NSUInteger vxmCommand = NSEventModifierFlagCommand;
constexpr NSUInteger vxmTitled = NSWindowStyleMaskTitled;
constexpr NSUInteger vxmClosable = NSWindowStyleMaskClosable;
constexpr NSUInteger vxmMiniaturizable = NSWindowStyleMaskMiniaturizable;
constexpr NSUInteger vxmResizable = NSWindowStyleMaskResizable;
#else
constexpr NSEventType vxmKeyDown = NSKeyDown;
constexpr NSEventType vxmKeyUp = NSKeyUp;
constexpr NSEventType vxmFlagsChanged = NSFlagsChanged;
constexpr NSEventType vxmLeftMouseDown = NSLeftMouseDown;
constexpr NSEventType vxmLeftMouseUp = NSLeftMouseUp;
constexpr NSEventType vxmRightMouseDown = NSRightMouseDown;
constexpr NSEventType vxmRightMouseUp = NSRightMouseUp;
constexpr NSEventType vxmOtherMouseDown = NSOtherMouseDown;
constexpr NSEventType vxmOtherMouseUp = NSOtherMouseUp;
constexpr NSEventType vxmMouseMoved = NSMouseMoved;
constexpr NSEventType vxmLeftMouseDragged = NSLeftMouseDragged;
constexpr NSEventType vxmRightMouseDragged = NSRightMouseDragged;
constexpr NSEventType vxmOtherMouseDragged = NSOtherMouseDragged;
constexpr NSEventType vxmMouseEntered = NSMouseEntered;
constexpr NSEventType vxmMouseExited = NSMouseExited;
constexpr NSEventType vxmScrollWheel = NSScrollWheel;
constexpr NSUInteger vxmAnyEvent = NSAnyEventMask;
constexpr NSUInteger vxmShift = NSShiftKeyMask;
constexpr NSUInteger vxmControl = NSControlKeyMask;
constexpr NSUInteger vxmOption = NSAlternateKeyMask;
constexpr NSUInteger vxmCommand = NSCommandKeyMask;
constexpr NSUInteger vxmTitled = NSTitledWindowMask;
constexpr NSUInteger vxmClosable = NSClosableWindowMask;
constexpr NSUInteger vxmMiniaturizable = NSMiniaturizableWindowMask;
constexpr NSUInteger vxmResizable = NSResizableWindowMask;
#endif

// Once the application object exists, before it finishes launching: makes the process a regular application with a
// Dock icon and a menu bar although it has no bundle (Apple), or keeps
// GNUstep from showing an application icon window of its own.
void vxm_startApp();
// Gives the application the menu whose Quit item (Cmd-Q) sends action to
// target (Apple); nothing under GNUstep, whose Command flag is the Alt key.
void vxm_installQuit(id target, SEL action);
// F11: fullscreen in or out. False when the platform cannot, and then the
// core keeps the window as it is (said once on standard error).
bool vxm_toggleFullscreen(NSWindow* win);
// The modifier flags that mean the Alt key: Option on a Mac; under GNUstep
// also Command, which is how GNUstep reports the Alt key.
NSUInteger vxm_altFlags();
// Device pixels per point of the window's screen (2 on a Retina display),
// so that the zoom is whole in device pixels; 1 under GNUstep.
double vxm_backingScale(NSWindow* win);
// The same for a screen, before the window is on it.
double vxm_screenScale(NSScreen* screen);

// Whether the event says the pointer left the window, beside the tracking
// rectangle's NSMouseExited: GNUstep's own event for it (its tracking
// rectangles miss a leave after a drag with the right button); never on a Mac.
bool vxm_isLeave(NSEvent* e);

// A mouse event of type at loc in the window numbered windowNumber, for
// button (0 left, 1 right, 2 middle), with deltaY steps of the wheel for
// NSScrollWheel: what the self-test posts (selftest.h).
NSEvent* vxm_mouseEvent(NSEventType type, NSPoint loc, NSInteger windowNumber, int button, double deltaY);

// Painting: the image is drawn by the view's drawRect: through one of these.
// vxm_paintOpen prepares for an image of w x h colour words (false when
// memory runs out); vxm_paintDraw draws the image's rectangle src (in image
// pixels, top-left origin) into dst, a rectangle of the view in points
// (AppKit's bottom-left origin), crisp, from vx_work.vram as it is now;
// vxm_paintClose lets go of what vxm_paintOpen holds.
bool vxm_paintOpen(int w, int h);
void vxm_paintDraw(NSRect dst, int sx, int sy, int sw, int sh);
void vxm_paintClose();
