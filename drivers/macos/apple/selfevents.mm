// Apple only: the mouse events the self-test posts (selftest.h). AppKit's
// own constructor makes the left and right buttons and the motion; the
// middle button and the wheel, which it cannot make, come from CoreGraphics
// events aimed at the window.
#include "../macos.h"

#include <CoreGraphics/CoreGraphics.h>

namespace {

// The point in CoreGraphics' global coordinates (y down from the top of the
// main screen) of loc in the window.
CGPoint globalPoint(NSWindow* win, NSPoint loc)
{
    const NSPoint s = [win convertPointToScreen:loc];
    const double top = NSMaxY([[[NSScreen screens] firstObject] frame]);
    return CGPointMake(s.x, top - s.y);
}

NSEvent* fromCg(CGEventRef ev, NSInteger windowNumber)
{
    if (!ev)
        return nil;
    CGEventSetIntegerValueField(ev, kCGMouseEventWindowUnderMousePointer, windowNumber);
    CGEventSetIntegerValueField(ev, kCGMouseEventWindowUnderMousePointerThatCanHandleThisEvent, windowNumber);
    NSEvent* e = [NSEvent eventWithCGEvent:ev];
    CFRelease(ev);
    return e;
}

} // namespace

NSEvent* vxm_mouseEvent(NSEventType type, NSPoint loc, NSInteger windowNumber, int button, double deltaY)
{
    NSWindow* win = [NSApp windowWithWindowNumber:windowNumber];
    if (type == vxmScrollWheel) {
        CGEventRef ev = CGEventCreateScrollWheelEvent(nullptr, kCGScrollEventUnitLine, 1, int32_t(deltaY));
        if (ev)
            CGEventSetLocation(ev, globalPoint(win, loc));
        return fromCg(ev, windowNumber);
    }
    if (button == 2) {
        const CGEventType t = type == vxmOtherMouseDown ? kCGEventOtherMouseDown
                              : type == vxmOtherMouseUp ? kCGEventOtherMouseUp
                                                        : kCGEventOtherMouseDragged;
        CGEventRef ev = CGEventCreateMouseEvent(nullptr, t, globalPoint(win, loc), kCGMouseButtonCenter);
        return fromCg(ev, windowNumber);
    }
    return [NSEvent mouseEventWithType:type
                              location:loc
                         modifierFlags:0
                             timestamp:0
                          windowNumber:windowNumber
                               context:nil
                           eventNumber:0
                            clickCount:1
                              pressure:1];
}
