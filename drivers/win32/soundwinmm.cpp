// Sound for the Windows driver, through the platform's wave output (winmm).
// A thread of its own keeps eight buffers of 5 ms queued on the device from
// the library's queue (vx_soundTake), so the sound plays on without gaps
// while the program draws and a tone is heard at most the 40 ms the buffers
// hold after its sound() call; when the queue runs dry it submits nothing more and sleeps until the
// program queues more (vxd_soundMore) or a buffer comes back.
#include "vexa.h"

#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int buffers = 8;
constexpr int periodFrames = vx_soundRate / 200; // 5 ms

struct VxdWave {
    HWAVEOUT out;
    HANDLE wake; // set by the device when a buffer is done, and by vxd_soundMore
    WAVEHDR hdr[buffers];
    short data[buffers][periodFrames];
    volatile LONG written; // samples handed to the device so far
    volatile LONG closing; // the process is ending: hand over nothing more
};
VxdWave dv;

// Refills every buffer the device has given back, while there is sound.
void refill()
{
    for (int i = 0; i < buffers; ++i) {
        WAVEHDR& h = dv.hdr[i];
        if ((h.dwFlags & WHDR_INQUEUE) || dv.closing)
            continue;
        const int n = vx_soundTake(dv.data[i], periodFrames);
        if (n == 0)
            continue;
        for (int k = n; k < periodFrames; ++k)
            dv.data[i][k] = 0;
        if (waveOutWrite(dv.out, &h, sizeof h) == MMSYSERR_NOERROR)
            InterlockedExchangeAdd(&dv.written, periodFrames);
    }
}

DWORD WINAPI feed(LPVOID)
{
    for (;;) {
        WaitForSingleObject(dv.wake, INFINITE);
        refill();
    }
}

// At the end of the process: what is still queued stops, and the device is
// closed, so that it lets go of (and a device that buffers writes, such as
// a file, puts out) everything that was played.
void closeDevice()
{
    InterlockedExchange(&dv.closing, 1);
    waveOutReset(dv.out);
    for (WAVEHDR& h : dv.hdr)
        waveOutUnprepareHeader(dv.out, &h, sizeof h);
    waveOutClose(dv.out);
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
    if (r == MMSYSERR_BADDEVICEID || r == MMSYSERR_NODRIVER) {
        std::fputs("vexa: no sound: no wave output device; the program goes on in silence\n", stderr);
        return 0;
    }
    if (r != MMSYSERR_NOERROR) {
        std::fprintf(stderr, "vexa: no sound: the wave output refused (error %u); the program goes on in silence\n",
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
        std::fputs("vexa: no sound: no thread to feed it; the program goes on in silence\n", stderr);
        return 0;
    }
    CloseHandle(t);
    std::atexit(closeDevice);
    return 1;
}

void vxd_soundMore()
{
    SetEvent(dv.wake);
}

// What was handed over and not yet played, by the device's own count of
// the samples it has played.
int vxd_soundHeld()
{
    MMTIME t{};
    t.wType = TIME_SAMPLES;
    if (waveOutGetPosition(dv.out, &t, sizeof t) != MMSYSERR_NOERROR || t.wType != TIME_SAMPLES)
        return 0;
    const long long left = (long long)dv.written - (long long)t.u.sample;
    return left > 0 ? int(left) : 0;
}
