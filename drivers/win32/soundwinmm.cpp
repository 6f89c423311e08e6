// Sound for the Windows driver, through the platform's wave output (winmm).
// A thread of its own keeps four buffers of 5 ms queued on the device from
// the library's queue (vx_soundTake), so the sound plays on without gaps
// while the program draws and a tone is heard within 20 ms of its sound()
// call; when the queue runs dry it submits nothing more and sleeps until the
// program queues more (vxd_soundMore) or a buffer comes back.
#include "vexa.h"

#include <windows.h>
#include <mmsystem.h>

#include <cstdio>

namespace {

constexpr int buffers = 4;
constexpr int periodFrames = vx_soundRate / 200; // 5 ms

struct VxdWave {
    HWAVEOUT out;
    HANDLE wake; // set by the device when a buffer is done, and by vxd_soundMore
    WAVEHDR hdr[buffers];
    short data[buffers][periodFrames];
    volatile LONG queued; // buffers on the device
};
VxdWave dv;

// Refills every buffer the device has given back, while there is sound.
void refill()
{
    LONG onDevice = 0;
    for (int i = 0; i < buffers; ++i) {
        WAVEHDR& h = dv.hdr[i];
        if (h.dwFlags & WHDR_INQUEUE) {
            ++onDevice;
            continue;
        }
        const int n = vx_soundTake(dv.data[i], periodFrames);
        if (n == 0)
            continue;
        for (int k = n; k < periodFrames; ++k)
            dv.data[i][k] = 0;
        if (waveOutWrite(dv.out, &h, sizeof h) == MMSYSERR_NOERROR)
            ++onDevice;
    }
    InterlockedExchange(&dv.queued, onDevice);
}

DWORD WINAPI feed(LPVOID)
{
    for (;;) {
        WaitForSingleObject(dv.wake, INFINITE);
        refill();
    }
}

} // namespace

int vxd_soundOpen()
{
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = vx_soundRate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 2;
    f.nAvgBytesPerSec = vx_soundRate * 2;
    dv.wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const MMRESULT r = dv.wake ? waveOutOpen(&dv.out, WAVE_MAPPER, &f, DWORD_PTR(dv.wake), 0, CALLBACK_EVENT)
                               : MMSYSERR_NOMEM;
    if (r != MMSYSERR_NOERROR) {
        std::fprintf(stderr, "vexa: no sound (the wave output refused, error %u); the program goes on in silence\n",
                     unsigned(r));
        return 0;
    }
    for (int i = 0; i < buffers; ++i) {
        dv.hdr[i].lpData = reinterpret_cast<LPSTR>(dv.data[i]);
        dv.hdr[i].dwBufferLength = sizeof dv.data[i];
        waveOutPrepareHeader(dv.out, &dv.hdr[i], sizeof dv.hdr[i]);
    }
    HANDLE t = CreateThread(nullptr, 0, feed, nullptr, 0, nullptr);
    if (!t) {
        std::fputs("vexa: no sound (no thread to feed it); the program goes on in silence\n", stderr);
        return 0;
    }
    CloseHandle(t);
    return 1;
}

void vxd_soundMore()
{
    SetEvent(dv.wake);
}

int vxd_soundHeld()
{
    return int(dv.queued) * periodFrames;
}
