// Ends in vx_init: before WinMain runs, this program's own static
// initialisation reserves the whole address space, so that the library's
// first large allocation (its glyph store) fails and vx_init calls vxd_exit
// before the driver has called vxMain. With VEXA_PROBE_EXHAUST=window the
// reservation is made in vxMain instead, so that openWin's image fails; with
// VEXA_PROBE_EXHAUST=own, it is made in vxMain, which then waits for ever
// with no window: only the program's own allocation failed, a normal end.
// Reports:
//   "exhausted 1" when a 1 MB malloc failed after the reservation (the
//                 premise of the test; 0 if it still succeeded)
//   "vxMain"      when vxMain ran (only with VEXA_PROBE_EXHAUST=window)
//   "opened"      if openWin returned, which it must not
//   "exit F P"    from an atexit handler, once WinMain has returned, with the
//                 glyph-store pointers (F ftyp, P fptn: 1 if still set)
#include "probe.h"
#include "vexa.h"

#include <windows.h>

#include <cstdlib>

namespace {

void atExit()
{
    probeLine("exit %d %d", vx_work.ftyp != nullptr, vx_work.fptn != nullptr);
}

bool asked(const char* what)
{
    char v[16];
    DWORD n = GetEnvironmentVariableA("VEXA_PROBE_EXHAUST", v, sizeof v);
    return n > 0 && n < sizeof v && lstrcmpA(v, what) == 0;
}

bool late()
{
    return asked("window") || asked("own");
}

bool exhaust()
{
    for (SIZE_T size = SIZE_T(1) << 30; size >= 0x10000; size /= 2)
        while (VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS)) {
        }
    void* p = std::malloc(1 << 20);
    probeLine("exhausted %d", p == nullptr);
    std::free(p);
    return true;
}

// Dynamic initialisation: runs before WinMain.
bool exhausted = (std::atexit(atExit), late() || exhaust());

} // namespace

void vxMain()
{
    probeLine("vxMain %d", exhausted);
    exhaust();
    if (asked("own"))
        waitNF(-1);
    openWin(640, 400);
    probeWrite("opened\n");
}
