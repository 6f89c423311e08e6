// The outline of a new vexa driver: every operation a port provides, each
// with what the library relies on (vexa.h, "The driver interface"), and
// nothing behind it. It is built with the other drivers, linked to a
// program, so that it stays in step with the contract; a port starts as a
// copy of this file and fills in each function from its platform.
//
// This outline has no window: openWin works on an image that nothing shows,
// and, as the contract asks of a driver whose window cannot be shown, it
// says so and ends with exit status 1.
//
// The checklist of a port:
//   [ ] main (or the platform's entry point): record the jump point first,
//       then vx_init (which calls vxd_exit when it cannot allocate, and so
//       needs the jump point), then vxMain; after vxMain returns, or after a
//       jump back from vxd_exit, vx_exit and end the process with the exit
//       status.
//   [ ] vxd_openWin: show the image 1:1 (the whole of it painted before it
//       returns), titled by vx_title from the program's path, and start the
//       10 ms tick; a window that cannot be shown ends the program with a
//       message and status 1.
//   [ ] vxd_flshWin: remember the rectangle (drivers/common/rects.h) for the
//       next pump; nothing with no window.
//   [ ] vxd_waitNF: paint what was marked or exposed, handle every event
//       waiting (keys and the mouse through vx_keyChar, vx_keyPress,
//       vx_keyRelease, vx_keysUp, vx_pointer, vx_wheel), deliver at most one
//       tick (drivers/common/ticks.h) adding 10 to vx_work.clk, sleep until
//       the next event or tick; a closed window goes on to vxd_exit.
//   [ ] vxd_exit: when vx_exitReason() gives a reason, print it after the
//       program's name and end with status 1; stop the tick, release what
//       the driver holds, vx_exit, then jump back to the entry point; exit
//       status 0 for a closed window.
//   [ ] vxd_getSeed: a seed that changes from run to run.
//   [ ] vxd_setTitle: the window's title, now or when it opens.
//   [ ] vxd_savePng: the image as a PNG file (drivers/common/pngencode.h).
//   [ ] vxd_waitStdin: before a prompt reads standard input, keep the window
//       alive (repaint, close) until there is something to read.
//   [ ] the pump may sleep without ticks while vx_waitsForever() is 1.
//   [ ] sound: vxd_soundOpen opens the device at the first sound call (or
//       says why not and returns 0); the device is fed from vx_soundTake on
//       a thread or callback of the driver's own, so that it never waits for
//       the pump; vxd_soundHeld counts what the device still holds.
#include "vexa.h"

#include <csetjmp>
#include <cstdio>
#include <ctime>

namespace {

// The driver's state: the jump point and the exit status.
struct VxdTemplate {
    std::jmp_buf env;
    int status;
};
VxdTemplate outline;

} // namespace

int vxd_openWin(int, int)
{
    std::fputs("vexa: this driver has no window to show\n", stderr);
    outline.status = 1;
    vxd_exit();
}

void vxd_flshWin(int, int, int, int)
{
}

void vxd_waitNF()
{
}

void vxd_exit()
{
    if (vx_exitReason()) {
        std::fprintf(stderr, "vexa: %s\n", vx_exitReason());
        outline.status = 1;
    }
    vx_exit();
    std::longjmp(outline.env, 1);
}

// No audio device: the library drops every tone.
int vxd_soundOpen()
{
    std::fputs("vexa: this driver has no sound\n", stderr);
    return 0;
}

void vxd_soundMore()
{
}

int vxd_soundHeld()
{
    return 0;
}

// No window to keep alive.
void vxd_waitStdin()
{
}

int vxd_getSeed()
{
    return int(std::time(nullptr));
}

// A window of the platform would be titled here ("": the program's name).
void vxd_setTitle(const char*)
{
}

// The image through drivers/common/pngencode.h, written by the platform's means.
int vxd_savePng(const char*)
{
    return 0;
}

int main()
{
    if (setjmp(outline.env) == 0) {
        vx_init();
        vxMain();
    }
    vx_exit();
    return outline.status;
}
