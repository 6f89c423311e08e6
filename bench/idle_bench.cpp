// The processor time a program costs while it sits in wait(-1) on the X11
// driver, which sleeps on the X connection until an event comes, against
// SDL2 waiting in SDL_WaitEvent and a plain loop of 2 ms sleeps (the Windows
// driver's way of waiting), measured in the same run. Each runs for the same
// stretch of real time; its processor time and its wake-ups (the times it
// was given a processor) come from the kernel's scheduler accounting
// (/proc/PID/schedstat), read once it is waiting and again at the end, so
// start-up is not counted. The X server's time over the same stretch is
// shown too.
//
// Needs DISPLAY (tools/bench starts a private Xvfb).
#include <benchmark/benchmark.h>

#include "xharness.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Nanoseconds the process has run on a processor so far, or -1; and in
// *slices the number of times it was given one.
long long runNs(pid_t pid, long long* slices = nullptr)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = -1, waited = 0, n = -1;
    f >> ns >> waited >> n;
    if (slices)
        *slices = n;
    return ns;
}

// The figures of one program over the stretch measured.
struct Share {
    double core = -1;    // % of one core
    double wakeups = -1; // per second
    double server = -1;  // the X server's % of one core, when known
};

// The X server's pid, when tools/bench passes it in XVFB_PID, so that the
// server's share is shown too.
pid_t serverPid()
{
    const char* s = std::getenv("XVFB_PID");
    return s ? pid_t(std::atoi(s)) : 0;
}

// Runs exe for seconds of real time once it is settled (a window titled
// title, when given, is waited for and closed at the end); false with why
// when it cannot.
bool measure(const std::string& exe, const char* title, double seconds, Share& out, std::string& why)
{
    xh::Proc p;
    if (!xh::start(p, {exe}, why))
        return false;
    long long n0 = 0, n1 = 0;
    if (title) {
        Display* dpy = XOpenDisplay(nullptr);
        if (!dpy) {
            why = "cannot open the X display";
            xh::stop(p);
            return false;
        }
        const Window w = xh::waitWindow(dpy, title, 30, why);
        if (!w) {
            XCloseDisplay(dpy);
            xh::stop(p);
            return false;
        }
        usleep(500000); // past the first paint: only the waiting is measured
        const pid_t sp = serverPid();
        const long long s0 = sp ? runNs(sp) : -1, c0 = runNs(p.pid, &n0);
        const double t0 = xh::now();
        usleep(useconds_t(seconds * 1e6));
        const long long c1 = runNs(p.pid, &n1), s1 = sp ? runNs(sp) : -1;
        const double t1 = xh::now();
        out.server = s0 >= 0 && s1 >= 0 ? double(s1 - s0) / ((t1 - t0) * 1e7) : -1;
        out.core = double(c1 - c0) / ((t1 - t0) * 1e7);
        out.wakeups = double(n1 - n0) / (t1 - t0);
        xh::sendDelete(dpy, w);
        XCloseDisplay(dpy);
        xh::waitExit(p, 10);
        xh::stop(p);
        return true;
    }
    usleep(200000);
    const long long c0 = runNs(p.pid, &n0);
    const double t0 = xh::now();
    usleep(useconds_t(seconds * 1e6));
    const long long c1 = runNs(p.pid, &n1);
    const double t1 = xh::now();
    xh::stop(p);
    out.core = double(c1 - c0) / ((t1 - t0) * 1e7);
    out.wakeups = double(n1 - n0) / (t1 - t0);
    return true;
}

void BM_WaitForever(benchmark::State& state)
{
    const double seconds = double(state.range(0));
    for (auto _ : state) {
        std::string why;
        Share base, sdl, wait;
        if (!measure(SLEEP_LOOP, nullptr, seconds, base, why) || !measure(IDLE_SDL, "idle_sdl", seconds, sdl, why) ||
            !measure(IDLE_WAIT, "idle_wait", seconds, wait, why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        state.SetIterationTime(3 * seconds);
        state.counters["wait_core_%"] = wait.core;
        state.counters["wait_wakeups/s"] = wait.wakeups;
        state.counters["sdl2_core_%"] = sdl.core;
        state.counters["sdl2_wakeups/s"] = sdl.wakeups;
        state.counters["sleep2ms_core_%"] = base.core;
        state.counters["wait/sleep2ms"] = wait.core / base.core;
        if (wait.server >= 0)
            state.counters["server_core_%"] = wait.server;
    }
}

BENCHMARK(BM_WaitForever)->Arg(5)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
