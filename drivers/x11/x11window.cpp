// The X11 driver's window (x11.h): making it and showing it painted, laying
// the image out in it, and its events (repaints, keys, the pointer, the
// close button, F11 and F12).
//
// The window policy is the one every window driver follows (zoom.h): the
// window opens at the zoom VEXA_SCALE asks for (auto when it is not set),
// and at any size, and in fullscreen (F11), shows the image at the largest
// whole zoom that fits, centred, grey around it (black in fullscreen). The
// pointer is reported in image pixels, -1 over the border except during a
// drag that began over the image.
#include "x11.h"

#include "../common/zoom.h"
#include "vexa.h"
#include "x11record.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The colour of the drawing area beyond the image, after a resize: the light
// grey of a classic inactive window border.
constexpr int grey = 0xC0C0C0;

// The events the window asks for.
constexpr long eventMask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                           ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask |
                           FocusChangeMask;

// ---------------------------------------------------------------------------
// Zoom and layout, by the window policy (zoom.h).

// The protocol's coordinates are 16-bit signed: no side past this.
constexpr int maxSide = 32767;

// The screen's work area (the part a window manager leaves to windows, when
// it says), else the whole screen.
void workArea(int scr, int& w, int& h)
{
    w = DisplayWidth(x11.dpy, scr);
    h = DisplayHeight(x11.dpy, scr);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x11.dpy, RootWindow(x11.dpy, scr), XInternAtom(x11.dpy, "_NET_WORKAREA", False), 0, 4,
                           False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
        format == 32 && n >= 4) {
        const long* area = reinterpret_cast<const long*>(data); // x, y, width, height of the first desktop
        if (area[2] > 0 && area[3] > 0) {
            w = int(area[2]);
            h = int(area[3]);
        }
    }
    if (data)
        XFree(data);
}

// The zoom a new window opens at, as VEXA_SCALE asks; a value that is no
// zoom is said on stderr.
int openingZoom(int w, int h, int scr)
{
    const char* value = std::getenv("VEXA_SCALE");
    const int asked = vxd_scaleOf(value);
    if (asked == vxd_scaleBad) {
        char msg[128];
        vxd_scaleWarning(msg, sizeof msg, value);
        std::fprintf(stderr, "%s: %s\n", x11.title, msg);
    }
    int aw = 0, ah = 0;
    workArea(scr, aw, ah);
    return vxd_windowZoom(asked, w, h, aw, ah, maxSide);
}

// Lays the image out in the window: the largest whole zoom that fits,
// centred, grey around it (black in fullscreen). A change of layout clears
// the window and repaints the whole image.
void layout()
{
    const int w = vx_work.xsiz, h = vx_work.ysiz;
    VxdLayout l = vxd_fit(w, h, x11.winW, x11.winH, maxSide);
    if (x11imageZoomTo(l.zoom) != l.zoom)
        l = vxd_fit(w, h, x11.winW, x11.winH, std::max(w, h)); // no memory to enlarge: 1:1, centred
    const VxdLayout& was = x11image.layout;
    if (l.zoom == was.zoom && l.x == was.x && l.y == was.y)
        return;
    x11image.layout = l;
    XSetWindowBackground(x11.dpy, x11.win, x11imagePixel(x11.fullscreen ? 0 : grey));
    XClearWindow(x11.dpy, x11.win);
    x11Mark(0, 0, w, h);
}

// Marks what a repaint request for the window's rectangle shows of the image.
void exposed(int x, int y, int w, int h)
{
    const VxdLayout& l = x11image.layout;
    const int x0 = vxd_floorDiv(x - l.x, l.zoom), y0 = vxd_floorDiv(y - l.y, l.zoom);
    const int x1 = vxd_floorDiv(x + w - 1 - l.x, l.zoom), y1 = vxd_floorDiv(y + h - 1 - l.y, l.zoom);
    x11Mark(x0, y0, (long long)x1 - x0 + 1, (long long)y1 - y0 + 1);
}

// ---------------------------------------------------------------------------
// Opening.

// Makes the window, w x h, unmapped, with the chosen visual.
void createWindow(int w, int h, int scr)
{
    const Window root = RootWindow(x11.dpy, scr);
    XSetWindowAttributes a{};
    unsigned long mask = CWBackPixel | CWBorderPixel | CWBitGravity | CWEventMask;
    a.background_pixel = x11imagePixel(grey); // the area beyond the image, filled by the server
    a.border_pixel = 0;
    a.bit_gravity = NorthWestGravity; // a resize keeps the image where it is
    a.event_mask = eventMask;
    if (x11image.vis != DefaultVisual(x11.dpy, scr)) {
        x11.cmap = XCreateColormap(x11.dpy, root, x11image.vis, AllocNone);
        a.colormap = x11.cmap;
        mask |= CWColormap;
    }
    x11.win = XCreateWindow(x11.dpy, root, 0, 0, unsigned(w), unsigned(h), 0, x11image.depth, InputOutput,
                            x11image.vis, mask, &a);
    x11.winW = w;
    x11.winH = h;
}

// Tells the window manager the title, the size, the class, that the
// keyboard is wanted, and that the close button is a message to us.
void describeWindow(int w, int h)
{
    Display* dpy = x11.dpy;
    x11ShowTitle();
    if (XSizeHints* size = XAllocSizeHints()) {
        size->flags = PSize;
        size->width = w;
        size->height = h;
        XSetWMNormalHints(dpy, x11.win, size);
        XFree(size);
    }
    XClassHint cls{x11.title, const_cast<char*>("Vexa")};
    XSetClassHint(dpy, x11.win, &cls);
    if (XWMHints* hints = XAllocWMHints()) {
        hints->flags = InputHint;
        hints->input = True;
        XSetWMHints(dpy, x11.win, hints);
        XFree(hints);
    }
    x11.protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    x11.deleteWin = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dpy, x11.win, &x11.deleteWin, 1);
}

// Opens the input method (the locale's, or the one XMODIFIERS names) and an
// input context for the window, so that typed characters come as the user's
// input method makes them, in UTF-8; adds the events it needs to the
// window's. Without one, characters come from Xlib's own lookup.
void openInput()
{
    XSetLocaleModifiers("");
    x11.im = XOpenIM(x11.dpy, nullptr, nullptr, nullptr);
    if (!x11.im)
        return;
    x11.ic = XCreateIC(x11.im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, x11.win,
                       XNFocusWindow, x11.win, nullptr);
    if (!x11.ic) {
        XCloseIM(x11.im);
        x11.im = nullptr;
        return;
    }
    long filter = 0;
    if (!XGetICValues(x11.ic, XNFilterEvents, &filter, nullptr) && (filter & ~eventMask))
        XSelectInput(x11.dpy, x11.win, eventMask | filter);
}

// Sets up the image the window shows, and lends it to the program when the
// program may draw straight into it. VEXA_NO_SHM=1, a test and diagnostic
// switch, sends the pixels through the connection on a server with MIT-SHM.
void openImage(int w, int h)
{
    const char* noShm = std::getenv("VEXA_NO_SHM");
    const bool shm = !(noShm && *noShm && std::strcmp(noShm, "0") != 0);
    if (!x11imageOpen(x11.win, w, h, vx_work.vram, shm))
        x11CannotShow("out of memory");
    // From here on the segment is the program's image, and the driver frees
    // it after vx_exit.
    if (int* shared = x11imageLendable())
        vx_lendImage(shared);
}

// How long the window is waited for to appear. Without a window manager the
// server maps it at once; a reparenting manager maps it once it has framed
// it, as a rule well within this. One that never maps it costs this wait,
// once, and the window is painted by the pump when it appears.
constexpr long long showNs = 2'000'000'000; // 2 s

// Maps the window, waits until the server first exposes it and paints what
// it exposed, so that the image is on screen when vxd_openWin returns. Left
// to the first pump, a window that a manager maps late would be exposed
// while the program is blocked in something else (reading the answer to a
// prompt) and stay unpainted until that returns. Only the window's Expose
// events are taken from the queue here; everything else is left to the pump.
void showWindow()
{
    XMapWindow(x11.dpy, x11.win);
    const long long start = x11Now();
    XEvent e;
    // Each check reads what has arrived and flushes, so poll never waits
    // for something Xlib holds already.
    while (!XCheckTypedWindowEvent(x11.dpy, x11.win, Expose, &e)) {
        const long long left = showNs - (x11Now() - start);
        if (left <= 0)
            return;
        pollfd p{ConnectionNumber(x11.dpy), POLLIN, 0};
        poll(&p, 1, int((left + 999'999) / 1'000'000));
    }
    do
        exposed(e.xexpose.x, e.xexpose.y, e.xexpose.width, e.xexpose.height);
    while (XCheckTypedWindowEvent(x11.dpy, x11.win, Expose, &e));
    x11Paint();
}

// ---------------------------------------------------------------------------
// The pointer.

// The buttons held, from a pointer event's state before the event.
int buttonsOf(unsigned state)
{
    return (state & Button1Mask ? 1 : 0) | (state & Button3Mask ? 2 : 0) | (state & Button2Mask ? 4 : 0);
}

// The bit of button 1 (left), 3 (right) or 2 (middle); 0 for the wheel.
int buttonBit(unsigned button)
{
    return button == Button1 ? 1 : button == Button3 ? 2 : button == Button2 ? 4 : 0;
}

// The pointer at (x, y) in the window's drawing area, with these buttons,
// reported in image pixels.
void pointerAt(int x, int y, int buttons)
{
    const VxdPoint p = vxd_pointerAt(x11.drag, x11image.layout, vx_work.xsiz, vx_work.ysiz, x, y, buttons);
    vx_pointer(p.x, p.y, buttons);
}

// Asks the server where the pointer is: a window that appears or moves
// under a pointer at rest gets no motion, but the program should know.
// Reported only when it is over the window (its leaving comes as an event).
void queryPointer()
{
    Window root = 0, child = 0;
    int rx = 0, ry = 0, x = 0, y = 0;
    unsigned mask = 0;
    if (XQueryPointer(x11.dpy, x11.win, &root, &child, &rx, &ry, &x, &y, &mask) && x >= 0 && y >= 0 &&
        x < x11.winW && y < x11.winH)
        pointerAt(x, y, buttonsOf(mask));
}

void buttonPress(const XButtonEvent& e)
{
    // Each press is reported where it happened, before any later motion.
    if (e.button == Button4 || e.button == Button5)
        vx_wheel(e.button == Button4 ? 1 : -1); // away from the user is up
    else if (int bit = buttonBit(e.button))     // 6 and 7, sideways, are not reported
        pointerAt(e.x, e.y, buttonsOf(e.state) | bit);
}

void buttonRelease(const XButtonEvent& e)
{
    if (int bit = buttonBit(e.button))
        pointerAt(e.x, e.y, buttonsOf(e.state) & ~bit);
}

// While a button is held the pointer is grabbed and still reported outside
// the window; it has left when none is, or when the grab ends there (a drag
// released outside).
void pointerLeft(const XCrossingEvent& e)
{
    if ((e.mode == NotifyNormal && buttonsOf(e.state) == 0) || e.mode == NotifyUngrab)
        vx_pointer(-1, -1, 0);
}

// ---------------------------------------------------------------------------
// F11 and F12, which the program sees as always too.

// Whether a window manager runs that offers the fullscreen state.
bool managerFullscreen()
{
    const Window root = DefaultRootWindow(x11.dpy);
    const Atom check = XInternAtom(x11.dpy, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom supported = XInternAtom(x11.dpy, "_NET_SUPPORTED", False);
    const Atom full = XInternAtom(x11.dpy, "_NET_WM_STATE_FULLSCREEN", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    bool wm = XGetWindowProperty(x11.dpy, root, check, 0, 1, False, XA_WINDOW, &type, &format, &n, &after, &data) ==
                  Success && n == 1;
    if (data)
        XFree(data);
    if (!wm)
        return false;
    data = nullptr;
    bool offered = false;
    if (XGetWindowProperty(x11.dpy, root, supported, 0, 4096, False, XA_ATOM, &type, &format, &n, &after, &data) ==
            Success && format == 32)
        for (unsigned long i = 0; i < n && !offered; ++i)
            offered = reinterpret_cast<const Atom*>(data)[i] == full;
    if (data)
        XFree(data);
    return offered;
}

// Asks the window manager to add or remove the fullscreen state.
void askManagerFullscreen(bool on)
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = x11.win;
    ev.xclient.message_type = XInternAtom(x11.dpy, "_NET_WM_STATE", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = on ? 1 : 0; // add, remove
    ev.xclient.data.l[1] = long(XInternAtom(x11.dpy, "_NET_WM_STATE_FULLSCREEN", False));
    ev.xclient.data.l[3] = 1; // asked for by the application
    XSendEvent(x11.dpy, DefaultRootWindow(x11.dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

// Without a manager: the window moved over the whole screen, its place kept
// to go back to.
void coverScreen()
{
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    XGetGeometry(x11.dpy, x11.win, &root, &x, &y, &w, &h, &border, &depth);
    XTranslateCoordinates(x11.dpy, x11.win, root, 0, 0, &x11.savedX, &x11.savedY, &child);
    x11.savedW = int(w);
    x11.savedH = int(h);
    const int scr = DefaultScreen(x11.dpy);
    XMoveResizeWindow(x11.dpy, x11.win, 0, 0, unsigned(DisplayWidth(x11.dpy, scr)),
                      unsigned(DisplayHeight(x11.dpy, scr)));
    XRaiseWindow(x11.dpy, x11.win);
}

// F11: fullscreen in or out. Through the window manager's fullscreen state
// where one offers it (it restores the window itself); without one the
// window is moved over the whole screen and back to where it was.
void toggleFullscreen()
{
    x11.fullscreen = !x11.fullscreen;
    if (managerFullscreen())
        askManagerFullscreen(x11.fullscreen);
    else if (x11.fullscreen)
        coverScreen();
    else
        XMoveResizeWindow(x11.dpy, x11.win, x11.savedX, x11.savedY, unsigned(x11.savedW), unsigned(x11.savedH));
    layout(); // black around the image now, or grey again; the new size follows
    XFlush(x11.dpy);
}

// F12: starts recording to NAME-N.gif in the current directory, the first
// N whose file does not exist, or stops the recording that runs.
void toggleRecording()
{
    if (vxd_recording()) {
        vxd_recordStop(x11Now());
        return;
    }
    char path[64];
    if (!vxd_recordName(path, sizeof path, x11.title, [](const char* name) { return access(name, F_OK) == 0; })) {
        std::fprintf(stderr, "%s: no free name to record to (%s-1.gif to %s-99999.gif)\n", x11.title, x11.title,
                     x11.title);
        return;
    }
    if (vxd_recordStart(x11.title, path, vx_work.xsiz, vx_work.ysiz, x11Now()))
        x11Mark(0, 0, vx_work.xsiz, vx_work.ysiz); // the first frame: the image as it is now
}

// A key pressed: F11 and F12 act once however long they are held.
void keyPressed(XKeyEvent& e)
{
    const KeySym k = XLookupKeysym(&e, 0);
    if (k == XK_F11 && !x11.f11Held) {
        x11.f11Held = true;
        toggleFullscreen();
    }
    if (k == XK_F12 && !x11.f12Held) {
        x11.f12Held = true;
        toggleRecording();
    }
    x11KeyPress(e);
}

void keyReleased(XKeyEvent& e)
{
    if (x11IsRepeat(e))
        return;
    const KeySym k = XLookupKeysym(&e, 0);
    if (k == XK_F11)
        x11.f11Held = false;
    if (k == XK_F12)
        x11.f12Held = false;
    x11KeyRelease(e);
}

// ---------------------------------------------------------------------------
// Events.

// The window is gone: closed by the user, or destroyed by someone else.
[[noreturn]] void windowGone()
{
    x11.ending = true;
    vxd_exit();
}

void focusChanged(bool in)
{
    if (x11.ic)
        (in ? XSetICFocus : XUnsetICFocus)(x11.ic);
    if (!in)
        vx_keysUp(); // the keys go to another window now
}

void handleEvent(XEvent& e)
{
    switch (e.type) {
    case Expose:
        exposed(e.xexpose.x, e.xexpose.y, e.xexpose.width, e.xexpose.height);
        break;
    case ClientMessage: // the close button
        if (e.xclient.message_type == x11.protocols && e.xclient.format == 32 &&
            Atom(e.xclient.data.l[0]) == x11.deleteWin)
            windowGone();
        break;
    case KeyPress: keyPressed(e.xkey); break;
    case KeyRelease: keyReleased(e.xkey); break;
    case ButtonPress: buttonPress(e.xbutton); break;
    case ButtonRelease: buttonRelease(e.xbutton); break;
    case MotionNotify: pointerAt(e.xmotion.x, e.xmotion.y, buttonsOf(e.xmotion.state)); break;
    case EnterNotify: pointerAt(e.xcrossing.x, e.xcrossing.y, buttonsOf(e.xcrossing.state)); break;
    case LeaveNotify: pointerLeft(e.xcrossing); break;
    case MapNotify: queryPointer(); break;
    case ConfigureNotify:
        x11.winW = e.xconfigure.width;
        x11.winH = e.xconfigure.height;
        layout();
        queryPointer();
        break;
    case MappingNotify:
        XRefreshKeyboardMapping(&e.xmapping); // a new layout, or keys given new symbols
        break;
    case FocusIn: focusChanged(true); break;
    case FocusOut: focusChanged(false); break;
    case DestroyNotify:
        if (e.xdestroywindow.window == x11.win) {
            x11.win = 0; // nothing left to show
            windowGone();
        }
        break;
    default: break;
    }
}

} // namespace

void x11OpenWindow(int w, int h)
{
    const int scr = DefaultScreen(x11.dpy);
    x11.fullscreen = false;
    const int zoom = openingZoom(w, h, scr);
    createWindow(w * zoom, h * zoom, scr);
    describeWindow(w * zoom, h * zoom);
    // A held key repeats as presses alone, with no release between them (the
    // servers that cannot do that are handled by x11IsRepeat).
    XkbSetDetectableAutoRepeat(x11.dpy, True, nullptr);
    openInput();
    openImage(w, h);
    layout();
    // A recording asked for from the start: its first frame is the first paint.
    if (const char* path = std::getenv("VEXA_RECORD"); path && *path)
        vxd_recordStart(x11.title, path, w, h, x11Now());
    showWindow();
}

// Both the old Latin-1 and the UTF-8 property carry the same bytes.
void x11ShowTitle()
{
    const char* t = x11.asked[0] ? x11.asked : x11.title;
    XStoreName(x11.dpy, x11.win, t);
    XChangeProperty(x11.dpy, x11.win, XInternAtom(x11.dpy, "_NET_WM_NAME", False),
                    XInternAtom(x11.dpy, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(t), int(std::strlen(t)));
}

void x11Mark(long long x, long long y, long long w, long long h)
{
    vxd_markRect(x11.rects, x, y, w, h);
}

void x11Paint()
{
    if (!x11.win)
        return;
    x11imagePaint(vx_work.vram, x11.rects, x11Now());
    x11.rects.n = 0;
}

void x11HandleEvents()
{
    // After a wait that timed out the connection is known to have nothing
    // new, so only what Xlib has read already is looked at: a waiting
    // program then makes one system call per tick, the wait itself.
    const bool quiet = x11.quiet;
    x11.quiet = false;
    if (quiet && XEventsQueued(x11.dpy, QueuedAlready) == 0)
        return;
    while (XPending(x11.dpy) > 0) {
        XEvent e;
        XNextEvent(x11.dpy, &e);
        if (XFilterEvent(&e, None))
            continue; // the input method's: part of a character being composed
        handleEvent(e);
    }
}
