// The Wayland driver's picture (wayland.h): two wl_shm buffers in one pool
// of anonymous shared memory, the image's place in them, and painting.
//
// The compositor reads xrgb8888 buffers whose spare byte must be 0xFF, so
// the image is copied into the buffers, never lent, and every copy sets that
// byte; the copy enlarges the image by the whole zoom in buffer pixels (the
// output's scale included). The pump paints into a buffer the compositor has
// released, what the other buffer got since included, and never waits for a
// frame callback: with both buffers busy the rectangles wait for the next.
#include "wayland.h"

#include "../x11/x11record.h"
#include "vexa.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t grey = 0xC0C0C0;  // beyond the image in a resized window, as on X11
constexpr std::uint32_t opaque = 0xFF000000u; // the spare byte of xrgb8888

// ---------------------------------------------------------------------------
// Layout: where the image sits in the buffer, and how large.

// The image at the largest whole zoom that fits the buffer, centred (the
// window policy's rule), in buffer pixels: on an output of scale 2 a window
// at zoom 1 shows each image pixel as 2x2 buffer pixels.
void layout()
{
    vxd_wayland.lay = vxd_fit(vx_work.xsiz, vx_work.ysiz, vxd_wayland.bufW, vxd_wayland.bufH, maxSide);
    for (VxdWayBuffer& b : vxd_wayland.bufs)
        b.full = true;
}

} // namespace

// ---------------------------------------------------------------------------
// Buffers.

void wayDropBuffers()
{
    for (VxdWayBuffer& b : vxd_wayland.bufs) {
        if (b.buf)
            wl_buffer_destroy(b.buf);
        b = VxdWayBuffer{};
    }
    if (vxd_wayland.pool)
        wl_shm_pool_destroy(vxd_wayland.pool);
    vxd_wayland.pool = nullptr;
    if (vxd_wayland.poolBytes)
        munmap(vxd_wayland.poolBase, vxd_wayland.poolBytes);
    vxd_wayland.poolBase = nullptr;
    vxd_wayland.poolBytes = 0;
    if (vxd_wayland.shmFd >= 0)
        close(vxd_wayland.shmFd);
    vxd_wayland.shmFd = -1;
}

namespace {

void released(void*, wl_buffer* b)
{
    for (VxdWayBuffer& x : vxd_wayland.bufs)
        if (x.buf == b)
            x.busy = false;
}
const wl_buffer_listener bufferListener = {released};

// Two buffers of the window's size at the buffer scale, in one pool of
// anonymous shared memory. False when the memory cannot be had.
bool makeBuffers()
{
    wayDropBuffers();
    const int w = vxd_wayland.winW * vxd_wayland.bufScale, h = vxd_wayland.winH * vxd_wayland.bufScale;
    const unsigned long long one = 4ull * unsigned(w) * unsigned(h);
    if (w <= 0 || h <= 0 || w > 0x7FFF || h > 0x7FFF || 2 * one > 0x7FFFFFFFull)
        return false;
    vxd_wayland.shmFd = memfd_create("vexa", MFD_CLOEXEC);
    if (vxd_wayland.shmFd < 0 || ftruncate(vxd_wayland.shmFd, off_t(2 * one)) != 0)
        return false;
    void* mem = mmap(nullptr, std::size_t(2 * one), PROT_READ | PROT_WRITE, MAP_SHARED, vxd_wayland.shmFd, 0);
    if (mem == MAP_FAILED)
        return false;
    vxd_wayland.poolBase = static_cast<char*>(mem);
    vxd_wayland.poolBytes = std::size_t(2 * one);
    vxd_wayland.pool = wl_shm_create_pool(vxd_wayland.shm, vxd_wayland.shmFd, int(2 * one));
    for (int i = 0; i < 2; ++i) {
        VxdWayBuffer& b = vxd_wayland.bufs[i];
        b.buf = wl_shm_pool_create_buffer(vxd_wayland.pool, int(i * one), w, h, 4 * w, WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(b.buf, &bufferListener, nullptr);
        b.px = reinterpret_cast<std::uint32_t*>(vxd_wayland.poolBase + i * one);
        b.full = true;
    }
    vxd_wayland.bufW = w;
    vxd_wayland.bufH = h;
    return true;
}

// ---------------------------------------------------------------------------
// Painting.

template <int Z>
void widenRow(std::uint32_t* out, const int* src, int x0, int x1)
{
    for (int x = x0; x < x1; ++x, out += Z)
        for (int k = 0; k < Z; ++k)
            out[k] = std::uint32_t(src[x]) | opaque;
}

// A row 1:1, opaque: the rule of widenRow<1>, two pixels a 64-bit word at a
// time (a whole frame's copy is most of its cost; this halves it).
void opaqueRow(std::uint32_t* out, const int* src, int x0, int x1)
{
    constexpr std::uint64_t both = std::uint64_t(opaque) << 32 | opaque;
    int x = x0;
    for (; x + 2 <= x1; x += 2) {
        std::uint64_t v;
        std::memcpy(&v, src + x, 8);
        v |= both;
        std::memcpy(out + (x - x0), &v, 8);
    }
    if (x < x1)
        out[x - x0] = std::uint32_t(src[x]) | opaque;
}

// The image's rectangle r into buffer b, enlarged by the zoom, opaque.
void copyRect(const VxdWayBuffer& b, const VxdRect& r)
{
    const int z = vxd_wayland.lay.zoom, xs = vx_work.xsiz;
    const std::size_t line = std::size_t(vxd_wayland.bufW);
    for (int y = r.y0; y < r.y1; ++y) {
        const int* src = vx_work.vram + std::size_t(y) * std::size_t(xs);
        std::uint32_t* first = b.px + (std::size_t(vxd_wayland.lay.y) + std::size_t(y) * std::size_t(z)) * line +
                               std::size_t(vxd_wayland.lay.x) + std::size_t(r.x0) * std::size_t(z);
        switch (z) { // the common zooms unrolled: the copies are most of a frame's cost
        case 1: opaqueRow(first, src, r.x0, r.x1); break;
        case 2: widenRow<2>(first, src, r.x0, r.x1); break;
        case 3: widenRow<3>(first, src, r.x0, r.x1); break;
        case 4: widenRow<4>(first, src, r.x0, r.x1); break;
        default: {
            std::uint32_t* out = first;
            for (int x = r.x0; x < r.x1; ++x)
                for (int k = 0; k < z; ++k)
                    *out++ = std::uint32_t(src[x]) | opaque;
        }
        }
        const std::size_t bytes = std::size_t(r.x1 - r.x0) * std::size_t(z) * 4;
        for (int k = 1; k < z; ++k)
            std::memcpy(first + std::size_t(k) * line, first, bytes);
    }
}

void fillBackground(const VxdWayBuffer& b)
{
    const std::uint32_t c = (vxd_wayland.fullscreen ? 0u : grey) | opaque;
    std::fill(b.px, b.px + std::size_t(vxd_wayland.bufW) * std::size_t(vxd_wayland.bufH), c);
}

void damage(const VxdRect& r)
{
    const int z = vxd_wayland.lay.zoom;
    wl_surface_damage_buffer(vxd_wayland.surf, vxd_wayland.lay.x + r.x0 * z, vxd_wayland.lay.y + r.y0 * z,
                             (r.x1 - r.x0) * z, (r.y1 - r.y0) * z);
}

void frameShown(void*, wl_callback* cb, std::uint32_t)
{
    wl_callback_destroy(cb);
    vxd_wayland.frameCb = nullptr;
    vxd_wayland.frameDone = true;
}
const wl_callback_listener frameListener = {frameShown};

} // namespace

// Paints what waits into a free buffer and commits it; leaves it waiting
// when both buffers are still the compositor's.
void wayPaint()
{
    if (!vxd_wayland.configured || !vxd_wayland.bufs[0].buf || vxd_wayland.rects.n == 0)
        return;
    VxdWayBuffer* b = !vxd_wayland.bufs[0].busy   ? &vxd_wayland.bufs[0]
                      : !vxd_wayland.bufs[1].busy ? &vxd_wayland.bufs[1]
                                                  : nullptr;
    if (!b)
        return;
    VxdWayBuffer& other = vxd_wayland.bufs[b == &vxd_wayland.bufs[0] ? 1 : 0];
    if (vxd_recording())
        vxd_recordFrame(vx_work.vram, wayNow()); // the image 1:1, as this paint shows it
    if (b->full) {
        fillBackground(*b);
        copyRect(*b, VxdRect{0, 0, vx_work.xsiz, vx_work.ysiz});
        wl_surface_damage_buffer(vxd_wayland.surf, 0, 0, vxd_wayland.bufW, vxd_wayland.bufH);
    } else {
        // What changed now and what the other buffer got since this one was
        // shown, once: a rectangle inside another is copied with it.
        VxdRects all = vxd_wayland.rects;
        for (int i = 0; i < b->behind.n; ++i) {
            const VxdRect& r = b->behind.r[i];
            vxd_markRect(all, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
        }
        for (int i = 0; i < all.n; ++i) {
            copyRect(*b, all.r[i]);
            damage(all.r[i]);
        }
    }
    for (int i = 0; i < vxd_wayland.rects.n; ++i) {
        const VxdRect& r = vxd_wayland.rects.r[i];
        vxd_markRect(other.behind, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    }
    b->full = false;
    b->behind.n = 0;
    b->busy = true;
    vxd_wayland.rects.n = 0;
    wl_surface_set_buffer_scale(vxd_wayland.surf, vxd_wayland.bufScale);
    wl_surface_attach(vxd_wayland.surf, b->buf, 0, 0);
    if (!vxd_wayland.frameCb) {
        vxd_wayland.frameCb = wl_surface_frame(vxd_wayland.surf);
        wl_callback_add_listener(vxd_wayland.frameCb, &frameListener, nullptr);
    }
    wl_surface_commit(vxd_wayland.surf);
}

void wayMarkAll()
{
    vxd_markRect(vxd_wayland.rects, 0, 0, vx_work.xsiz, vx_work.ysiz);
}

// The buffer scale the surface should have: the largest of the outputs it
// is on, or of all outputs before it is on any.
int wayWantedScale()
{
    int any = 1, on = 0;
    for (int i = 0; i < vxd_wayland.nOuts; ++i) {
        any = std::max(any, vxd_wayland.outs[i].scale);
        if (vxd_wayland.outs[i].entered)
            on = std::max(on, vxd_wayland.outs[i].scale);
    }
    return on > 0 ? on : any;
}

// The window's size, buffers and layout after a change of any.
void wayResizeTo(int w, int h)
{
    const int s = wayWantedScale();
    if (w == vxd_wayland.winW && h == vxd_wayland.winH && s == vxd_wayland.bufScale && vxd_wayland.bufs[0].buf) {
        layout();
        wayMarkAll();
        return;
    }
    vxd_wayland.winW = w;
    vxd_wayland.winH = h;
    vxd_wayland.bufScale = s;
    if (!makeBuffers()) {
        vxd_wayland.noMemory = true; // said once out of the callback this came in (checkEnd)
        return;
    }
    layout();
    wayMarkAll();
}
