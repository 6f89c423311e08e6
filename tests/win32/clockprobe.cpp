// Measures the library clock against real time under the real timer and pump:
//   wait CLOCK REAL_MS   after waitNF(1000) from start-up
//   busy CLOCK REAL_MS   a 300 ms busy stretch with no pumping, then waitNF(10)
//   other CLOCK          100 WM_TIMER messages for timer 2 posted, then waitNF(10)
// CLOCK is how far vx_clock() moved, REAL_MS the real time that passed.
#include "probe.h"
#include "vexa.h"

#include <windows.h>

namespace {

LARGE_INTEGER freq;

double nowMs()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return 1000.0 * double(t.QuadPart) / double(freq.QuadPart);
}

} // namespace

void vxMain()
{
    QueryPerformanceFrequency(&freq);
    openWin(160, 1);

    int c0 = vx_clock();
    double t0 = nowMs();
    waitNF(1000);
    probeLine("wait %d %.1f", vx_clock() - c0, nowMs() - t0);

    // Time spent outside the pump is not counted: the timer periods that pass
    // merge into one message, so the clock moves by one tick, not by 30.
    waitNF(-2);
    c0 = vx_clock();
    t0 = nowMs();
    while (nowMs() - t0 < 300.0) {
    }
    waitNF(10);
    probeLine("busy %d %.1f", vx_clock() - c0, nowMs() - t0);

    // Only timer 1 is the clock's: another timer's messages go to the
    // default handling.
    HWND hwnd;
    probeWindows(hwnd);
    waitNF(-2);
    c0 = vx_clock();
    for (int i = 0; i < 100; ++i)
        PostMessageA(hwnd, WM_TIMER, 2, 0);
    waitNF(10);
    probeLine("other %d", vx_clock() - c0);
}
