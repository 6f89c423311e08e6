// From a key press to the first changed pixel on screen, under the X server
// tools/bench starts: key_pixel on the X11 driver (a loop of wait(10))
// against key_pixel_sdl, SDL2 in its usual 10 ms loop, both running side by
// side on the one server. Each trial sends a press through XTest, then reads
// a pixel of the window through XGetImage until it changes; the release
// follows, then a pause of 20 to 30 ms (varied, so that presses fall at
// every point of the programs' 10 ms cycles). The trials alternate between
// the two programs, the keyboard's focus moved before each, so that both
// meet the same load. Reported: the median and the 95th percentile of each,
// in ms, and the ratio of the medians (the goal: vexa at most 1.0x SDL2).
//
// Needs DISPLAY (tools/bench starts a private Xvfb).
#include <benchmark/benchmark.h>

#include "xharness.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Target {
    const char* exe = nullptr;
    const char* title = nullptr;
    Window win = 0;
    xh::Proc proc;
    std::vector<double> ms;
};

// A window that went away under a request (a program that recreates its
// window as it starts) is no reason to end the run: the trial sees it.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

unsigned long pixelAt(Display* dpy, Window w)
{
    XImage* img = XGetImage(dpy, w, 80, 50, 1, 1, AllPlanes, ZPixmap);
    if (!img)
        return ~0ul;
    const unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return p;
}

// One trial: ms from the press to the changed pixel, or -1 after a second.
double trial(Display* dpy, const Target& t, KeyCode key)
{
    XSetInputFocus(dpy, t.win, RevertToParent, CurrentTime);
    XSync(dpy, False);
    usleep(5000);
    const unsigned long before = pixelAt(dpy, t.win);
    XTestFakeKeyEvent(dpy, key, True, CurrentTime);
    XFlush(dpy);
    const double t0 = xh::now();
    double ms = -1;
    while (xh::now() - t0 < 1.0)
        if (pixelAt(dpy, t.win) != before) {
            ms = (xh::now() - t0) * 1e3;
            break;
        }
    XTestFakeKeyEvent(dpy, key, False, CurrentTime);
    XSync(dpy, False);
    return ms;
}

double quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

void BM_KeyToPixel(benchmark::State& state)
{
    const int trials = int(state.range(0));
    for (auto _ : state) {
        Display* dpy = XOpenDisplay(nullptr);
        if (!dpy) {
            state.SkipWithError("cannot open the X display");
            return;
        }
        XSetErrorHandler(ignoreErrors);
        Target ts[2];
        ts[0].exe = KEY_PIXEL;
        ts[0].title = "key_pixel";
        ts[1].exe = KEY_PIXEL_SDL;
        ts[1].title = "key_pixel_sdl";
        std::string why;
        for (Target& t : ts) {
            if (!xh::start(t.proc, {t.exe}, why) || !(t.win = xh::waitWindow(dpy, t.title, 30, why))) {
                state.SkipWithError(why.c_str());
                XCloseDisplay(dpy);
                return;
            }
        }
        usleep(500000); // both painted and settled
        for (Target& t : ts) // the windows they show now, found again
            if (!(t.win = xh::waitWindow(dpy, t.title, 30, why))) {
                state.SkipWithError(why.c_str());
                XCloseDisplay(dpy);
                return;
            }
        const KeyCode key = XKeysymToKeycode(dpy, XK_a);
        unsigned seed = 1;
        double total = 0;
        for (int i = 0; i < 2 * trials; ++i) {
            Target& t = ts[i % 2];
            const double ms = trial(dpy, t, key);
            if (ms < 0) {
                state.SkipWithError((std::string(t.title) + ": no change within a second of a key press").c_str());
                break;
            }
            t.ms.push_back(ms);
            total += ms;
            seed = seed * 1103515245u + 12345u;
            usleep(20000 + (seed >> 16) % 10000);
        }
        for (Target& t : ts) {
            xh::sendDelete(dpy, t.win);
            XSync(dpy, False);
            xh::waitExit(t.proc, 5);
            xh::stop(t.proc);
        }
        XCloseDisplay(dpy);
        if (ts[0].ms.size() < std::size_t(trials) || ts[1].ms.size() < std::size_t(trials))
            return;
        state.SetIterationTime(total / 1e3);
        const double vm = quantile(ts[0].ms, 0.5), sm = quantile(ts[1].ms, 0.5);
        state.counters["vexa_median_ms"] = vm;
        state.counters["vexa_p95_ms"] = quantile(ts[0].ms, 0.95);
        state.counters["sdl2_median_ms"] = sm;
        state.counters["sdl2_p95_ms"] = quantile(ts[1].ms, 0.95);
        state.counters["vexa/sdl2_median"] = vm / sm; // goal <= 1.0
    }
}

BENCHMARK(BM_KeyToPixel)->Arg(200)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
