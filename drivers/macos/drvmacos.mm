// The AppKit driver: one NSWindow whose view draws the image, a 10 ms tick
// from the monotonic clock and an event pump that the program owns and runs
// only while it waits (finishLaunching, then nextEventMatchingMask and
// sendEvent:, never [NSApp run]). It provides the vxd_* operations of vexa.h
// and main around vxMain, and meets the driver contract written there: exit
// status 0 when the program returns, its window is closed or the user quits
// (Cmd-Q); 1, said on stderr, when no window can be shown or the library
// gives a reason (vx_exitReason); the window titled by vx_title or setTitle; ticks from drivers/common/ticks.h.
//
// This file is the entry, the errors and the clock; the window, painting
// and its events are macwindow.mm, keys mackeys.mm (macdriver.h). The same
// sources build on a Mac and under GNUstep; what differs between them (the
// activation policy, fullscreen, Retina backing, the way pixels reach the
// screen, the Quit menu, sound) sits behind macos.h, in apple/ for a Mac
// and gnustep.mm elsewhere. Manual reference counting throughout, which
// both compilers and both runtimes share.
//
// vxd_openWin returns once the window is ordered front and its first paint
// has been drawn and flushed, after a bounded pump for the window system to
// show it. While a prompt waits for standard input the window is pumped,
// so that it repaints and a close ends the program.
#include "macdriver.h"

#include "macrecord.h"
#include "selftest.h"
#include "vexa.h"

#include <poll.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

VxdMac vxd_mac;

namespace {

long long monoNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1'000'000'000 + t.tv_nsec;
}

long long sinceStart()
{
    return monoNs() - ((long long)vxd_mac.t0.tv_sec * 1'000'000'000 + vxd_mac.t0.tv_nsec);
}

NSDate* nextTickDate()
{
    return [NSDate dateWithTimeIntervalSinceNow:double(vxd_untilTick(vxd_mac.ticks, sinceStart())) / 1e9];
}

// An exception AppKit raised and nothing caught: the window cannot be
// shown (or no longer), which ends the program with status 1.
void uncaught(NSException* e)
{
    std::fprintf(stderr, "%s: the window system failed: %s\n", vxd_mac.title[0] ? vxd_mac.title : "vexa",
                 [[e reason] UTF8String]);
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

long long macNowMs()
{
    return monoNs() / 1'000'000;
}

[[noreturn]] void macCannotShow(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", vxd_mac.title[0] ? vxd_mac.title : "vexa", what);
    vxd_mac.status = 1;
    vxd_mac.ending = true;
    vxd_exit();
}

// ---------------------------------------------------------------------------
// The driver interface.

int vxd_openWin(int w, int h)
{
    // GNUstep raises when it cannot reach the X server, and its exceptions
    // cannot be caught across its frames here: the handler says so and ends.
    NSSetUncaughtExceptionHandler(uncaught);
    vxm_startApp();
    if (!NSApp)
        macCannotShow("cannot connect to the window server");
    if (!vxm_paintOpen(w, h))
        macCannotShow("out of memory");
    macOpenWindow(w, h);

    // A recording asked for from the start: its first frame is the first paint.
    if (const char* path = std::getenv("VEXA_RECORD"); path && *path)
        vxm_recordStart(vxd_mac.title, path, w, h, macNowMs());
    macShowWindow();
    if (!vxm_selfTestStart(vxd_mac.win, vxd_mac.view)) {
        vxd_mac.status = 1;
        vxd_mac.ending = true;
        vxd_exit();
    }
    clock_gettime(CLOCK_MONOTONIC, &vxd_mac.t0);
    vxd_mac.ticks.next = 1;
    return 1;
}

void vxd_flshWin(int w, int h, int x, int y)
{
    if (vxd_mac.win)
        macMark(x, y, w, h);
}

void vxd_waitNF()
{
    if (!vxd_mac.win) { // no window: nothing to pump, and no tick either
        const timespec t{0, 2'000'000};
        nanosleep(&t, nullptr);
        return;
    }
    macHandleEvents([NSDate distantPast]);
    macPaint();
    if (vxm_selfTestPump(sinceStart() / 1'000'000, vxd_mac.layout)) {
        vxd_mac.ending = true; // the self-test is done: closed as by its close button
        vxd_exit();
    }
    // A wait for ever sees no clock: it sleeps until an event comes.
    if (vx_waitsForever()) {
        macHandleEvents([NSDate distantFuture]);
        return;
    }
    // The tick that ends a wait returns to it at once, with every event
    // that came before it.
    if (vxd_tick(vxd_mac.ticks, sinceStart()))
        return;
    macHandleEvents(nextTickDate());
}

void vxd_exit()
{
    if (!vxd_mac.ending && vx_exitReason()) {
        std::fprintf(stderr, "%s: %s\n", vxd_mac.title[0] ? vxd_mac.title : "vexa", vx_exitReason());
        vxd_mac.status = 1;
    }
    vxd_mac.ending = true;
    vxm_recordStop(macNowMs());
    vx_exit();
    macReleaseWindow();
    std::longjmp(vxd_mac.env, 1);
}

// Pumps while standard input has nothing to read, so that the window
// repaints and a close ends the program, as during a wait, but without
// ticks. AppKit's loop does not watch the descriptor: it is looked at
// between events, at least every 20 ms.
void vxd_waitStdin()
{
    if (!vxd_mac.win)
        return;
#ifdef __GLIBC__
    if (stdin->_IO_read_ptr < stdin->_IO_read_end)
        return; // bytes the C library holds already, which the descriptor will not signal
#endif
    for (;;) {
        pollfd p{0, POLLIN, 0};
        if (poll(&p, 1, 0) != 0)
            return; // readable, at its end, in error, or interrupted: the read decides
        macHandleEvents([NSDate dateWithTimeIntervalSinceNow:0.02]);
        macPaint();
    }
}

void vxd_setTitle(const char* title)
{
    std::snprintf(vxd_mac.asked, sizeof vxd_mac.asked, "%s", title);
    if (vxd_mac.win)
        macShowTitle();
}

int vxd_getSeed()
{
    return int(std::time(nullptr));
}

int main(int argc, char** argv)
{
    vx_title(argc > 0 && argv[0] ? argv[0] : "", vxd_mac.title);
    vxd_mac.pool = [[NSAutoreleasePool alloc] init];
    if (setjmp(vxd_mac.env) == 0) {
        vx_init();
        vxMain();
    }
    vxm_recordStop(macNowMs());
    vx_exit();
    macReleaseWindow();
    [vxd_mac.pool drain];
    return vxd_mac.status;
}
