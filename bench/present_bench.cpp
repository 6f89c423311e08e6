// The cost of presenting a whole frame on an X server, the way the X11
// driver paints: through a shared memory segment (copy the image into the
// segment, XShmPutImage) and through the connection (XPutImage straight from
// the image). Each iteration ends with XSync, so that the server has really
// taken the pixels and the time is the whole round, not just queueing.
//
// Needs DISPLAY (tools/bench starts a private Xvfb). After the runs it prints
// the time of the shared path as a fraction of XPutImage's, for each size.
#include "collect.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

Display* dpy;

struct Frame {
    Window win = 0;
    GC gc = nullptr;
    std::vector<int> image; // the library's image: colour words
};

bool openFrame(Frame& f, int w, int h, benchmark::State& state)
{
    if (!dpy) {
        state.SkipWithError("cannot open the X display (set DISPLAY, or run tools/bench)");
        return false;
    }
    const int scr = DefaultScreen(dpy);
    if (DefaultDepth(dpy, scr) != 24 || DisplayWidth(dpy, scr) < w || DisplayHeight(dpy, scr) < h) {
        state.SkipWithError("needs a 24-bit screen at least as large as the frame");
        return false;
    }
    f.win = XCreateSimpleWindow(dpy, RootWindow(dpy, scr), 0, 0, unsigned(w), unsigned(h), 0, 0, 0);
    XMapWindow(dpy, f.win);
    f.gc = XCreateGC(dpy, f.win, 0, nullptr);
    f.image.resize(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.image[std::size_t(y) * std::size_t(w) + std::size_t(x)] = (x * 7 + y) << 8 ^ y * 3;
    XSync(dpy, False);
    return true;
}

void closeFrame(Frame& f)
{
    XFreeGC(dpy, f.gc);
    XDestroyWindow(dpy, f.win);
    XSync(dpy, False);
}

void BM_PresentShm(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    Frame f;
    if (!openFrame(f, w, h, state))
        return;
    if (!XShmQueryExtension(dpy)) {
        state.SkipWithError("the server has no MIT-SHM");
        closeFrame(f);
        return;
    }
    const int scr = DefaultScreen(dpy);
    XShmSegmentInfo seg{};
    XImage* img = XShmCreateImage(dpy, DefaultVisual(dpy, scr), 24, ZPixmap, nullptr, &seg, unsigned(w), unsigned(h));
    seg.shmid = shmget(IPC_PRIVATE, std::size_t(img->bytes_per_line) * std::size_t(h), IPC_CREAT | 0600);
    seg.shmaddr = img->data = static_cast<char*>(shmat(seg.shmid, nullptr, 0));
    seg.readOnly = False;
    XShmAttach(dpy, &seg);
    XSync(dpy, False);
    shmctl(seg.shmid, IPC_RMID, nullptr);
    for (auto _ : state) {
        for (int y = 0; y < h; ++y)
            std::memcpy(img->data + std::size_t(y) * std::size_t(img->bytes_per_line),
                        &f.image[std::size_t(y) * std::size_t(w)], std::size_t(w) * 4);
        XShmPutImage(dpy, f.win, f.gc, img, 0, 0, 0, 0, unsigned(w), unsigned(h), False);
        XSync(dpy, False);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(w) * h * 4);
    XShmDetach(dpy, &seg);
    img->data = nullptr;
    XDestroyImage(img);
    shmdt(seg.shmaddr);
    closeFrame(f);
}

void BM_PresentPut(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    Frame f;
    if (!openFrame(f, w, h, state))
        return;
    const int scr = DefaultScreen(dpy);
    XImage* img = XCreateImage(dpy, DefaultVisual(dpy, scr), 24, ZPixmap, 0,
                               reinterpret_cast<char*>(f.image.data()), unsigned(w), unsigned(h), 32, 0);
    img->byte_order = LSBFirst;
    for (auto _ : state) {
        XPutImage(dpy, f.win, f.gc, img, 0, 0, 0, 0, unsigned(w), unsigned(h));
        XSync(dpy, False);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(w) * h * 4);
    img->data = nullptr;
    XDestroyImage(img);
    closeFrame(f);
}

BENCHMARK(BM_PresentShm)->Args({640, 400})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentPut)->Args({640, 400})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    dpy = XOpenDisplay(nullptr);
    Collect report;
    benchmark::RunSpecifiedBenchmarks(&report);
    for (const char* size : {"640/400", "1920/1080"}) {
        const double shm = report.ms(std::string("BM_PresentShm/") + size);
        const double put = report.ms(std::string("BM_PresentPut/") + size);
        if (shm > 0 && put > 0)
            std::printf("%-9s  XShmPutImage %.3f ms, XPutImage %.3f ms a frame: shared memory takes %.2f of the time\n",
                        size, shm, put, shm / put);
    }
    if (dpy)
        XCloseDisplay(dpy);
    benchmark::Shutdown();
    return 0;
}
