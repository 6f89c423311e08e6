// The X11 driver's image on the server: the visual the window is made with,
// the image the pixels travel in (a shared memory segment, or through the
// connection), its enlargement, and the paint that sends what is marked.
//
// It knows nothing of the library: it is given the display, the window and
// the program's image (the colour words, w x h), so that a benchmark can
// drive it as the driver does. It never prints and never ends the program;
// what fails comes back as false, and the caller decides.
//
// Order of use: x11imageChooseVisual, then the window is made with that
// visual, then x11imageOpen; x11imageZoomTo and x11image.layout as the
// window is laid out; x11imagePaint in every pump; x11imageRelease at the end (safe
// at any point, and again).
#pragma once

#include "../common/rects.h"
#include "../common/zoom.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>

#include <cstddef>

// An image the server reads pixels from: in a shared segment when attached,
// else in memory sent through the connection (own when we allocated it).
struct VxdSentImage {
    XImage* img;
    XShmSegmentInfo seg;
    bool mapped;   // seg is attached to this process
    bool attached; // the server has attached seg
    char* own;     // img's data when we allocated it
};

struct VxdX11Image {
    Display* dpy;
    Window win;
    GC gc;
    Visual* vis;  // the window's visual
    int depth;
    int xerror;   // the last protocol error, set by the driver's error handler; 0 if none
    bool direct;  // colour words are the visual's pixels: copy, do not convert
    unsigned long rtab[256], gtab[256], btab[256]; // channel value -> pixel bits, when converting
    int w, h;     // the program's image
    VxdSentImage sent; // image-sized: what a 1:1 paint sends
    bool shm;     // sent lives in the shared segment
    VxdLayout layout;     // where and how large the image shows in the window
    VxdSentImage zoomed;  // the image enlarged zoomedBy times, when the server does not enlarge
    int zoomedBy;
    bool render;          // the server enlarges: RENDER is there and the image is shared, 24-bit
    Pixmap src;           // with render: the image's copy in the server, and pictures of it and the window
    Picture srcPic, winPic;
    int srcZoom;          // the zoom srcPic's transform is set for
};
extern VxdX11Image x11image;

// Picks the visual for a window on screen scr: a 24-bit TrueColor visual
// whose pixels are the colour words, the default one if it is such; failing
// that the default TrueColor visual, or any TrueColor visual, with
// conversion. False when the server has no TrueColor visual at all.
bool x11imageChooseVisual(Display* dpy, int scr);
// The visual's pixel for a colour word.
unsigned long x11imagePixel(int colour);

// Sets up the w x h image for win: shared with the server when shm is
// allowed and the server can read the segment, else sent through the
// connection (from image itself when no conversion is needed, so nothing is
// copied). False, with nothing held, when memory runs out.
bool x11imageOpen(Window win, int w, int h, int* image, bool shm);
// The shared segment when it holds the pixels as the program's image does:
// the program may then draw straight into it. Null otherwise.
int* x11imageLendable();

// Gets ready to show the image zoom times enlarged (above 1), or lets go of
// what enlarging holds (1 or less). The zoom that can be shown: zoom, or 1
// when memory for the enlarged image runs out.
int x11imageZoomTo(int zoom);

// Sends the marked rectangles of image (the program's, w x h) at the zoom
// and place of x11image.layout, and waits until the server has read a shared
// image, so that the program never draws into pixels still being sent.
// A running recording takes the frame first, as shown at nowNs (the
// monotonic clock).
void x11imagePaint(const int* image, const VxdRects& rects, long long nowNs);

// Gives back what the image holds; connected is false once the connection
// broke, and Xlib is then not called.
void x11imageRelease(bool connected);
