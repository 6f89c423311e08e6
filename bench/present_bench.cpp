// The cost of presenting a whole frame on an X server: the X11 driver's own
// frame against the two plain ways of sending an image, measured in the same
// run. Every iteration ends once the server has really taken the pixels
// (XSync), so each time is a whole round, not just queueing.
//
//   BM_PresentShm      XShmPutImage straight from a shared segment that
//                      already holds the image: the floor for a local server
//   BM_PresentShmCopy  the same after copying the image into the segment
//   BM_PresentPut      XPutImage of the image through the connection
//   BM_DriverFrame     the driver's frame: the whole image marked and
//                      painted by the driver's image (x11image.h), on
//                      MIT-SHM (third argument 1) or through XPutImage (0,
//                      as VEXA_NO_SHM=1 asks), the fourth the zoom, 1 for none
//   BM_DriverChangingFrame  a frame of a program that changes every pixel,
//                      recorded to a GIF (argument 1) or not (0)
//   BM_DriverZoomFrame the driver's frame of a 640x400 image at zoom 3
//                      (enlarged by the server through RENDER, its label
//                      says), against BM_PresentShm of 1920x1200: goal at
//                      most 2x
//
// The program links the driver's image part (the library vexa_x11image), so
// that it paints without the pump's sleep until the next tick, which is
// waiting, not work. A real program's pump runs the same paint, after
// reading its events (none arrive at these windows).
//
// Needs DISPLAY (tools/bench starts a private Xvfb). After the runs it prints
// the ratios of each size.
#include "collect.h"

#include "x11image.h"
#include "x11record.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

Display* dpy;

long long monoNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1'000'000'000 + t.tv_nsec;
}

int pixel(int x, int y)
{
    return (x * 7 + y) << 8 ^ y * 3;
}

struct Frame {
    Window win = 0;
    GC gc = nullptr;
    std::vector<int> image; // the library's image: colour words
};

bool canShow(int w, int h, benchmark::State& state)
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
    return true;
}

bool openFrame(Frame& f, int w, int h, benchmark::State& state)
{
    if (!canShow(w, h, state))
        return false;
    const int scr = DefaultScreen(dpy);
    f.win = XCreateSimpleWindow(dpy, RootWindow(dpy, scr), 0, 0, unsigned(w), unsigned(h), 0, 0, 0);
    XMapWindow(dpy, f.win);
    f.gc = XCreateGC(dpy, f.win, 0, nullptr);
    f.image.resize(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.image[std::size_t(y) * std::size_t(w) + std::size_t(x)] = pixel(x, y);
    XSync(dpy, False);
    return true;
}

void closeFrame(Frame& f)
{
    XFreeGC(dpy, f.gc);
    XDestroyWindow(dpy, f.win);
    XSync(dpy, False);
}

void presentShm(benchmark::State& state, bool copy)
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
    auto fill = [&] {
        for (int y = 0; y < h; ++y)
            std::memcpy(img->data + std::size_t(y) * std::size_t(img->bytes_per_line),
                        &f.image[std::size_t(y) * std::size_t(w)], std::size_t(w) * 4);
    };
    fill();
    for (auto _ : state) {
        if (copy)
            fill();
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

void BM_PresentShm(benchmark::State& state)
{
    presentShm(state, false);
}

void BM_PresentShmCopy(benchmark::State& state)
{
    presentShm(state, true);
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

// The driver's image on a window of its visual, as the driver sets it up
// (x11image.h); the pixels drawn straight into the shared segment where it
// is lent to the program, else into the program's own image. False, with a
// reason given to state, when it cannot be had.
bool openDriverImage(Frame& f, int w, int h, bool shm, benchmark::State& state)
{
    const int scr = DefaultScreen(dpy);
    if (!x11imageChooseVisual(dpy, scr) || x11image.vis != DefaultVisual(dpy, scr)) {
        state.SkipWithError("the driver would not use the screen's default visual");
        return false;
    }
    if (!openFrame(f, w, h, state))
        return false;
    if (!x11imageOpen(f.win, w, h, f.image.data(), shm)) {
        state.SkipWithError("the driver's image: out of memory");
        closeFrame(f);
        return false;
    }
    if (x11image.shm != shm) {
        state.SkipWithError(shm ? "the driver could not use MIT-SHM" : "the driver used MIT-SHM all the same");
        x11imageRelease(true);
        closeFrame(f);
        return false;
    }
    return true;
}

// Where the program draws: the lent segment, or its own image.
int* programImage(Frame& f)
{
    int* lent = x11imageLendable();
    return lent ? lent : f.image.data();
}

void closeDriverImage(Frame& f)
{
    x11imageRelease(true);
    closeFrame(f);
}

// The whole image marked, as a flush of it marks it.
VxdRects wholeImage(int w, int h)
{
    VxdRects all{};
    all.r[0] = VxdRect{0, 0, w, h};
    all.n = 1;
    return all;
}

// The driver's paint of a whole frame, on MIT-SHM or through XPutImage, at
// a zoom (1 for none).
void BM_DriverFrame(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const bool shm = state.range(2) != 0;
    const int zoom = state.range(3) > 1 ? int(state.range(3)) : 1;
    if (!canShow(w * zoom, h * zoom, state))
        return;
    Frame f;
    if (!openDriverImage(f, w, h, shm, state))
        return;
    if (zoom > 1) {
        XResizeWindow(dpy, f.win, unsigned(w * zoom), unsigned(h * zoom));
        if (x11imageZoomTo(zoom) != zoom) {
            state.SkipWithError("the driver could not enlarge the image");
            closeDriverImage(f);
            return;
        }
        x11image.layout = VxdLayout{zoom, 0, 0};
    }
    int* image = programImage(f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image[y * w + x] = pixel(x, y);
    const VxdRects all = wholeImage(w, h);
    // Painted once: from here on every frame is the same work.
    x11imagePaint(image, all, monoNs());
    XSync(dpy, False);
    for (auto _ : state) {
        x11imagePaint(image, all, monoNs());
        if (!x11image.shm)
            XSync(dpy, False); // the shared path has waited for the server in the paint
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(w) * h * 4 * zoom * zoom);
    if (zoom > 1)
        state.SetLabel(x11image.render ? "enlarged by the server (RENDER)" : "enlarged by the driver");
    closeDriverImage(f);
}

// A frame of a program that changes every pixel each frame (the worst case
// for the recorder, which encodes what changed), recorded to a GIF (second
// argument 1, as VEXA_RECORD does) or not (0): the recording's cost per frame.
void BM_DriverChangingFrame(benchmark::State& state)
{
    const int w = 640, h = 400;
    const bool recording = state.range(0) != 0;
    if (!canShow(w, h, state))
        return;
    char path[] = "/tmp/present_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0)
        close(fd);
    Frame f;
    if (!openDriverImage(f, w, h, true, state))
        return;
    if (recording && !vxd_recordStart("present_bench", path, w, h, monoNs())) {
        state.SkipWithError("cannot record");
        closeDriverImage(f);
        return;
    }
    int* image = programImage(f);
    const VxdRects all = wholeImage(w, h);
    x11imagePaint(image, all, monoNs());
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image[y * w + x] = pixel(x + frame, y);
        x11imagePaint(image, all, monoNs());
        // Frames 10 ms apart, as a program's would be: each one is then
        // encoded, none merged with the next.
        const long long until = monoNs() + 10'000'000;
        state.PauseTiming();
        while (monoNs() < until) {
        }
        state.ResumeTiming();
    }
    vxd_recordStop(monoNs());
    closeDriverImage(f);
    std::remove(path);
}

// The same frame, of an image the driver shows enlarged.
void BM_DriverZoomFrame(benchmark::State& state)
{
    BM_DriverFrame(state);
}

BENCHMARK(BM_PresentShm)->Args({640, 400})->Args({1920, 1080})->Args({1920, 1200})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentShmCopy)->Args({640, 400})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentPut)->Args({640, 400})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriverFrame)
    ->Args({640, 400, 1, 1})
    ->Args({1920, 1080, 1, 1})
    ->Args({640, 400, 0, 1})
    ->Args({1920, 1080, 0, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriverZoomFrame)->Args({640, 400, 1, 3})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriverChangingFrame)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    dpy = XOpenDisplay(nullptr);
    // As the driver does: a refused request is recorded for the image to see.
    XSetErrorHandler([](Display*, XErrorEvent* e) {
        x11image.xerror = e->error_code;
        return 0;
    });
    Collect report;
    benchmark::RunSpecifiedBenchmarks(&report);
    std::printf("\nA whole frame, as a multiple of the time of its baseline in this run:\n");
    for (const std::string size : {"640/400", "1920/1080"}) {
        const double shm = report.ms("BM_PresentShm/" + size);
        const double copy = report.ms("BM_PresentShmCopy/" + size);
        const double put = report.ms("BM_PresentPut/" + size);
        const double drvShm = report.ms("BM_DriverFrame/" + size + "/1/1");
        const double drvPut = report.ms("BM_DriverFrame/" + size + "/0/1");
        auto ratio = [](const char* what, double t, const char* base, double b) {
            if (t > 0 && b > 0)
                std::printf("  %-38s %.3f ms = %.2fx %s\n", what, t, t / b, base);
        };
        std::printf("%s (XShmPutImage from the segment %.3f ms, XPutImage %.3f ms):\n", size.c_str(), shm, put);
        ratio("driver frame on MIT-SHM", drvShm, "XShmPutImage from the segment", shm);
        ratio("driver frame through XPutImage", drvPut, "XPutImage", put);
        ratio("copy into the segment + XShmPutImage", copy, "XShmPutImage from the segment", shm);
        ratio("XShmPutImage from the segment", shm, "XPutImage", put);
    }
    const double big = report.ms("BM_PresentShm/1920/1200");
    const double zoomed = report.ms("BM_DriverZoomFrame/640/400/1/3");
    if (big > 0 && zoomed > 0)
        std::printf("640/400 at 3x (XShmPutImage of 1920x1200 from a segment %.3f ms):\n"
                    "  %-38s %.3f ms = %.2fx XShmPutImage of 1920x1200 (goal <= 2)\n",
                    big, "driver frame enlarged 3x", zoomed, zoomed / big);
    const double plainFrame = report.ms("BM_DriverChangingFrame/0");
    const double recFrame = report.ms("BM_DriverChangingFrame/1");
    if (plainFrame > 0 && recFrame > 0)
        std::printf("640/400, every pixel changed each frame:\n"
                    "  %-38s %.3f ms = %.2fx the frame without (%.3f ms)\n",
                    "recorded to a GIF", recFrame, recFrame / plainFrame, plainFrame);
    if (dpy)
        XCloseDisplay(dpy);
    benchmark::Shutdown();
    return 0;
}
