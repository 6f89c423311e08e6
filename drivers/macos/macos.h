// What the AppKit driver's core (drvmacos.mm) asks of the parts that differ
// between a Mac and GNUstep. Each entry point has two definitions: one in a
// file of its own under apple/, built only for Apple, and its fallback in
// gnustep.mm, built everywhere else; the core calls them the same way on both.
#pragma once

#import <AppKit/AppKit.h>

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
