// The processor time a program costs while it sits in wait(-1) on the X11
// driver, which polls the X connection until the next 10 ms tick, against a
// plain loop of 2 ms sleeps (the Windows driver's way of waiting) measured in
// the same run. Each runs for the same stretch of real time; its processor
// time comes from the kernel's scheduler accounting (/proc/PID/schedstat,
// nanoseconds), read once it is waiting and again at the end, so start-up
// is not counted. The X server's time over the same stretch is shown too.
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

// Nanoseconds the process has run on a processor so far, or -1.
long long runNs(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = -1;
    f >> ns;
    return ns;
}

// The X server's pid, when tools/bench passes it in XVFB_PID, so that the
// server's share is shown too.
pid_t serverPid()
{
    const char* s = std::getenv("XVFB_PID");
    return s ? pid_t(std::atoi(s)) : 0;
}

// Runs argv for seconds of real time once it is settled; returns its share of
// one core in percent (and the server's in *server), or -1 with why.
double coreShare(const std::string& exe, bool window, double seconds, double* server, std::string& why)
{
    xh::Proc p;
    if (!xh::start(p, {exe}, why))
        return -1;
    if (window) {
        Display* dpy = XOpenDisplay(nullptr);
        if (!dpy) {
            why = "cannot open the X display";
            xh::stop(p);
            return -1;
        }
        const Window w = xh::waitWindow(dpy, "idle_wait", 30, why);
        if (!w) {
            XCloseDisplay(dpy);
            xh::stop(p);
            return -1;
        }
        usleep(500000); // past the first paint: only the waiting is measured
        const pid_t sp = serverPid();
        const long long s0 = sp ? runNs(sp) : -1, c0 = runNs(p.pid);
        const double t0 = xh::now();
        usleep(useconds_t(seconds * 1e6));
        const long long c1 = runNs(p.pid), s1 = sp ? runNs(sp) : -1;
        const double t1 = xh::now();
        *server = s0 >= 0 && s1 >= 0 ? double(s1 - s0) / ((t1 - t0) * 1e7) : -1;
        xh::sendDelete(dpy, w);
        XCloseDisplay(dpy);
        xh::waitExit(p, 10);
        xh::stop(p);
        return double(c1 - c0) / ((t1 - t0) * 1e7);
    }
    usleep(200000);
    const long long c0 = runNs(p.pid);
    const double t0 = xh::now();
    usleep(useconds_t(seconds * 1e6));
    const long long c1 = runNs(p.pid);
    const double t1 = xh::now();
    xh::stop(p);
    return double(c1 - c0) / ((t1 - t0) * 1e7);
}

void BM_WaitForever(benchmark::State& state)
{
    const double seconds = double(state.range(0));
    for (auto _ : state) {
        std::string why;
        double server = -1, unused = -1;
        const double base = coreShare(SLEEP_LOOP, false, seconds, &unused, why);
        const double wait = base < 0 ? -1 : coreShare(IDLE_WAIT, true, seconds, &server, why);
        if (base < 0 || wait < 0) {
            state.SkipWithError(why.c_str());
            return;
        }
        state.SetIterationTime(2 * seconds);
        state.counters["wait_core_%"] = wait;
        state.counters["sleep2ms_core_%"] = base;
        state.counters["wait/sleep2ms"] = wait / base;
        if (server >= 0)
            state.counters["server_core_%"] = server;
    }
}

BENCHMARK(BM_WaitForever)->Arg(5)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
