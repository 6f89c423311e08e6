// Sound for the web driver: the library's samples handed to the page's Web
// Audio (sound.js), about a second ahead of what is heard.
#include "vexa.h"

#include <emscripten.h>

extern "C" {
int vxw_soundOpen();                     // the page's audio: 1, or 0 (it says why)
int vxw_soundHeld();                     // samples scheduled and not yet played
void vxw_soundPush(const short* s, int n); // schedules n samples after the last
void vxw_soundWake();                    // starts the page's top-up timer
}

namespace {

constexpr int ahead = vx_soundRate;      // how far ahead the schedule runs
constexpr int chunk = vx_soundRate / 10; // one buffer: 100 ms

} // namespace

// Schedules queued sound until it runs a second ahead; called after tones
// were queued and by the page's timer. The samples taken.
extern "C" EMSCRIPTEN_KEEPALIVE int vxw_soundTopUp()
{
    static short buf[chunk];
    int taken = 0;
    while (vxw_soundHeld() < ahead) {
        const int n = vx_soundTake(buf, chunk);
        if (n == 0)
            break;
        vxw_soundPush(buf, n);
        taken += n;
    }
    return taken;
}

int vxd_soundOpen()
{
    return vxw_soundOpen();
}

void vxd_soundMore()
{
    vxw_soundTopUp();
    vxw_soundWake();
}

int vxd_soundHeld()
{
    return vxw_soundHeld();
}
