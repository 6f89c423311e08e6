// The Linux driver: one X11 window, a 10 ms tick from the monotonic clock and
// an event pump that runs only while the program waits. It provides the
// vxd_* operations of vexa.h and the entry point main around vxMain, and
// meets the driver contract written there: exit status 0 when the program
// returns or its window is closed (1, said on stderr, without a display or
// memory), the window titled by vx_title, ticks from drivers/common/ticks.h.
//
// Xlib, the MIT-SHM extension of libXext, libXrender (to enlarge) and POSIX
// only.
//
// vxd_openWin returns once the window is on screen and painted (or after a
// bounded wait for a window manager that does not map it).
//
// Keys, buttons, the wheel and pointer motion are reported to the library
// (vx_keyPress, vx_keyChar, vx_pointer ...) as they are read, in the pump;
// characters come through the X input method, as UTF-8. A pump that
// delivers a tick returns at once, so that the wait the tick ends returns
// with the events before it; in wait(-1) the pump sleeps until an event.
// While a prompt waits for standard input (vxd_waitStdin) the window is
// pumped too, so that it repaints and can be closed.
//
// Painting sends only the rectangles that were marked or exposed. When the
// server offers MIT-SHM the pixels travel through a shared memory segment
// (an image of the window's drawing area) instead of through the socket; when
// it does not, or attaching the segment fails (a remote display), they go
// through XPutImage. Where the visual's pixels are the colour words
// themselves, nothing is copied on either way: the segment is lent to the
// library as its image (vx_lendImage), so the program draws straight into
// what the server reads, or XPutImage sends from the library's own image.
// Only other visuals (fewer bits, another layout) convert while painting.
//
// When no display can be opened the program says so on stderr, naming the
// display, and ends with exit status 1: unlike a closed window that is a
// failure a script or a user running it from a shell should be able to see.
// A display without any TrueColor visual, or an image wider or taller than
// an X window can be, is refused the same way, and so is memory that runs
// out for the font or the window: "out of memory", exit status 1.
//
// What the user may ask for in the environment or with keys, and nothing a
// program sets (without them the window is exactly as described above):
// VEXA_SCALE=N or auto enlarges the image by a whole number, F11 toggles
// fullscreen, F12 and VEXA_RECORD=FILE.gif record the window to a GIF
// (x11record.h). The keys reach the program as always.
//
// VEXA_NO_SHM=1 in the environment disables MIT-SHM. It is a test and
// diagnostic switch only (the tests use it to cover the XPutImage path on a
// server that offers MIT-SHM), not a setting: a program behaves the same
// either way.
#include "vexa.h"

#include "../common/rects.h"
#include "../common/ticks.h"
#include "../common/utf8.h"
#include "x11record.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// The colour of the drawing area beyond the image, after a resize: the light
// grey of a classic inactive window border.
constexpr int grey = 0xC0C0C0;

// The driver's state. Everything else it reads (image size, image, clock)
// lives in vx_work.
struct VxdX11 {
    std::jmp_buf env;      // where vxd_exit returns to, in main
    const char* argv0;     // names the window
    int status;            // the process's exit status: 0, or 1 without a display or memory
    bool ending;           // the driver itself ends the program (closed, lost, cannot show)
    Display* dpy;          // the connection; null until vxd_openWin
    bool lost;             // the connection broke: Xlib must not be called again
    int xerror;            // the last protocol error reported, 0 if none
    Window win;            // the window; 0 until created, and once destroyed
    Visual* vis;           // the visual of the window
    int depth;
    Colormap cmap;         // our own colormap, when the visual is not the default
    GC gc;
    Atom protocols;        // WM_PROTOCOLS
    Atom deleteWin;        // WM_DELETE_WINDOW
    bool direct;           // colour words are the visual's pixels: copy, do not convert
    unsigned long rtab[256], gtab[256], btab[256]; // channel value -> pixel bits, when converting
    XImage* img;           // the image the pixels travel in, image-sized
    bool shm;              // img lives in the shared segment
    XShmSegmentInfo seg;
    bool segMapped;        // seg is attached to this process
    char* own;             // img's data when we allocated it (converted, not shared)
    VxdRects rects;        // waiting to be painted
    bool quiet;            // the last wait timed out: nothing arrived meanwhile
    int winW, winH;        // the window's drawing area, as last configured
    int scale;             // the zoom VEXA_SCALE asked for; 0 when it did not: 1:1 as always
    bool fullscreen;       // F11 made the window cover the screen
    bool f11Held;          // so that a held F11 toggles once
    bool f12Held;          // the same for F12, which starts and stops recording
    int savedX, savedY, savedW, savedH; // the window before fullscreen, when no manager keeps it
    int zoom;              // the image's zoom on screen; 0 while laid out 1:1 at the top-left
    int offX, offY;        // where the zoomed image's top-left pixel sits in the window
    bool dragInside;       // the buttons held went down over the zoomed image
    XImage* zimg;          // the image enlarged zimgZoom times, for a zoom above 1
    int zimgZoom;
    XShmSegmentInfo zseg;  // zimg's segment, when the image travels through one
    bool zsegMapped, zsegAttached;
    char* zown;            // zimg's data when it is not shared
    bool render;           // the server enlarges: RENDER is there and the image is shared, 24-bit
    Pixmap src;            // with render: the image's copy in the server, and pictures of it and the window
    Picture srcPic, winPic;
    int srcZoom;           // the zoom srcPic's transform is set for
    XIM im;                // the input method, or null: characters then come from Xlib's lookup
    XIC ic;                // its input context for the window
    timespec t0;           // when the window opened: the tick schedule's start
    VxdTicks ticks;
    char title[32];        // the program's name: its messages, recordings and first title
    char asked[32];        // the title the program asked for (setTitle); "": the name
};
VxdX11 dx;

// Titles the window (both the old Latin-1 and the UTF-8 property carry the
// same bytes): with the program's title, or its name.
void showTitle()
{
    const char* t = dx.asked[0] ? dx.asked : dx.title;
    XStoreName(dx.dpy, dx.win, t);
    XChangeProperty(dx.dpy, dx.win, XInternAtom(dx.dpy, "_NET_WM_NAME", False),
                    XInternAtom(dx.dpy, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(t), int(std::strlen(t)));
}

// ---------------------------------------------------------------------------
// Errors.

// Protocol errors (a request the server refused) are recorded, not fatal:
// Xlib's default handler would end the process with status 1. The only one
// the driver looks at is a failed shared-memory attach.
int onXError(Display*, XErrorEvent* e)
{
    dx.xerror = e->error_code;
    return 0;
}

// A broken connection (the server went away): Xlib would end the process
// when this returns, so it never returns. Xlib's state for this display is
// unusable from here on; the exit path leaves it alone.
int onIoError(Display*)
{
    dx.lost = true;
    dx.ending = true;
    vxd_exit();
}

// ---------------------------------------------------------------------------
// Release.

void dropImage()
{
    if (dx.img) {
        dx.img->data = nullptr; // not Xlib's: the segment, vram or dx.own
        XDestroyImage(dx.img);  // frees the structure only, no protocol
        dx.img = nullptr;
    }
}

// Detaches the segment on this side. It is marked for removal first, in
// case setting it up broke off before that (the connection lost), so that
// it disappears with the server's detach, or is gone at once.
void dropSegment()
{
    if (dx.segMapped) {
        dx.segMapped = false;
        shmctl(dx.seg.shmid, IPC_RMID, nullptr);
        shmdt(dx.seg.shmaddr);
    }
}

// Lets go of the enlarged image, if any.
void dropZoomed()
{
    if (dx.zsegAttached) {
        dx.zsegAttached = false;
        if (dx.dpy && !dx.lost)
            XShmDetach(dx.dpy, &dx.zseg);
    }
    if (dx.zsegMapped) {
        dx.zsegMapped = false;
        shmctl(dx.zseg.shmid, IPC_RMID, nullptr);
        shmdt(dx.zseg.shmaddr);
    }
    if (dx.zimg) {
        dx.zimg->data = nullptr;
        XDestroyImage(dx.zimg);
        dx.zimg = nullptr;
    }
    std::free(dx.zown);
    dx.zown = nullptr;
    dx.zimgZoom = 0;
}

// Lets go of the server's copy of the image and its pictures.
void dropRender()
{
    if (dx.dpy && !dx.lost) {
        if (dx.srcPic)
            XRenderFreePicture(dx.dpy, dx.srcPic);
        if (dx.winPic)
            XRenderFreePicture(dx.dpy, dx.winPic);
        if (dx.src)
            XFreePixmap(dx.dpy, dx.src);
    }
    dx.srcPic = dx.winPic = 0;
    dx.src = 0;
    dx.srcZoom = 0;
}

// Gives back everything the driver holds on the X side. Safe to call again,
// and also from within itself (a lost connection while closing). Called
// after vx_exit: the segment may be the library's image.
void releaseX()
{
    dropRender();
    dropZoomed();
    dropImage();
    std::free(dx.own);
    dx.own = nullptr;
    if (dx.shm) {
        dx.shm = false;
        if (dx.dpy && !dx.lost)
            XShmDetach(dx.dpy, &dx.seg);
    }
    dropSegment();
    // A lost connection noticed in here comes back in with dx.lost set, and
    // then skips this: dx.dpy is cleared only once the display is closed.
    if (dx.dpy && !dx.lost) {
        if (dx.ic)
            XDestroyIC(dx.ic);
        dx.ic = nullptr;
        if (dx.im)
            XCloseIM(dx.im);
        dx.im = nullptr;
        if (dx.gc)
            XFreeGC(dx.dpy, dx.gc);
        dx.gc = nullptr;
        if (dx.win)
            XDestroyWindow(dx.dpy, dx.win);
        dx.win = 0;
        if (dx.cmap)
            XFreeColormap(dx.dpy, dx.cmap);
        dx.cmap = 0;
        XCloseDisplay(dx.dpy);
        dx.dpy = nullptr;
    }
    // After a lost connection the Display and what Xlib allocated for it
    // stay as they are: they cannot be released safely, and the process
    // ends right after.
    dx.rects.n = 0;
}

// ---------------------------------------------------------------------------
// Pixels.

bool nativeLsb()
{
    const unsigned one = 1;
    unsigned char b;
    std::memcpy(&b, &one, 1);
    return b == 1;
}

// The bits of the pixel for an 8-bit channel value under mask: the value
// truncated (or widened) to the mask's width, then moved into place.
unsigned long channelBits(unsigned v, unsigned long mask)
{
    int shift = 0, width = 0;
    while (mask && !(mask >> shift & 1))
        ++shift;
    while (shift + width < int(8 * sizeof mask) && (mask >> (shift + width) & 1))
        ++width;
    const unsigned long bits = width >= 8 ? (unsigned long)v << (width - 8) : v >> (8 - width);
    return bits << shift;
}

unsigned long toPixel(int c)
{
    return dx.rtab[c >> 16 & 0xFF] | dx.gtab[c >> 8 & 0xFF] | dx.btab[c & 0xFF];
}

// The bytes of an image of lines of bytesPerLine, h of them; 0 when the
// count does not fit a size_t (a 32-bit build), which no allocation then gets.
std::size_t imageBytes(long long bytesPerLine, long long h)
{
    const unsigned long long n = (unsigned long long)bytesPerLine * (unsigned long long)h;
    return bytesPerLine <= 0 || h <= 0 || n > std::size_t(-1) ? 0 : std::size_t(n);
}

// Picks the window's visual: a 24-bit TrueColor visual whose pixels are the
// colour words, the default one if it is such; failing that the default
// TrueColor visual, or any TrueColor visual, with conversion. False when
// the server has no TrueColor visual at all.
bool chooseVisual(int scr)
{
    auto standard = [](const Visual* v, int depth) {
        return v->c_class == TrueColor && depth == 24 && v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 &&
               v->blue_mask == 0xFF;
    };
    Visual* def = DefaultVisual(dx.dpy, scr);
    const int defDepth = DefaultDepth(dx.dpy, scr);
    dx.vis = nullptr;
    if (standard(def, defDepth)) {
        dx.vis = def;
        dx.depth = defDepth;
        return true;
    }
    XVisualInfo tmpl{};
    tmpl.screen = scr;
    tmpl.c_class = TrueColor;
    int n = 0;
    XVisualInfo* list = XGetVisualInfo(dx.dpy, VisualScreenMask | VisualClassMask, &tmpl, &n);
    for (int i = 0; i < n && !dx.vis; ++i)
        if (standard(list[i].visual, list[i].depth)) {
            dx.vis = list[i].visual;
            dx.depth = list[i].depth;
        }
    if (!dx.vis && def->c_class == TrueColor) {
        dx.vis = def;
        dx.depth = defDepth;
    }
    for (int i = 0; i < n && !dx.vis; ++i) {
        dx.vis = list[i].visual;
        dx.depth = list[i].depth;
    }
    if (list)
        XFree(list);
    return dx.vis != nullptr;
}

// True when the image's pixels are the colour words byte for byte, row
// after row with no padding: the layout of vram. (At depth 24 the server
// ignores the top byte, which vram keeps unmasked.)
bool isDirect(const XImage* img)
{
    return dx.vis->red_mask == 0xFF0000 && dx.vis->green_mask == 0xFF00 && dx.vis->blue_mask == 0xFF &&
           img->bits_per_pixel == 32 && (img->byte_order == LSBFirst) == nativeLsb() &&
           img->bytes_per_line == 4 * img->width;
}

// Sets up the shared image. False, with nothing left allocated, when the
// server cannot use it: the caller then sends pixels over the connection.
bool setupShm(int w, int h)
{
    // Kept in dx from the start, so that releaseX finds whatever is set up
    // when the connection breaks in the middle.
    XImage* img = dx.img = XShmCreateImage(dx.dpy, dx.vis, unsigned(dx.depth), ZPixmap, nullptr, &dx.seg,
                                           unsigned(w), unsigned(h));
    if (!img)
        return false;
    const std::size_t bytes = imageBytes(img->bytes_per_line, h);
    dx.seg.shmid = bytes ? shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600) : -1;
    if (dx.seg.shmid < 0) {
        dropImage();
        return false;
    }
    dx.seg.shmaddr = img->data = static_cast<char*>(shmat(dx.seg.shmid, nullptr, 0));
    if (dx.seg.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(dx.seg.shmid, IPC_RMID, nullptr);
        dropImage();
        return false;
    }
    dx.seg.readOnly = False;
    dx.segMapped = true;
    dx.xerror = 0;
    const bool attached = XShmAttach(dx.dpy, &dx.seg);
    XSync(dx.dpy, False);
    // Both sides are attached (or the server failed to): marked for removal
    // now, the segment disappears with the last detach, whichever way the
    // process ends, even when it is killed.
    shmctl(dx.seg.shmid, IPC_RMID, nullptr);
    bool ok = attached && dx.xerror == 0;
    if (ok) {
        // The server may have attached some other segment with our number
        // (a display on another machine): check that it reads ours, through
        // a one-pixel pixmap.
        const unsigned long probe = 0x5A5A5A5Aul & ((dx.depth >= 32) ? 0xFFFFFFFFul : ((1ul << dx.depth) - 1));
        XPutPixel(img, 0, 0, probe);
        const Pixmap pm = XCreatePixmap(dx.dpy, dx.win, 1, 1, unsigned(dx.depth));
        XShmPutImage(dx.dpy, pm, dx.gc, img, 0, 0, 0, 0, 1, 1, False);
        XImage* back = XGetImage(dx.dpy, pm, 0, 0, 1, 1, AllPlanes, ZPixmap);
        ok = back && XGetPixel(back, 0, 0) == probe && dx.xerror == 0;
        if (back)
            XDestroyImage(back);
        XFreePixmap(dx.dpy, pm);
        if (!ok)
            XShmDetach(dx.dpy, &dx.seg);
        XSync(dx.dpy, False);
    }
    if (!ok) {
        dropSegment();
        dropImage();
        return false;
    }
    dx.shm = true;
    dx.direct = isDirect(img);
    // From here on the segment is the library's image, and the driver frees
    // it after vx_exit (releaseX).
    if (dx.direct)
        vx_lendImage(reinterpret_cast<int*>(dx.seg.shmaddr));
    return true;
}

// Sets up the image that XPutImage sends. When no conversion is needed it
// is the library's image itself, so nothing is copied.
bool setupPlain(int w, int h)
{
    XImage* img = XCreateImage(dx.dpy, dx.vis, unsigned(dx.depth), ZPixmap, 0, nullptr, unsigned(w), unsigned(h),
                               32, 0);
    if (!img)
        return false;
    // Our own byte order: Xlib reorders for the server when they differ.
    img->byte_order = nativeLsb() ? LSBFirst : MSBFirst;
    dx.direct = isDirect(img);
    if (dx.direct) {
        img->data = reinterpret_cast<char*>(vx_work.vram);
    } else {
        const std::size_t bytes = imageBytes(img->bytes_per_line, h);
        dx.own = bytes ? static_cast<char*>(std::malloc(bytes)) : nullptr;
        if (!dx.own) {
            XDestroyImage(img);
            return false;
        }
        img->data = dx.own;
    }
    dx.img = img;
    return true;
}

// Brings the rectangle of the image into dx.img, converting: only for
// visuals whose pixels are not the colour words.
void convertRect(const VxdRect& r)
{
    const int* src = vx_work.vram;
    const int xs = vx_work.xsiz;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            XPutPixel(dx.img, x, y, toPixel(src[std::size_t(y) * std::size_t(xs) + std::size_t(x)]));
}

// Adds a rectangle, in any coordinates, to those waiting for the next paint.
void mark(long long x, long long y, long long w, long long h)
{
    vxd_markRect(dx.rects, x, y, w, h);
}

// ---------------------------------------------------------------------------
// Zoom: each pixel a square of zoom x zoom, nearest neighbour. Where the
// image travels through shared memory in the colour words' own layout (the
// usual local server) and the server offers RENDER, the server enlarges it:
// the marked rectangles go 1:1 into a pixmap, which is composited onto the
// window through a scaling transform with the nearest filter. Enlarging here
// instead would write the whole enlarged frame and then have the server copy
// it again, about twice the cost of sending an enlarged frame at all. Every
// other way (no RENDER, XPutImage, visuals that convert) enlarges here, into
// a second image the size of the enlarged one, sent as any image is: a row
// widened, then copied zoom - 1 times.

// Sets up the server's copy of the image and the pictures that enlarge it;
// false, with nothing held, when the server cannot.
bool setupRender()
{
    int event = 0, error = 0;
    if (!dx.shm || !dx.direct || dx.depth != 24 || !XRenderQueryExtension(dx.dpy, &event, &error))
        return false;
    XRenderPictFormat* fmt = XRenderFindVisualFormat(dx.dpy, dx.vis);
    if (!fmt)
        return false;
    dx.xerror = 0;
    dx.src = XCreatePixmap(dx.dpy, dx.win, unsigned(vx_work.xsiz), unsigned(vx_work.ysiz), unsigned(dx.depth));
    dx.srcPic = XRenderCreatePicture(dx.dpy, dx.src, fmt, 0, nullptr);
    dx.winPic = XRenderCreatePicture(dx.dpy, dx.win, fmt, 0, nullptr);
    XRenderSetPictureFilter(dx.dpy, dx.srcPic, FilterNearest, nullptr, 0);
    XSync(dx.dpy, False);
    if (dx.xerror != 0) {
        dropRender();
        return false;
    }
    return true;
}

// Points the server's picture of the image at zoom: a window pixel (x, y)
// shows the image pixel (x / zoom, y / zoom), sampled at its centre.
void renderZoom(int zoom)
{
    if (dx.srcZoom == zoom)
        return;
    XTransform t{};
    t.matrix[0][0] = t.matrix[1][1] = XDoubleToFixed(1.0 / zoom);
    t.matrix[2][2] = XDoubleToFixed(1.0);
    XRenderSetPictureTransform(dx.dpy, dx.srcPic, &t);
    dx.srcZoom = zoom;
}

// Makes zimg the image enlarged zoom times; false, with none, when memory or
// the server's segments run out. Only the image's rectangles that are
// painted are enlarged into it.
bool setupZoomed(int zoom)
{
    dropZoomed();
    const unsigned w = unsigned(vx_work.xsiz * zoom), h = unsigned(vx_work.ysiz * zoom);
    if (dx.shm) {
        XImage* img = dx.zimg = XShmCreateImage(dx.dpy, dx.vis, unsigned(dx.depth), ZPixmap, nullptr, &dx.zseg, w, h);
        if (!img)
            return false;
        const std::size_t bytes = imageBytes(img->bytes_per_line, h);
        dx.zseg.shmid = bytes ? shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600) : -1;
        if (dx.zseg.shmid < 0) {
            dropZoomed();
            return false;
        }
        dx.zseg.shmaddr = img->data = static_cast<char*>(shmat(dx.zseg.shmid, nullptr, 0));
        if (dx.zseg.shmaddr == reinterpret_cast<char*>(-1)) {
            shmctl(dx.zseg.shmid, IPC_RMID, nullptr);
            img->data = nullptr;
            dropZoomed();
            return false;
        }
        dx.zsegMapped = true;
        dx.zseg.readOnly = False;
        dx.xerror = 0;
        const bool attached = XShmAttach(dx.dpy, &dx.zseg);
        XSync(dx.dpy, False);
        shmctl(dx.zseg.shmid, IPC_RMID, nullptr); // gone with the last detach, however the process ends
        dx.zsegAttached = attached && dx.xerror == 0;
        if (!dx.zsegAttached) {
            dropZoomed();
            return false;
        }
    } else {
        XImage* img = dx.zimg = XCreateImage(dx.dpy, dx.vis, unsigned(dx.depth), ZPixmap, 0, nullptr, w, h, 32, 0);
        if (!img)
            return false;
        img->byte_order = nativeLsb() ? LSBFirst : MSBFirst;
        const std::size_t bytes = imageBytes(img->bytes_per_line, h);
        dx.zown = bytes ? static_cast<char*>(std::malloc(bytes)) : nullptr;
        if (!dx.zown) {
            dropZoomed();
            return false;
        }
        img->data = dx.zown;
    }
    dx.zimgZoom = zoom;
    return true;
}

// Widens pixels x0 .. x1 - 1 of a row Z times each, into out.
template <int Z>
void widenRow(std::uint32_t* out, const int* src, int x0, int x1)
{
    for (int x = x0; x < x1; ++x, out += Z)
        for (int k = 0; k < Z; ++k)
            out[k] = std::uint32_t(src[x]);
}

// Enlarges the rectangle of the image into zimg.
void zoomRect(const VxdRect& r)
{
    const int z = dx.zimgZoom, xs = vx_work.xsiz;
    XImage* img = dx.zimg;
    const std::size_t line = std::size_t(img->bytes_per_line);
    for (int y = r.y0; y < r.y1; ++y) {
        const int* src = vx_work.vram + std::size_t(y) * std::size_t(xs);
        char* first = img->data + std::size_t(y) * std::size_t(z) * line;
        if (dx.direct && img->bits_per_pixel == 32) {
            std::uint32_t* out = reinterpret_cast<std::uint32_t*>(first) + std::size_t(r.x0) * std::size_t(z);
            switch (z) { // the common zooms unrolled: the copies are most of an enlarged frame's cost
            case 2: widenRow<2>(out, src, r.x0, r.x1); break;
            case 3: widenRow<3>(out, src, r.x0, r.x1); break;
            case 4: widenRow<4>(out, src, r.x0, r.x1); break;
            default:
                for (int x = r.x0; x < r.x1; ++x)
                    for (int k = 0; k < z; ++k)
                        *out++ = std::uint32_t(src[x]);
            }
        } else {
            for (int x = r.x0; x < r.x1; ++x) {
                const unsigned long p = toPixel(src[x]);
                for (int k = 0; k < z; ++k)
                    XPutPixel(img, x * z + k, y * z, p);
            }
        }
        // The other rows of the squares are the first one's bytes.
        const std::size_t from = std::size_t(r.x0) * std::size_t(z) * std::size_t(img->bits_per_pixel) / 8;
        const std::size_t bytes =
            (std::size_t(r.x1) * std::size_t(z) * std::size_t(img->bits_per_pixel) + 7) / 8 - from;
        for (int k = 1; k < z; ++k)
            std::memcpy(first + std::size_t(k) * line + from, first + from, bytes);
    }
}

// The zoom of the image in a window of the present size: the largest whole
// number at which the image fits, at least 1, and never one whose enlarged
// side would be beyond the protocol's 16 bits.
int fittingZoom()
{
    int z = std::min(dx.winW / vx_work.xsiz, dx.winH / vx_work.ysiz);
    z = std::min({z, 32767 / vx_work.xsiz, 32767 / vx_work.ysiz});
    return z < 1 ? 1 : z;
}

// Lays the image out in the window. 1:1 at the top-left as always, unless a
// zoom was asked for or the window is fullscreen: then at the largest whole
// zoom that fits, centred, grey around it (black in fullscreen). A change of
// layout clears the window and repaints the whole image.
void layout()
{
    int z = 0, ox = 0, oy = 0;
    if (dx.scale > 0 || dx.fullscreen) {
        z = fittingZoom();
        if (z > 1 && !dx.render)
            dx.render = setupRender();
        if (z > 1 && dx.render)
            renderZoom(z);
        else if (z > 1 && z != dx.zimgZoom && !setupZoomed(z))
            z = 1; // no memory for the enlarged image: 1:1, centred, rather than nothing
        ox = std::max(0, (dx.winW - vx_work.xsiz * z) / 2);
        oy = std::max(0, (dx.winH - vx_work.ysiz * z) / 2);
    }
    if (z <= 1 && dx.zimg)
        dropZoomed();
    if (z == dx.zoom && ox == dx.offX && oy == dx.offY)
        return;
    dx.zoom = z;
    dx.offX = ox;
    dx.offY = oy;
    XSetWindowBackground(dx.dpy, dx.win, toPixel(dx.fullscreen ? 0 : grey));
    XClearWindow(dx.dpy, dx.win);
    mark(0, 0, vx_work.xsiz, vx_work.ysiz);
}

// x / z rounded down, for positions left of or above the image too.
int floorDiv(int x, int z)
{
    return x >= 0 ? x / z : -((-x + z - 1) / z);
}

// Marks what a repaint request for the window's rectangle shows of the image.
void exposed(int x, int y, int w, int h)
{
    if (dx.zoom == 0) {
        mark(x, y, w, h);
        return;
    }
    const int x0 = floorDiv(x - dx.offX, dx.zoom), y0 = floorDiv(y - dx.offY, dx.zoom);
    const int x1 = floorDiv(x + w - 1 - dx.offX, dx.zoom), y1 = floorDiv(y + h - 1 - dx.offY, dx.zoom);
    mark(x0, y0, (long long)x1 - x0 + 1, (long long)y1 - y0 + 1);
}

// The monotonic clock in ns, for the recorder.
long long monoNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1'000'000'000 + t.tv_nsec;
}

// Sends the waiting rectangles from the image, and only them.
void paint()
{
    if (!dx.win || !dx.img || dx.rects.n == 0)
        return;
    if (vxd_recording())
        vxd_recordFrame(vx_work.vram, monoNs()); // the image 1:1, as this paint shows it
    for (int i = 0; i < dx.rects.n; ++i) {
        const VxdRect& r = dx.rects.r[i];
        if (dx.zoom > 1 && dx.render) {
            const int z = dx.zoom;
            const unsigned w = unsigned(r.x1 - r.x0), h = unsigned(r.y1 - r.y0);
            XShmPutImage(dx.dpy, dx.src, dx.gc, dx.img, r.x0, r.y0, r.x0, r.y0, w, h, False);
            XRenderComposite(dx.dpy, PictOpSrc, dx.srcPic, 0, dx.winPic, r.x0 * z, r.y0 * z, 0, 0,
                             dx.offX + r.x0 * z, dx.offY + r.y0 * z, w * unsigned(z), h * unsigned(z));
            continue;
        }
        if (dx.zoom > 1) {
            zoomRect(r);
            const int z = dx.zoom;
            const unsigned w = unsigned((r.x1 - r.x0) * z), h = unsigned((r.y1 - r.y0) * z);
            if (dx.shm)
                XShmPutImage(dx.dpy, dx.win, dx.gc, dx.zimg, r.x0 * z, r.y0 * z, dx.offX + r.x0 * z,
                             dx.offY + r.y0 * z, w, h, False);
            else
                XPutImage(dx.dpy, dx.win, dx.gc, dx.zimg, r.x0 * z, r.y0 * z, dx.offX + r.x0 * z,
                          dx.offY + r.y0 * z, w, h);
            continue;
        }
        if (!dx.direct)
            convertRect(r); // else img->data is vram
        // Inside the image, whose sides fit the protocol's 16 bits.
        const unsigned w = unsigned(r.x1 - r.x0), h = unsigned(r.y1 - r.y0);
        if (dx.shm)
            XShmPutImage(dx.dpy, dx.win, dx.gc, dx.img, r.x0, r.y0, dx.offX + r.x0, dx.offY + r.y0, w, h, False);
        else
            XPutImage(dx.dpy, dx.win, dx.gc, dx.img, r.x0, r.y0, dx.offX + r.x0, dx.offY + r.y0, w, h);
    }
    dx.rects.n = 0;
    // The server reads a shared image while it handles the request. Once the
    // pump returns the program draws into the segment again (or the next
    // paint converts into it), so wait until the server has read it: the
    // window never shows a frame half drawn. XPutImage's pixels have left
    // with the request.
    if (dx.shm)
        XSync(dx.dpy, False);
    else
        XFlush(dx.dpy);
}

// ---------------------------------------------------------------------------
// Time.

long long sinceStart()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)(t.tv_sec - dx.t0.tv_sec) * 1'000'000'000 + (t.tv_nsec - dx.t0.tv_nsec);
}

// Waits until the server sends something or, unless forever, the next tick
// falls due (to the nanosecond: a wait rounded up to whole milliseconds
// would deliver each tick up to a millisecond late).
void waitForEvent(bool forever)
{
    // Nothing is left to send: handleEvents and paint have flushed.
    if (XEventsQueued(dx.dpy, QueuedAlready) > 0)
        return; // read already (while painting): handle it at once
    pollfd p{ConnectionNumber(dx.dpy), POLLIN, 0};
    if (forever) {
        poll(&p, 1, -1);
        return;
    }
    const long long left = vxd_untilTick(dx.ticks, sinceStart());
    const timespec t{time_t(left / 1'000'000'000), long(left % 1'000'000'000)};
    dx.quiet = ppoll(&p, 1, &t, nullptr) == 0;
}

// Whether the C library holds unread bytes of standard input already, which
// the descriptor will not signal again. Only glibc's FILE can be asked; on
// others the answer is yes, and the read goes ahead at once as it always did.
bool stdinBuffered()
{
#ifdef __GLIBC__
    return stdin->_IO_read_ptr < stdin->_IO_read_end;
#else
    return true;
#endif
}

// ---------------------------------------------------------------------------
// Keys and the mouse.

// The vexa code of a key that types no character (or types a control code),
// or 0.
int specialKey(KeySym k)
{
    switch (k) {
    case XK_Return: case XK_KP_Enter: return 13;
    case XK_BackSpace: return 8;
    case XK_Tab: case XK_ISO_Left_Tab: return 9;
    case XK_Escape: return 27;
    case XK_Up: case XK_KP_Up: return vx_keyUp;
    case XK_Down: case XK_KP_Down: return vx_keyDown;
    case XK_Left: case XK_KP_Left: return vx_keyLeft;
    case XK_Right: case XK_KP_Right: return vx_keyRight;
    case XK_Home: case XK_KP_Home: return vx_keyHome;
    case XK_End: case XK_KP_End: return vx_keyEnd;
    case XK_Prior: case XK_KP_Prior: return vx_keyPgUp;
    case XK_Next: case XK_KP_Next: return vx_keyPgDn;
    case XK_Insert: case XK_KP_Insert: return vx_keyIns;
    case XK_Delete: case XK_KP_Delete: return vx_keyDel;
    case XK_Shift_L: case XK_Shift_R: return vx_keyShift;
    case XK_Control_L: case XK_Control_R: return vx_keyCtrl;
    case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: return vx_keyAlt;
    default: break;
    }
    if (k >= XK_F1 && k <= XK_F12)
        return vx_keyF1 + int(k - XK_F1);
    return 0;
}

// The ASCII character a keysym stands for, or 0: the printable Latin-1
// keysyms are their characters, and the keypad's digits and signs theirs.
int asciiOf(KeySym k)
{
    if (k >= 0x20 && k <= 0x7E)
        return int(k);
    if (k >= XK_KP_0 && k <= XK_KP_9)
        return int('0' + (k - XK_KP_0));
    switch (k) {
    case XK_KP_Space: return ' ';
    case XK_KP_Multiply: return '*';
    case XK_KP_Add: return '+';
    case XK_KP_Subtract: return '-';
    case XK_KP_Decimal: return '.';
    case XK_KP_Divide: return '/';
    case XK_KP_Equal: return '=';
    default: return 0;
    }
}

// The keysym of the key in the keyboard group in use (the layout the user
// types with), at its first level: the key without Shift.
KeySym baseKeysym(const XKeyEvent& e)
{
    KeySym k = XkbKeycodeToKeysym(dx.dpy, KeyCode(e.keycode), XkbGroupForCoreState(e.state), 0);
    if (k == NoSymbol)
        k = XkbKeycodeToKeysym(dx.dpy, KeyCode(e.keycode), 0, 0);
    return k;
}

// The keysym of the key with the modifiers as they are (Shift, NumLock ...).
KeySym stateKeysym(XKeyEvent& e)
{
    char buf[8];
    KeySym sym = NoSymbol;
    XLookupString(&e, buf, sizeof buf, &sym, nullptr);
    return sym;
}

// The key as keyDown names it: its special code, or the character it types
// without Shift (a letter's lower case), or 0 for keys vexa does not name. A
// keypad key is named by what it does now: with NumLock on, keypad 7 is the
// digit 7, not Home. sym is the key's keysym with the modifiers applied.
int heldKey(const XKeyEvent& e, KeySym sym)
{
    const KeySym k = IsKeypadKey(sym) ? sym : baseKeysym(e);
    if (int s = specialKey(k))
        return s;
    return asciiOf(k);
}

// Xlib's Alt modifier, as keyboards map it.
constexpr unsigned altMask = Mod1Mask;

// Writes character u as UTF-8 (at most 4 bytes); the number of bytes.
int encodeUtf8(int u, char* out)
{
    if (u < 0x80) {
        out[0] = char(u);
        return 1;
    }
    if (u < 0x800) {
        out[0] = char(0xC0 | u >> 6);
        out[1] = char(0x80 | (u & 0x3F));
        return 2;
    }
    if (u < 0x10000) {
        out[0] = char(0xE0 | u >> 12);
        out[1] = char(0x80 | (u >> 6 & 0x3F));
        out[2] = char(0x80 | (u & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | u >> 18);
    out[1] = char(0x80 | (u >> 12 & 0x3F));
    out[2] = char(0x80 | (u >> 6 & 0x3F));
    out[3] = char(0x80 | (u & 0x3F));
    return 4;
}

// The characters a key press types, as UTF-8 in buf (their number of bytes),
// and the press's keysym with the modifiers applied. Through the input
// context when there is one: the input method composes and converts every
// keysym the server knows, old-style ones included; without one, Xlib's own
// lookup gives Latin-1, which is UTF-8 below 0x80 and converted above.
int typedText(XKeyEvent& e, char* buf, int size, KeySym& sym)
{
    sym = NoSymbol;
    if (dx.ic) {
        Status st = 0;
        const int n = Xutf8LookupString(dx.ic, &e, buf, size, &sym, &st);
        if (st == XBufferOverflow)
            return 0; // a composed text longer than any key types
        if (st != XLookupChars && st != XLookupBoth)
            return 0;
        return n;
    }
    char latin[16];
    const int n = XLookupString(&e, latin, sizeof latin, &sym, nullptr);
    if (n == 0 && sym >= 0x01000020 && sym <= 0x0110FFFF) // a Unicode keysym carries its character
        return encodeUtf8(int(sym - 0x01000000), buf);
    int out = 0;
    for (int i = 0; i < n && out + 2 <= size; ++i)
        out += encodeUtf8(static_cast<unsigned char>(latin[i]), buf + out);
    return out;
}

// One rule for Ctrl and Alt, as the header gives it: Ctrl with a letter
// types its control character, any other Ctrl or Alt combination types
// nothing; the key is reported held all the same.
void keyPress(XKeyEvent& e)
{
    char buf[64];
    KeySym sym = NoSymbol;
    const int n = typedText(e, buf, sizeof buf, sym);
    if (sym == NoSymbol)
        sym = stateKeysym(e);
    const int key = heldKey(e, sym);
    if (key)
        vx_keyPress(key); // queues the codes above 255 itself
    if (e.state & altMask)
        return;
    if (e.state & ControlMask) {
        const KeySym base = baseKeysym(e);
        if (base >= XK_a && base <= XK_z)
            vx_keyChar(int(base - XK_a) + 1);
        return;
    }
    const int s = specialKey(sym);
    if (s > 0 && s < 256) {
        vx_keyChar(s);
        return;
    }
    if (s != 0)
        return; // a key above 255 types nothing
    for (std::size_t i = 0; i < std::size_t(n);) {
        const int u = vxd_utf8(buf, std::size_t(n), i);
        if (u >= 0x20 && u != 0x7F)
            vx_keyChar(u);
    }
}

void keyRelease(XKeyEvent& e)
{
    if (int key = heldKey(e, stateKeysym(e)))
        vx_keyRelease(key);
}

// Whether a release is the first half of an auto-repeat: the server then
// sends the next press of the same key at the same time. Only needed when
// the server cannot be asked to leave such releases out.
bool isRepeat(const XKeyEvent& e)
{
    if (XEventsQueued(dx.dpy, QueuedAfterReading) == 0)
        return false;
    XEvent next;
    XPeekEvent(dx.dpy, &next);
    return next.type == KeyPress && next.xkey.keycode == e.keycode && next.xkey.time == e.time;
}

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
// reported in image pixels. Laid out 1:1 that is the same place. Zoomed, a
// position over the border around the image reads as outside (-1), except
// during a drag that began over the image, which goes on beyond it as a
// drag beyond the window does.
void pointerAt(int x, int y, int buttons)
{
    if (dx.zoom == 0) {
        vx_pointer(x, y, buttons);
        return;
    }
    const int ix = floorDiv(x - dx.offX, dx.zoom), iy = floorDiv(y - dx.offY, dx.zoom);
    const bool over = ix >= 0 && iy >= 0 && ix < vx_work.xsiz && iy < vx_work.ysiz;
    if (buttons == 0)
        dx.dragInside = false;
    else if (over && !dx.dragInside)
        dx.dragInside = true;
    if (over || (buttons != 0 && dx.dragInside))
        vx_pointer(ix, iy, buttons);
    else
        vx_pointer(-1, -1, buttons);
}

// Asks the server where the pointer is: a window that appears or moves
// under a pointer at rest gets no motion, but the program should know.
// Reported only when it is over the window (its leaving comes as an event).
void queryPointer()
{
    Window root = 0, child = 0;
    int rx = 0, ry = 0, x = 0, y = 0;
    unsigned mask = 0;
    if (XQueryPointer(dx.dpy, dx.win, &root, &child, &rx, &ry, &x, &y, &mask) && x >= 0 && y >= 0 &&
        x < dx.winW && y < dx.winH)
        pointerAt(x, y, buttonsOf(mask));
}

// ---------------------------------------------------------------------------
// Events.

// Whether a window manager runs that offers the fullscreen state.
bool managerFullscreen()
{
    const Window root = DefaultRootWindow(dx.dpy);
    const Atom check = XInternAtom(dx.dpy, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom supported = XInternAtom(dx.dpy, "_NET_SUPPORTED", False);
    const Atom full = XInternAtom(dx.dpy, "_NET_WM_STATE_FULLSCREEN", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    bool wm = XGetWindowProperty(dx.dpy, root, check, 0, 1, False, XA_WINDOW, &type, &format, &n, &after, &data) ==
                  Success && n == 1;
    if (data)
        XFree(data);
    if (!wm)
        return false;
    data = nullptr;
    bool offered = false;
    if (XGetWindowProperty(dx.dpy, root, supported, 0, 4096, False, XA_ATOM, &type, &format, &n, &after, &data) ==
            Success && format == 32)
        for (unsigned long i = 0; i < n && !offered; ++i)
            offered = reinterpret_cast<const Atom*>(data)[i] == full;
    if (data)
        XFree(data);
    return offered;
}

// F11: fullscreen in or out. Through the window manager's fullscreen state
// where one offers it (it restores the window itself); without one the
// window is moved over the whole screen and back to where it was.
void toggleFullscreen()
{
    dx.fullscreen = !dx.fullscreen;
    if (managerFullscreen()) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = dx.win;
        ev.xclient.message_type = XInternAtom(dx.dpy, "_NET_WM_STATE", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = dx.fullscreen ? 1 : 0; // add, remove
        ev.xclient.data.l[1] = long(XInternAtom(dx.dpy, "_NET_WM_STATE_FULLSCREEN", False));
        ev.xclient.data.l[3] = 1; // asked for by the application
        XSendEvent(dx.dpy, DefaultRootWindow(dx.dpy), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &ev);
    } else if (dx.fullscreen) {
        Window root = 0, child = 0;
        int x = 0, y = 0;
        unsigned w = 0, h = 0, border = 0, depth = 0;
        XGetGeometry(dx.dpy, dx.win, &root, &x, &y, &w, &h, &border, &depth);
        XTranslateCoordinates(dx.dpy, dx.win, root, 0, 0, &dx.savedX, &dx.savedY, &child);
        dx.savedW = int(w);
        dx.savedH = int(h);
        const int scr = DefaultScreen(dx.dpy);
        XMoveResizeWindow(dx.dpy, dx.win, 0, 0, unsigned(DisplayWidth(dx.dpy, scr)),
                          unsigned(DisplayHeight(dx.dpy, scr)));
        XRaiseWindow(dx.dpy, dx.win);
    } else {
        XMoveResizeWindow(dx.dpy, dx.win, dx.savedX, dx.savedY, unsigned(dx.savedW), unsigned(dx.savedH));
    }
    layout(); // black around the image now, or grey again; the new size follows
    XFlush(dx.dpy);
}

// F12: starts recording to NAME-N.gif in the current directory, the first
// N whose file does not exist, or stops the recording that runs.
void toggleRecording()
{
    if (vxd_recording()) {
        vxd_recordStop(monoNs());
        return;
    }
    char path[64];
    for (int n = 1; n < 100000; ++n) {
        std::snprintf(path, sizeof path, "%s-%d.gif", dx.title, n);
        if (access(path, F_OK) != 0)
            break;
    }
    if (vxd_recordStart(dx.title, path, vx_work.xsiz, vx_work.ysiz, monoNs()))
        mark(0, 0, vx_work.xsiz, vx_work.ysiz); // the first frame: the image as it is now
}

void handleEvent(XEvent& e)
{
    switch (e.type) {
    case Expose:
        exposed(e.xexpose.x, e.xexpose.y, e.xexpose.width, e.xexpose.height);
        break;
    case ClientMessage:
        if (e.xclient.message_type == dx.protocols && e.xclient.format == 32 &&
            Atom(e.xclient.data.l[0]) == dx.deleteWin) {
            dx.ending = true;
            vxd_exit(); // the close button
        }
        break;
    case KeyPress:
        if (XLookupKeysym(&e.xkey, 0) == XK_F11 && !dx.f11Held) {
            dx.f11Held = true;
            toggleFullscreen(); // and the program sees F11 as always
        }
        if (XLookupKeysym(&e.xkey, 0) == XK_F12 && !dx.f12Held) {
            dx.f12Held = true;
            toggleRecording(); // likewise F12
        }
        keyPress(e.xkey);
        break;
    case KeyRelease:
        if (!isRepeat(e.xkey)) {
            if (XLookupKeysym(&e.xkey, 0) == XK_F11)
                dx.f11Held = false;
            if (XLookupKeysym(&e.xkey, 0) == XK_F12)
                dx.f12Held = false;
            keyRelease(e.xkey);
        }
        break;
    case ButtonPress:
        // Each press is reported where it happened, before any later motion.
        if (e.xbutton.button == Button4 || e.xbutton.button == Button5)
            vx_wheel(e.xbutton.button == Button4 ? 1 : -1); // away from the user is up
        else if (int bit = buttonBit(e.xbutton.button)) // 6 and 7, sideways, are not reported
            pointerAt(e.xbutton.x, e.xbutton.y, buttonsOf(e.xbutton.state) | bit);
        break;
    case ButtonRelease:
        if (int bit = buttonBit(e.xbutton.button))
            pointerAt(e.xbutton.x, e.xbutton.y, buttonsOf(e.xbutton.state) & ~bit);
        break;
    case MotionNotify:
        pointerAt(e.xmotion.x, e.xmotion.y, buttonsOf(e.xmotion.state));
        break;
    case EnterNotify:
        pointerAt(e.xcrossing.x, e.xcrossing.y, buttonsOf(e.xcrossing.state));
        break;
    case LeaveNotify:
        // While a button is held the pointer is grabbed and still reported
        // outside the window; it has left when none is, or when the grab
        // ends there (a drag released outside).
        if ((e.xcrossing.mode == NotifyNormal && buttonsOf(e.xcrossing.state) == 0) ||
            e.xcrossing.mode == NotifyUngrab)
            vx_pointer(-1, -1, 0);
        break;
    case MapNotify:
        queryPointer();
        break;
    case ConfigureNotify:
        dx.winW = e.xconfigure.width;
        dx.winH = e.xconfigure.height;
        layout();
        queryPointer();
        break;
    case MappingNotify:
        XRefreshKeyboardMapping(&e.xmapping); // a new layout, or keys given new symbols
        break;
    case FocusIn:
        if (dx.ic)
            XSetICFocus(dx.ic);
        break;
    case FocusOut:
        if (dx.ic)
            XUnsetICFocus(dx.ic);
        vx_keysUp(); // the keys go to another window now
        break;
    case DestroyNotify:
        if (e.xdestroywindow.window == dx.win) {
            dx.win = 0; // destroyed by someone else: nothing left to show
            dx.ending = true;
            vxd_exit();
        }
        break;
    default:
        break;
    }
}

void handleEvents()
{
    // After a wait that timed out the connection is known to have nothing
    // new, so only what Xlib has read already is looked at: a waiting
    // program then makes one system call per tick, the wait itself.
    const bool quiet = dx.quiet;
    dx.quiet = false;
    if (quiet && XEventsQueued(dx.dpy, QueuedAlready) == 0)
        return;
    while (XPending(dx.dpy) > 0) {
        XEvent e;
        XNextEvent(dx.dpy, &e);
        if (XFilterEvent(&e, None))
            continue; // the input method's: part of a character being composed
        handleEvent(e);
    }
}

// How long vxd_openWin waits for its window to appear. Without a window
// manager the server maps it at once; a reparenting manager maps it once it
// has framed it, as a rule well within this. One that never maps it costs
// this wait, once, and the window is painted by the pump when it appears.
constexpr long long showNs = 2'000'000'000; // 2 s

// Waits until the server first exposes the window and paints what it
// exposed, so that the image is on screen when vxd_openWin returns. Left to
// the first pump, a window that a manager maps late would be exposed while
// the program is blocked in something else (reading the answer to a prompt)
// and stay unpainted until that returns. Only the window's Expose events are
// taken from the queue here; everything else is left to the pump.
void showWindow()
{
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    XEvent e;
    // Each check reads what has arrived and flushes, so poll never waits
    // for something Xlib holds already.
    while (!XCheckTypedWindowEvent(dx.dpy, dx.win, Expose, &e)) {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        const long long left =
            showNs - ((long long)(t.tv_sec - start.tv_sec) * 1'000'000'000 + (t.tv_nsec - start.tv_nsec));
        if (left <= 0)
            return;
        pollfd p{ConnectionNumber(dx.dpy), POLLIN, 0};
        poll(&p, 1, int((left + 999'999) / 1'000'000));
    }
    do
        exposed(e.xexpose.x, e.xexpose.y, e.xexpose.width, e.xexpose.height);
    while (XCheckTypedWindowEvent(dx.dpy, dx.win, Expose, &e));
    paint();
}

// Opens the input method (the locale's, or the one XMODIFIERS names) and an
// input context for the window, so that typed characters come as the user's
// input method makes them, in UTF-8; adds the events it needs to the
// window's. Without one, characters come from Xlib's own lookup.
void openInput(long eventMask)
{
    XSetLocaleModifiers("");
    dx.im = XOpenIM(dx.dpy, nullptr, nullptr, nullptr);
    if (!dx.im)
        return;
    dx.ic = XCreateIC(dx.im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, dx.win,
                      XNFocusWindow, dx.win, nullptr);
    if (!dx.ic) {
        XCloseIM(dx.im);
        dx.im = nullptr;
        return;
    }
    long filter = 0;
    if (!XGetICValues(dx.ic, XNFilterEvents, &filter, nullptr) && (filter & ~eventMask))
        XSelectInput(dx.dpy, dx.win, eventMask | filter);
}

// The largest zoom at which a w x h image keeps within about three quarters
// of the screen's work area (the part a window manager leaves to windows,
// when it says), at least 1.
int autoZoom(int w, int h, int scr)
{
    int aw = DisplayWidth(dx.dpy, scr), ah = DisplayHeight(dx.dpy, scr);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dx.dpy, RootWindow(dx.dpy, scr), XInternAtom(dx.dpy, "_NET_WORKAREA", False), 0, 4, False,
                           XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
        format == 32 && n >= 4) {
        const long* area = reinterpret_cast<const long*>(data); // x, y, width, height of the first desktop
        if (area[2] > 0 && area[3] > 0) {
            aw = int(area[2]);
            ah = int(area[3]);
        }
    }
    if (data)
        XFree(data);
    const int z = std::min(aw * 3 / 4 / w, ah * 3 / 4 / h);
    return z < 1 ? 1 : z;
}

// The zoom the user asked for in VEXA_SCALE (1 to 16, or auto), or 0 when
// none was: the window then shows the image 1:1, as it always did. A value
// that is neither is said on stderr and shown 1:1.
int askedZoom(int w, int h, int scr)
{
    const char* s = std::getenv("VEXA_SCALE");
    if (!s || !*s)
        return 0;
    int z = 0;
    if (std::strcmp(s, "auto") == 0) {
        z = autoZoom(w, h, scr);
    } else {
        char* end = nullptr;
        const long n = std::strtol(s, &end, 10);
        if (*end || n < 1 || n > 16) {
            std::fprintf(stderr, "%s: VEXA_SCALE=%.40s is no zoom (1 to 16, or auto): shown 1:1\n", dx.title, s);
            return 0;
        }
        z = int(n);
    }
    return std::max(1, std::min({z, 32767 / w, 32767 / h})); // the protocol's 16-bit sides
}

// Ends the program because it cannot show a window: says why on stderr.
[[noreturn]] void cannotShow(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", dx.title[0] ? dx.title : "vexa", what);
    dx.status = 1;
    dx.ending = true;
    vxd_exit();
}

} // namespace

// ---------------------------------------------------------------------------
// The driver interface.

int vxd_openWin(int w, int h)
{
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onIoError);
    dx.dpy = XOpenDisplay(nullptr);
    if (!dx.dpy) {
        const char* name = std::getenv("DISPLAY");
        char msg[512];
        if (!name || !*name)
            std::snprintf(msg, sizeof msg, "cannot open an X display: DISPLAY is not set");
        else
            std::snprintf(msg, sizeof msg, "cannot open the X display \"%.400s\"", name);
        cannotShow(msg);
    }
    // The protocol's coordinates are 16-bit signed.
    if (w > 32767 || h > 32767)
        cannotShow("the image is too large for an X window (at most 32767 pixels a side)");
    const int scr = DefaultScreen(dx.dpy);
    if (!chooseVisual(scr))
        cannotShow("the X display has no TrueColor visual");
    for (unsigned v = 0; v < 256; ++v) {
        dx.rtab[v] = channelBits(v, dx.vis->red_mask);
        dx.gtab[v] = channelBits(v, dx.vis->green_mask);
        dx.btab[v] = channelBits(v, dx.vis->blue_mask);
    }

    dx.scale = askedZoom(w, h, scr);
    dx.zoom = dx.offX = dx.offY = 0; // 1:1 at the top-left until laid out
    dx.fullscreen = false;
    dx.render = false;
    const int ww = w * std::max(dx.scale, 1), wh = h * std::max(dx.scale, 1);
    const Window root = RootWindow(dx.dpy, scr);
    XSetWindowAttributes a{};
    unsigned long mask = CWBackPixel | CWBorderPixel | CWBitGravity | CWEventMask;
    a.background_pixel = toPixel(grey); // the area beyond the image, filled by the server
    a.border_pixel = 0;
    a.bit_gravity = NorthWestGravity;   // a resize keeps the image where it is
    a.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                   ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask | FocusChangeMask;
    if (dx.vis != DefaultVisual(dx.dpy, scr)) {
        dx.cmap = XCreateColormap(dx.dpy, root, dx.vis, AllocNone);
        a.colormap = dx.cmap;
        mask |= CWColormap;
    }
    dx.win = XCreateWindow(dx.dpy, root, 0, 0, unsigned(ww), unsigned(wh), 0, dx.depth, InputOutput, dx.vis, mask,
                           &a);

    // Title, size hint, class, and the close button as a message to us.
    showTitle();
    XSizeHints* size = XAllocSizeHints();
    if (size) {
        size->flags = PSize;
        size->width = ww;
        size->height = wh;
        XSetWMNormalHints(dx.dpy, dx.win, size);
        XFree(size);
    }
    XClassHint cls{dx.title, const_cast<char*>("Vexa")};
    XSetClassHint(dx.dpy, dx.win, &cls);
    XWMHints* hints = XAllocWMHints();
    if (hints) { // the keyboard is wanted
        hints->flags = InputHint;
        hints->input = True;
        XSetWMHints(dx.dpy, dx.win, hints);
        XFree(hints);
    }
    // A held key repeats as presses alone, with no release between them (the
    // servers that cannot do that are handled by isRepeat).
    XkbSetDetectableAutoRepeat(dx.dpy, True, nullptr);
    openInput(a.event_mask);
    dx.winW = ww;
    dx.winH = wh;
    dx.protocols = XInternAtom(dx.dpy, "WM_PROTOCOLS", False);
    dx.deleteWin = XInternAtom(dx.dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dx.dpy, dx.win, &dx.deleteWin, 1);

    XGCValues gv{};
    gv.graphics_exposures = False;
    dx.gc = XCreateGC(dx.dpy, dx.win, GCGraphicsExposures, &gv);

    const char* noShm = std::getenv("VEXA_NO_SHM");
    const bool shmAllowed = !(noShm && *noShm && std::strcmp(noShm, "0") != 0);
    if (!(shmAllowed && XShmQueryExtension(dx.dpy) && setupShm(w, h)) && !setupPlain(w, h))
        cannotShow("out of memory");

    if (dx.scale > 0)
        layout();
    // A recording asked for from the start: its first frame is the first paint.
    if (const char* path = std::getenv("VEXA_RECORD"); path && *path)
        vxd_recordStart(dx.title, path, w, h, monoNs());
    // Shown before returning, as the program may block at once: the clock
    // starts when the window is on screen.
    XMapWindow(dx.dpy, dx.win);
    showWindow();
    clock_gettime(CLOCK_MONOTONIC, &dx.t0);
    dx.ticks.next = 1;
    return 1;
}

void vxd_flshWin(int w, int h, int x, int y)
{
    if (dx.win)
        mark(x, y, w, h);
}

void vxd_waitNF()
{
    if (!dx.dpy) { // no window: nothing to pump, and no tick either
        const timespec t{0, 2'000'000};
        nanosleep(&t, nullptr);
        return;
    }
    handleEvents();
    paint();
    // A wait for ever sees no clock: it sleeps until the server has news.
    if (vx_waitsForever()) {
        waitForEvent(true);
        return;
    }
    // The tick that ends a wait returns to it at once, with every event that
    // came before it: sleeping on to the next tick first would make every
    // wait a tick late.
    if (vxd_tick(dx.ticks, sinceStart()))
        return;
    waitForEvent(false);
}

// The library lets go of the image first: it may be the segment.
void vxd_exit()
{
    if (!dx.ending && vx_exitReason()) {
        std::fprintf(stderr, "%s: %s\n", dx.title[0] ? dx.title : "vexa", vx_exitReason());
        dx.status = 1;
    }
    dx.ending = true;
    vxd_recordStop(monoNs());
    vx_exit();
    releaseX();
    std::longjmp(dx.env, 1);
}

// Pumps while standard input has nothing to read: the window repaints what
// is uncovered and a close ends the program, as during a wait, but no tick
// is delivered (the program is not waiting on the clock). Returns, reading
// nothing, once the descriptor is readable, at its end or in error.
void vxd_waitStdin()
{
    if (!dx.dpy)
        return;
    while (!stdinBuffered()) {
        handleEvents();
        paint();
        if (XEventsQueued(dx.dpy, QueuedAlready) > 0)
            continue;
        pollfd p[2] = {{0, POLLIN, 0}, {ConnectionNumber(dx.dpy), POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR)
            return;
        if (p[0].revents)
            return;
    }
}

int vxd_getSeed()
{
    return int(std::time(nullptr));
}

void vxd_setTitle(const char* title)
{
    std::snprintf(dx.asked, sizeof dx.asked, "%s", title);
    if (dx.win) {
        showTitle();
        XFlush(dx.dpy);
    }
}

int main(int argc, char** argv)
{
    dx.argv0 = argc > 0 && argv[0] ? argv[0] : "";
    vx_title(dx.argv0, dx.title); // for messages too, before any window
    // Recorded first, so that a failed allocation in vx_init ends cleanly.
    if (setjmp(dx.env) == 0) {
        vx_init();
        vxMain();
    }
    vxd_recordStop(monoNs());
    vx_exit();
    releaseX();
    return dx.status;
}
