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

// Reserves every free range of the address space, then gives back fifteen
// of the last 64 KiB ones: 960 KiB, less than the 1 MB malloc that must fail,
// but room for what the system itself needs to write the report and make a
// window (a 64-bit Wine has none left otherwise, and fails its file calls
// and CreateWindow before the library's allocation can).
bool exhaust()
{
    void* spare[15] = {};
    unsigned kept = 0;
    for (SIZE_T size = SIZE_T(1) << 30; size >= 0x10000; size /= 2)
        while (void* r = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS))
            if (size == 0x10000)
                spare[kept++ % 15] = r;
    for (void* r : spare)
        if (r)
            VirtualFree(r, 0, MEM_RELEASE);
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
    // 3 MB, well above what the heap may still hold in pieces once the
    // address space is gone (a 64-bit heap keeps more than a 1 MB image).
    openWin(1024, 768);
    probeWrite("opened\n");
}
