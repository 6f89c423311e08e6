// The X11 driver's image on the server (x11image.h).
//
// When the server offers MIT-SHM the pixels travel through a shared memory
// segment instead of through the socket; when it does not, or attaching the
// segment fails (a remote display), they go through XPutImage. Where the
// visual's pixels are the colour words themselves nothing is copied either
// way: the segment is lent to the program as its image, or XPutImage sends
// from the program's own image. Only other visuals (fewer bits, another
// layout) convert while painting.
//
// Zoom: each pixel a square of zoom x zoom, nearest neighbour. Where the
// image is shared in the colour words' own layout (the usual local server)
// and the server offers RENDER, the server enlarges it: the marked
// rectangles go 1:1 into a pixmap, composited onto the window through a
// scaling transform with the nearest filter. Enlarging here instead would
// write the whole enlarged frame and then have the server copy it again,
// about twice the cost of sending an enlarged frame at all. Every other way
// enlarges here, into a second image the size of the enlarged one, sent as
// any image is: a row widened, then copied zoom - 1 times.
#include "x11image.h"

#include "x11record.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

VxdX11Image x11image;

namespace {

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

// The bytes of an image of lines of bytesPerLine, h of them; 0 when the
// count does not fit a size_t (a 32-bit build), which no allocation then gets.
std::size_t imageBytes(long long bytesPerLine, long long h)
{
    const unsigned long long n = (unsigned long long)bytesPerLine * (unsigned long long)h;
    return bytesPerLine <= 0 || h <= 0 || n > std::size_t(-1) ? 0 : std::size_t(n);
}

bool isStandard(const Visual* v, int depth)
{
    return v->c_class == TrueColor && depth == 24 && v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 &&
           v->blue_mask == 0xFF;
}

struct VxdVisual {
    Visual* vis;
    int depth;
};

// When the default visual is not the colour words: a TrueColor visual that
// is, else the default if it is TrueColor, else any TrueColor visual; none
// when the server has no TrueColor visual.
VxdVisual otherVisual(Display* dpy, int scr)
{
    XVisualInfo tmpl{};
    tmpl.screen = scr;
    tmpl.c_class = TrueColor;
    int n = 0;
    XVisualInfo* list = XGetVisualInfo(dpy, VisualScreenMask | VisualClassMask, &tmpl, &n);
    VxdVisual v{nullptr, 0};
    for (int i = 0; i < n && !v.vis; ++i)
        if (isStandard(list[i].visual, list[i].depth))
            v = {list[i].visual, list[i].depth};
    if (!v.vis && DefaultVisual(dpy, scr)->c_class == TrueColor)
        v = {DefaultVisual(dpy, scr), DefaultDepth(dpy, scr)};
    if (!v.vis && n > 0)
        v = {list[0].visual, list[0].depth};
    if (list)
        XFree(list);
    return v;
}

// True when the image's pixels are the colour words byte for byte, row
// after row with no padding: the layout of the program's image. (At depth 24
// the server ignores the top byte, which the program's image keeps unmasked.)
bool isDirect(const XImage* img)
{
    const Visual* v = x11image.vis;
    return v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 && v->blue_mask == 0xFF && img->bits_per_pixel == 32 &&
           (img->byte_order == LSBFirst) == nativeLsb() && img->bytes_per_line == 4 * img->width;
}

// Lets go of an image; its segment was marked for removal when it was made,
// and is marked again in case making it broke off before that (the
// connection lost), so that it goes with the server's detach, or at once.
void dropSent(VxdSentImage& s, bool connected)
{
    if (s.attached) {
        s.attached = false;
        if (connected)
            XShmDetach(x11image.dpy, &s.seg);
    }
    if (s.mapped) {
        s.mapped = false;
        shmctl(s.seg.shmid, IPC_RMID, nullptr);
        shmdt(s.seg.shmaddr);
    }
    if (s.img) {
        s.img->data = nullptr; // not Xlib's: the segment, the program's image or own
        XDestroyImage(s.img);  // frees the structure only, no protocol
        s.img = nullptr;
    }
    std::free(s.own);
    s.own = nullptr;
}

// Makes s a w x h image in a segment the server has attached. False, with
// nothing held, when the segment cannot be had or attached. Kept in s from
// the start, so that a release finds whatever is set up when the connection
// breaks in the middle.
bool openShared(VxdSentImage& s, unsigned w, unsigned h)
{
    Display* dpy = x11image.dpy;
    s.img = XShmCreateImage(dpy, x11image.vis, unsigned(x11image.depth), ZPixmap, nullptr, &s.seg, w, h);
    if (!s.img)
        return false;
    const std::size_t bytes = imageBytes(s.img->bytes_per_line, h);
    s.seg.shmid = bytes ? shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600) : -1;
    if (s.seg.shmid < 0) {
        dropSent(s, true);
        return false;
    }
    s.seg.shmaddr = static_cast<char*>(shmat(s.seg.shmid, nullptr, 0));
    if (s.seg.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(s.seg.shmid, IPC_RMID, nullptr);
        dropSent(s, true);
        return false;
    }
    s.img->data = s.seg.shmaddr;
    s.mapped = true;
    s.seg.readOnly = False;
    x11image.xerror = 0;
    const bool attached = XShmAttach(dpy, &s.seg);
    XSync(dpy, False);
    // Both sides are attached (or the server failed to): marked for removal
    // now, the segment disappears with the last detach, whichever way the
    // process ends, even when it is killed.
    shmctl(s.seg.shmid, IPC_RMID, nullptr);
    s.attached = attached && x11image.xerror == 0;
    if (!s.attached) {
        dropSent(s, true);
        return false;
    }
    return true;
}

// Makes s a w x h image sent through the connection, in our own byte order
// (Xlib reorders for the server when they differ). Its pixels are pixels,
// when given and their layout is the image's; else allocated here.
bool openPlain(VxdSentImage& s, unsigned w, unsigned h, int* pixels)
{
    s.img = XCreateImage(x11image.dpy, x11image.vis, unsigned(x11image.depth), ZPixmap, 0, nullptr, w, h, 32, 0);
    if (!s.img)
        return false;
    s.img->byte_order = nativeLsb() ? LSBFirst : MSBFirst;
    if (pixels && isDirect(s.img)) {
        s.img->data = reinterpret_cast<char*>(pixels);
        return true;
    }
    const std::size_t bytes = imageBytes(s.img->bytes_per_line, h);
    s.own = bytes ? static_cast<char*>(std::malloc(bytes)) : nullptr;
    if (!s.own) {
        dropSent(s, true);
        return false;
    }
    s.img->data = s.own;
    return true;
}

// Whether the server reads the segment we attached: one on another machine
// may have attached some other segment with our number. Checked through a
// one-pixel pixmap.
bool serverReadsSegment(VxdSentImage& s)
{
    Display* dpy = x11image.dpy;
    const int depth = x11image.depth;
    const unsigned long probe = 0x5A5A5A5Aul & (depth >= 32 ? 0xFFFFFFFFul : (1ul << depth) - 1);
    XPutPixel(s.img, 0, 0, probe);
    const Pixmap pm = XCreatePixmap(dpy, x11image.win, 1, 1, unsigned(depth));
    XShmPutImage(dpy, pm, x11image.gc, s.img, 0, 0, 0, 0, 1, 1, False);
    XImage* back = XGetImage(dpy, pm, 0, 0, 1, 1, AllPlanes, ZPixmap);
    const bool ok = back && XGetPixel(back, 0, 0) == probe && x11image.xerror == 0;
    if (back)
        XDestroyImage(back);
    XFreePixmap(dpy, pm);
    XSync(dpy, False);
    return ok;
}

// Lets go of the server's copy of the image and its pictures.
void dropRender(bool connected)
{
    Display* dpy = x11image.dpy;
    if (connected) {
        if (x11image.srcPic)
            XRenderFreePicture(dpy, x11image.srcPic);
        if (x11image.winPic)
            XRenderFreePicture(dpy, x11image.winPic);
        if (x11image.src)
            XFreePixmap(dpy, x11image.src);
    }
    x11image.srcPic = x11image.winPic = 0;
    x11image.src = 0;
    x11image.srcZoom = 0;
}

// Sets up the server's copy of the image and the pictures that enlarge it;
// false, with nothing held, when the server cannot.
bool setupRender()
{
    Display* dpy = x11image.dpy;
    int event = 0, error = 0;
    if (!x11image.shm || !x11image.direct || x11image.depth != 24 || !XRenderQueryExtension(dpy, &event, &error))
        return false;
    XRenderPictFormat* fmt = XRenderFindVisualFormat(dpy, x11image.vis);
    if (!fmt)
        return false;
    x11image.xerror = 0;
    x11image.src =
        XCreatePixmap(dpy, x11image.win, unsigned(x11image.w), unsigned(x11image.h), unsigned(x11image.depth));
    x11image.srcPic = XRenderCreatePicture(dpy, x11image.src, fmt, 0, nullptr);
    x11image.winPic = XRenderCreatePicture(dpy, x11image.win, fmt, 0, nullptr);
    XRenderSetPictureFilter(dpy, x11image.srcPic, FilterNearest, nullptr, 0);
    XSync(dpy, False);
    if (x11image.xerror != 0) {
        dropRender(true);
        return false;
    }
    return true;
}

// Points the server's picture of the image at zoom: a window pixel (x, y)
// shows the image pixel (x / zoom, y / zoom), sampled at its centre.
void renderZoom(int zoom)
{
    if (x11image.srcZoom == zoom)
        return;
    XTransform t{};
    t.matrix[0][0] = t.matrix[1][1] = XDoubleToFixed(1.0 / zoom);
    t.matrix[2][2] = XDoubleToFixed(1.0);
    XRenderSetPictureTransform(x11image.dpy, x11image.srcPic, &t);
    x11image.srcZoom = zoom;
}

// Makes the enlarged image zoom times the image, shared when the image is;
// false, with none, when memory or the server's segments run out. Only the
// rectangles that are painted are enlarged into it.
bool setupZoomed(int zoom)
{
    dropSent(x11image.zoomed, true);
    x11image.zoomedBy = 0;
    const unsigned w = unsigned(x11image.w * zoom), h = unsigned(x11image.h * zoom);
    if (x11image.shm ? !openShared(x11image.zoomed, w, h) : !openPlain(x11image.zoomed, w, h, nullptr))
        return false;
    x11image.zoomedBy = zoom;
    return true;
}

unsigned long toPixel(int c)
{
    return x11image.rtab[c >> 16 & 0xFF] | x11image.gtab[c >> 8 & 0xFF] | x11image.btab[c & 0xFF];
}

// Brings the rectangle of the image into the image sent, converting: only
// for visuals whose pixels are not the colour words.
void convertRect(const int* image, const VxdRect& r)
{
    XImage* img = x11image.sent.img;
    const std::size_t w = std::size_t(x11image.w);
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            XPutPixel(img, x, y, toPixel(image[std::size_t(y) * w + std::size_t(x)]));
}

// Widens pixels x0 .. x1 - 1 of a row Z times each, into out.
template <int Z>
void widenRow(std::uint32_t* out, const int* src, int x0, int x1)
{
    for (int x = x0; x < x1; ++x, out += Z)
        for (int k = 0; k < Z; ++k)
            out[k] = std::uint32_t(src[x]);
}

// Enlarges the rectangle of the image into the enlarged image.
void zoomRect(const int* image, const VxdRect& r)
{
    const int z = x11image.zoomedBy;
    XImage* img = x11image.zoomed.img;
    const std::size_t line = std::size_t(img->bytes_per_line);
    for (int y = r.y0; y < r.y1; ++y) {
        const int* src = image + std::size_t(y) * std::size_t(x11image.w);
        char* first = img->data + std::size_t(y) * std::size_t(z) * line;
        if (x11image.direct && img->bits_per_pixel == 32) {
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

// Sends one image's rectangle to the window, shared or through the connection.
void send(const VxdSentImage& s, int x, int y, unsigned w, unsigned h)
{
    const int wx = x11image.layout.x + x, wy = x11image.layout.y + y;
    if (x11image.shm)
        XShmPutImage(x11image.dpy, x11image.win, x11image.gc, s.img, x, y, wx, wy, w, h, False);
    else
        XPutImage(x11image.dpy, x11image.win, x11image.gc, s.img, x, y, wx, wy, w, h);
}

// Paints one rectangle of the image, inside it (whose sides, enlarged too,
// fit the protocol's 16 bits).
void paintRect(const int* image, const VxdRect& r)
{
    const int z = x11image.layout.zoom;
    const unsigned w = unsigned(r.x1 - r.x0), h = unsigned(r.y1 - r.y0);
    if (z > 1 && x11image.render) {
        Display* dpy = x11image.dpy;
        XShmPutImage(dpy, x11image.src, x11image.gc, x11image.sent.img, r.x0, r.y0, r.x0, r.y0, w, h, False);
        XRenderComposite(dpy, PictOpSrc, x11image.srcPic, 0, x11image.winPic, r.x0 * z, r.y0 * z, 0, 0,
                         x11image.layout.x + r.x0 * z, x11image.layout.y + r.y0 * z, w * unsigned(z), h * unsigned(z));
    } else if (z > 1) {
        zoomRect(image, r);
        send(x11image.zoomed, r.x0 * z, r.y0 * z, w * unsigned(z), h * unsigned(z));
    } else {
        if (!x11image.direct)
            convertRect(image, r); // else the image sent is the program's
        send(x11image.sent, r.x0, r.y0, w, h);
    }
}

} // namespace

bool x11imageChooseVisual(Display* dpy, int scr)
{
    x11image.dpy = dpy;
    Visual* def = DefaultVisual(dpy, scr);
    const int defDepth = DefaultDepth(dpy, scr);
    VxdVisual v = isStandard(def, defDepth) ? VxdVisual{def, defDepth} : otherVisual(dpy, scr);
    if (!v.vis)
        return false;
    x11image.vis = v.vis;
    x11image.depth = v.depth;
    for (unsigned c = 0; c < 256; ++c) {
        x11image.rtab[c] = channelBits(c, v.vis->red_mask);
        x11image.gtab[c] = channelBits(c, v.vis->green_mask);
        x11image.btab[c] = channelBits(c, v.vis->blue_mask);
    }
    return true;
}

unsigned long x11imagePixel(int colour)
{
    return toPixel(colour);
}

bool x11imageOpen(Window win, int w, int h, int* image, bool shm)
{
    Display* dpy = x11image.dpy;
    x11image.win = win;
    x11image.w = w;
    x11image.h = h;
    x11image.layout = VxdLayout{1, 0, 0};
    x11image.render = false;
    XGCValues gv{};
    gv.graphics_exposures = False;
    x11image.gc = XCreateGC(dpy, win, GCGraphicsExposures, &gv);
    VxdSentImage& s = x11image.sent;
    x11image.shm = shm && XShmQueryExtension(dpy) && openShared(s, unsigned(w), unsigned(h));
    if (x11image.shm && !serverReadsSegment(s)) {
        dropSent(s, true);
        x11image.shm = false;
    }
    if (!x11image.shm && !openPlain(s, unsigned(w), unsigned(h), image))
        return false;
    x11image.direct = isDirect(s.img);
    return true;
}

int* x11imageLendable()
{
    return x11image.shm && x11image.direct ? reinterpret_cast<int*>(x11image.sent.seg.shmaddr) : nullptr;
}

int x11imageZoomTo(int zoom)
{
    if (zoom > 1 && !x11image.render)
        x11image.render = setupRender();
    if (zoom > 1 && x11image.render)
        renderZoom(zoom);
    else if (zoom > 1 && zoom != x11image.zoomedBy && !setupZoomed(zoom))
        zoom = 1; // no memory for the enlarged image: 1:1 rather than nothing
    if (zoom <= 1 && x11image.zoomed.img) {
        dropSent(x11image.zoomed, true);
        x11image.zoomedBy = 0;
    }
    return zoom;
}

void x11imagePaint(const int* image, const VxdRects& rects, long long nowNs)
{
    if (!x11image.sent.img || rects.n == 0)
        return;
    if (vxd_recording())
        vxd_recordFrame(image, nowNs); // the image 1:1, as this paint shows it
    for (int i = 0; i < rects.n; ++i)
        paintRect(image, rects.r[i]);
    // The server reads a shared image while it handles the request. Once the
    // pump returns the program draws into the segment again (or the next
    // paint converts into it), so wait until the server has read it: the
    // window never shows a frame half drawn. XPutImage's pixels have left
    // with the request.
    if (x11image.shm)
        XSync(x11image.dpy, False);
    else
        XFlush(x11image.dpy);
}

void x11imageRelease(bool connected)
{
    dropRender(connected);
    dropSent(x11image.zoomed, connected);
    x11image.zoomedBy = 0;
    dropSent(x11image.sent, connected);
    x11image.shm = false;
    // After a lost connection the GC stays as it is, with the rest of what
    // Xlib holds for the display: it cannot be released safely.
    if (connected) {
        if (x11image.gc)
            XFreeGC(x11image.dpy, x11image.gc);
        x11image.gc = nullptr;
    }
}
