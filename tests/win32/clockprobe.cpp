// Measures the library clock under the real timer and pump, against the
// timer messages the thread actually received (counted by a message hook)
// and against real time. One line per phase, "NAME CLOCK TICKS REAL_MS":
//   wait    waitNF(1000) from start-up
//   busy    a 300 ms busy stretch with no pumping, then waitNF(10)
//   other   100 WM_TIMER messages for timer 2 posted, then waitNF(10)
// CLOCK is how far vx_clock() moved, TICKS how many WM_TIMER messages of
// timer 1 were taken from the queue, REAL_MS the real time that passed.
#include "probe.h"
#include "vexa.h"

#include <windows.h>

namespace {

LARGE_INTEGER freq;
int ticks;

double nowMs()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return 1000.0 * double(t.QuadPart) / double(freq.QuadPart);
}

// Sees every message that GetMessageA takes from the queue.
LRESULT CALLBACK countTicks(int code, WPARAM removed, LPARAM lParam)
{
    const MSG* m = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && removed == PM_REMOVE && m->message == WM_TIMER && m->wParam == 1)
        ++ticks;
    return CallNextHookEx(nullptr, code, removed, lParam);
}

int c0;
double t0;

void begin()
{
    waitNF(-2);
    c0 = vx_clock();
    ticks = 0;
    t0 = nowMs();
}

void report(const char* phase)
{
    probeLine("%s %d %d %.1f", phase, vx_clock() - c0, ticks, nowMs() - t0);
}

} // namespace

void vxMain()
{
    QueryPerformanceFrequency(&freq);
    SetWindowsHookExA(WH_GETMESSAGE, countTicks, nullptr, GetCurrentThreadId());
    openWin(160, 1);

    begin();
    waitNF(1000);
    report("wait");

    // Time spent outside the pump is not counted: the timer periods that pass
    // merge into one message, so the clock moves by one tick, not by 30.
    begin();
    while (nowMs() - t0 < 300.0) {
    }
    waitNF(10);
    report("busy");

    // Only timer 1 is the clock's: another timer's messages go to the
    // default handling.
    HWND hwnd;
    probeWindows(hwnd);
    begin();
    for (int i = 0; i < 100; ++i)
        PostMessageA(hwnd, WM_TIMER, 2, 0);
    waitNF(10);
    report("other");
}
