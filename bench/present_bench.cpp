// The cost of presenting a whole frame on an X server: the X11 driver's own
// frame against the two plain ways of sending an image, measured in the same
// run. Every iteration ends once the server has really taken the pixels
// (XSync), so each time is a whole round, not just queueing.
//
//   BM_PresentShm      XShmPutImage straight from a shared segment that
//                      already holds the image: the floor for a local server
//   BM_PresentShmCopy  the same after copying the image into the segment
//   BM_PresentPut      XPutImage of the image through the connection
//   BM_DriverFrame     the driver's frame: the whole image flushed, then the
//                      pump's work (events, painting what was marked), on
//                      MIT-SHM (third argument 1) or through XPutImage (0,
//                      the fourth the zoom, 1 for none;
//                      as VEXA_NO_SHM=1 asks)
//   BM_DriverChangingFrame  a frame of a program that changes every pixel,
//                      recorded to a GIF (argument 1) or not (0)
//   BM_DriverZoomFrame the driver's frame of a 640x400 image at VEXA_SCALE=3
//                      (enlarged by the server through RENDER, its label
//                      says), against BM_PresentShm of 1920x1200: goal at
//                      most 2x
//
// The driver is compiled into this program, its entry point renamed, so that
// the benchmark reaches its pump's steps without the pump's sleep until the
// next tick, which is waiting, not work. A real program's frame runs the
// same code.
//
// Needs DISPLAY (tools/bench starts a private Xvfb). After the runs it prints
// the ratios of each size.
#include "collect.h"

#define main vxd_x11_main
#include "drvx11.cpp"
#undef main

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// The driver's entry point calls it; this program never does.
void vxMain() {}

namespace {

Display* dpy;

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

// The driver's frame, with its own connection, window and image, as a
// program on it has them: the library started, the window opened by
// openWin, the image drawn through getGrpB.
void BM_DriverFrame(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const bool shm = state.range(2) != 0;
    const int zoom = state.range(3) > 1 ? int(state.range(3)) : 1;
    if (!canShow(w * zoom, h * zoom, state))
        return;
    if (shm)
        unsetenv("VEXA_NO_SHM");
    else
        setenv("VEXA_NO_SHM", "1", 1);
    if (zoom > 1)
        setenv("VEXA_SCALE", std::to_string(zoom).c_str(), 1);
    else
        unsetenv("VEXA_SCALE");
    dx.argv0 = "present_bench";
    // Where the driver's exit path lands, should it end the "program".
    if (setjmp(dx.env) != 0) {
        state.SkipWithError("the driver ended the program (no display, or out of memory)");
        return;
    }
    vx_init();
    openWin(w, h);
    if (dx.zoom != (zoom > 1 ? zoom : 0)) {
        state.SkipWithError("the driver did not take the zoom asked for");
        vx_exit();
        releaseX();
        return;
    }
    if (dx.shm != shm) {
        state.SkipWithError(shm ? "the driver could not use MIT-SHM" : "the driver used MIT-SHM all the same");
        vx_exit();
        releaseX();
        return;
    }
    int* v = getGrpB();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[y * w + x] = pixel(x, y);
    // Mapped and painted once: from here on every frame is the same work.
    XSync(dx.dpy, False);
    handleEvents();
    paint();
    XSync(dx.dpy, False);
    for (auto _ : state) {
        vxd_flshWin(w, h, 0, 0);
        handleEvents();
        paint();
        if (!dx.shm)
            XSync(dx.dpy, False); // the shared path has waited for the server in paint
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(w) * h * 4 * zoom * zoom);
    if (zoom > 1)
        state.SetLabel(dx.render ? "enlarged by the server (RENDER)" : "enlarged by the driver");
    vx_exit();
    releaseX();
    unsetenv("VEXA_SCALE");
}

// A frame of a program that changes every pixel each frame (the worst case
// for the recorder, which encodes what changed), recorded to a GIF (second
// argument 1: VEXA_RECORD) or not (0): the recording's cost per frame.
void BM_DriverChangingFrame(benchmark::State& state)
{
    const int w = 640, h = 400;
    const bool recording = state.range(0) != 0;
    if (!canShow(w, h, state))
        return;
    unsetenv("VEXA_NO_SHM");
    unsetenv("VEXA_SCALE");
    char path[] = "/tmp/present_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0)
        close(fd);
    if (recording)
        setenv("VEXA_RECORD", path, 1);
    dx.argv0 = "present_bench";
    if (setjmp(dx.env) != 0) {
        state.SkipWithError("the driver ended the program");
        return;
    }
    vx_init();
    openWin(w, h);
    int* v = getGrpB();
    XSync(dx.dpy, False);
    handleEvents();
    paint();
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                v[y * w + x] = pixel(x + frame, y);
        vxd_flshWin(w, h, 0, 0);
        handleEvents();
        paint();
        // Frames 10 ms apart, as a program's would be: each one is then
        // encoded, none merged with the next.
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        const long long until = (long long)t.tv_sec * 1'000'000'000 + t.tv_nsec + 10'000'000;
        state.PauseTiming();
        for (long long n = 0; n < until;) {
            clock_gettime(CLOCK_MONOTONIC, &t);
            n = (long long)t.tv_sec * 1'000'000'000 + t.tv_nsec;
        }
        state.ResumeTiming();
    }
    vxd_recordStop(monoNs());
    vx_exit();
    releaseX();
    unsetenv("VEXA_RECORD");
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
