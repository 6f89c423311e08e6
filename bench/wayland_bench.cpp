// The Wayland driver on a headless weston (tools/bench starts one, with the
// tests' inject module), each figure against its baseline in the same run:
//
//   BM_WlAttachCommit  a bare client's frame: a whole wl_shm buffer that
//                      already holds the image attached, damaged and
//                      committed, then a roundtrip (the compositor has taken
//                      it): the floor for any frame
//   BM_WlCopyAttachCommit  the same after copying the image into the buffer
//                      (memcpy), as any client that draws elsewhere must
//   BM_WlDriverFrame   the driver's frame of the same size: the whole image
//                      flushed, then the pump's work (events, the copy into a
//                      free buffer, attach, damage, commit) and the same
//                      roundtrip; goal at most 1.3x the bare frame
//
// and, after them, the latency from a key press to the first repaint of the
// output that shows the window's changed pixel, timed inside the compositor
// by the inject module (mark, then the key): key_pixel on the driver in its
// loop of wait(10) against SDL2 forced onto Wayland (SDL_VIDEODRIVER=wayland)
// in its 10 ms loop, one after the other; goal at most 1.0x SDL2's median.
//
// The driver is compiled into this program, its entry point renamed, so that
// the benchmark reaches its pump's steps without the pump's sleep until the
// next tick, which is waiting, not work. A real program's frame runs the
// same code. Needs WAYLAND_DISPLAY, XDG_RUNTIME_DIR and VEXA_INJECT_FIFO.
#include "collect.h"
#include "xharness.h"

#define main vxd_wayland_main
#include "drvwayland.cpp"
#undef main

#include "xdg-shell.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// The driver's entry point calls it; this program never does.
void vxMain() {}

namespace {

int pixel(int x, int y)
{
    return (x * 7 + y) << 8 ^ y * 3;
}

// A bare xdg toplevel with two buffers that hold the image.
struct Bare {
    wl_display* dpy = nullptr;
    wl_compositor* comp = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wm = nullptr;
    wl_surface* surf = nullptr;
    xdg_surface* xsurf = nullptr;
    xdg_toplevel* top = nullptr;
    wl_buffer* buf[2] = {};
    std::uint32_t* px = nullptr; // the two buffers' pixels, one after the other
    bool configured = false;
};

void bareGlobal(void* data, wl_registry* r, std::uint32_t name, const char* iface, std::uint32_t)
{
    Bare& b = *static_cast<Bare*>(data);
    if (std::strcmp(iface, wl_compositor_interface.name) == 0)
        b.comp = static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
    else if (std::strcmp(iface, wl_shm_interface.name) == 0)
        b.shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
    else if (std::strcmp(iface, xdg_wm_base_interface.name) == 0)
        b.wm = static_cast<xdg_wm_base*>(wl_registry_bind(r, name, &xdg_wm_base_interface, 1));
}
void bareGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener bareRegistry = {bareGlobal, bareGlobalRemove};

void barePing(void*, xdg_wm_base* wm, std::uint32_t serial)
{
    xdg_wm_base_pong(wm, serial);
}
const xdg_wm_base_listener bareWm = {barePing};

void bareConfigure(void* data, xdg_surface* s, std::uint32_t serial)
{
    xdg_surface_ack_configure(s, serial);
    static_cast<Bare*>(data)->configured = true;
}
const xdg_surface_listener bareSurface = {bareConfigure};

void topConfigure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
void topClose(void*, xdg_toplevel*) {}
const xdg_toplevel_listener bareTop = {topConfigure, topClose, nullptr, nullptr};

bool openBare(Bare& b, int w, int h)
{
    b.dpy = wl_display_connect(nullptr);
    if (!b.dpy)
        return false;
    wl_registry* reg = wl_display_get_registry(b.dpy);
    wl_registry_add_listener(reg, &bareRegistry, &b);
    wl_display_roundtrip(b.dpy);
    if (!b.comp || !b.shm || !b.wm)
        return false;
    xdg_wm_base_add_listener(b.wm, &bareWm, &b);
    b.surf = wl_compositor_create_surface(b.comp);
    b.xsurf = xdg_wm_base_get_xdg_surface(b.wm, b.surf);
    xdg_surface_add_listener(b.xsurf, &bareSurface, &b);
    b.top = xdg_surface_get_toplevel(b.xsurf);
    xdg_toplevel_add_listener(b.top, &bareTop, &b);
    wl_surface_commit(b.surf);
    while (!b.configured && wl_display_dispatch(b.dpy) >= 0) {
    }
    const std::size_t one = std::size_t(w) * std::size_t(h) * 4;
    const int fd = memfd_create("bare", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(2 * one)) != 0)
        return false;
    auto* px = static_cast<std::uint32_t*>(mmap(nullptr, 2 * one, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (px == MAP_FAILED)
        return false;
    b.px = px;
    for (int k = 0; k < 2; ++k)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px[std::size_t(k) * std::size_t(w) * std::size_t(h) + std::size_t(y) * std::size_t(w) +
                   std::size_t(x)] = std::uint32_t(pixel(x, y)) | 0xFF000000u;
    wl_shm_pool* pool = wl_shm_create_pool(b.shm, fd, int(2 * one));
    for (int k = 0; k < 2; ++k)
        b.buf[k] = wl_shm_pool_create_buffer(pool, int(std::size_t(k) * one), w, h, 4 * w, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_registry_destroy(reg);
    return true;
}

// A bare frame; with copy, the image is first copied into the buffer.
void bareFrames(benchmark::State& state, bool copy)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    Bare b;
    if (!openBare(b, w, h)) {
        state.SkipWithError("no Wayland compositor with xdg-shell (run tools/bench)");
        return;
    }
    const std::size_t n = std::size_t(w) * std::size_t(h);
    std::vector<std::uint32_t> image(b.px, b.px + n);
    int k = 0;
    for (auto _ : state) {
        k ^= 1;
        if (copy)
            std::memcpy(b.px + std::size_t(k) * n, image.data(), n * 4);
        wl_surface_attach(b.surf, b.buf[k], 0, 0);
        wl_surface_damage_buffer(b.surf, 0, 0, w, h);
        wl_surface_commit(b.surf);
        wl_display_roundtrip(b.dpy);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(w) * h * 4);
    wl_display_disconnect(b.dpy); // the compositor lets go of the rest
}

void BM_WlAttachCommit(benchmark::State& state)
{
    bareFrames(state, false);
}

void BM_WlCopyAttachCommit(benchmark::State& state)
{
    bareFrames(state, true);
}

void BM_WlDriverFrame(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    setenv("VEXA_SCALE", "1", 1);
    vxd_wayland = VxdWayland{}; // the last run's driver, released, starts again
    vxd_wayland.argv0 = "wayland_bench";
    vx_title(vxd_wayland.argv0, vxd_wayland.title);
    if (setjmp(vxd_wayland.env) != 0) {
        state.SkipWithError("the driver ended the program (no compositor, or out of memory)");
        return;
    }
    vx_init();
    openWin(w, h);
    int* v = getGrpB();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[y * w + x] = pixel(x, y);
    long skipped = 0;
    for (auto _ : state) {
        vxd_flshWin(w, h, 0, 0);
        pump(0);
        wayPaint();
        skipped += vxd_wayland.rects.n != 0; // both buffers still the compositor's: no frame
        wl_display_roundtrip(vxd_wayland.dpy);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(w) * h * 4);
    if (skipped)
        state.SetLabel(std::to_string(skipped) + " frames found no free buffer");
    vx_exit();
    release();
}

BENCHMARK(BM_WlAttachCommit)->Args({640, 400})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WlCopyAttachCommit)->Args({640, 400})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WlDriverFrame)->Args({640, 400})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------------------
// Key to pixel.

struct Latency {
    std::vector<double> ms;
    std::string why;
};

double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

// Runs exe (with env) on the compositor and times trials key presses.
Latency keyToPixel(const char* exe, const std::vector<std::string>& env, int trials)
{
    Latency l;
    const char* fifo = std::getenv("VEXA_INJECT_FIFO");
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!fifo || !dir) {
        l.why = "VEXA_INJECT_FIFO or XDG_RUNTIME_DIR not set (run tools/bench)";
        return l;
    }
    const int fd = open(fifo, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        l.why = "cannot open the inject module's FIFO";
        return l;
    }
    xh::Proc p;
    xh::ProcOptions o;
    o.env = env;
    std::string why;
    if (!xh::start(p, {exe}, o, why)) {
        l.why = why;
        close(fd);
        return l;
    }
    usleep(1500000); // mapped, focused and idle
    const std::string path = std::string(dir) + "/latency";
    for (int i = 0; i < trials && l.why.empty(); ++i) {
        std::remove(path.c_str());
        const std::string cmds = "mark " + path + "\nkey 30 1\nkey 30 0\n"; // one write: the mark, then the key
        if (write(fd, cmds.data(), cmds.size()) != ssize_t(cmds.size()))
            l.why = "the FIFO refused a command";
        if (!xh::waitUntil([&] { return access(path.c_str(), F_OK) == 0; }, 3)) {
            l.why = "no changed pixel within 3 s of a key; the program " + xh::describe(p);
            break;
        }
        std::ifstream in(path);
        long long ns = 0;
        in >> ns;
        l.ms.push_back(double(ns) / 1e6);
        usleep(20000 + unsigned(i % 7) * 1300); // at every phase of the loops' 10 ms
    }
    const std::string close = "close\n";
    if (write(fd, close.data(), close.size()) < 0)
        l.why = "the FIFO refused a command";
    xh::waitExit(p, 5);
    xh::stop(p);
    ::close(fd);
    return l;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Collect report;
    benchmark::RunSpecifiedBenchmarks(&report);
    std::printf("\nA whole frame on Wayland, as a multiple of the bare attach+commit in this run (goal <= 1.3):\n");
    for (const std::string size : {"640/400", "1920/1080"}) {
        const double bare = report.ms("BM_WlAttachCommit/" + size);
        const double copy = report.ms("BM_WlCopyAttachCommit/" + size);
        const double drv = report.ms("BM_WlDriverFrame/" + size);
        if (bare > 0 && copy > 0 && drv > 0)
            std::printf("  %-10s driver %.3f ms = %.2fx the bare attach+commit (%.3f ms), %.2fx copy+attach+commit "
                        "(%.3f ms)\n",
                        size.c_str(), drv, drv / bare, bare, drv / copy, copy);
    }
    constexpr int trials = 100;
    const Latency drv = keyToPixel(KEY_PIXEL, {"VEXA_SCALE=1", "DISPLAY"}, trials);
    const Latency sdl = keyToPixel(KEY_PIXEL_SDL, {"SDL_VIDEODRIVER=wayland", "DISPLAY"}, trials);
    std::printf("\nKey to pixel on Wayland, %d presses each (ms, measured in the compositor):\n", trials);
    for (const auto& [name, l] : {std::pair{"driver (wait(10) loop)", &drv}, std::pair{"SDL2 (10 ms loop)", &sdl}}) {
        if (!l->why.empty())
            std::printf("  %-24s failed: %s\n", name, l->why.c_str());
        else
            std::printf("  %-24s median %.2f, p95 %.2f, min %.2f\n", name, quantile(l->ms, 0.5),
                        quantile(l->ms, 0.95), quantile(l->ms, 0));
    }
    if (drv.why.empty() && sdl.why.empty())
        std::printf("  driver / SDL2 medians: %.2fx (goal <= 1.0)\n", quantile(drv.ms, 0.5) / quantile(sdl.ms, 0.5));
    benchmark::Shutdown();
    return 0;
}
