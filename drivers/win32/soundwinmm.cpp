// Sound for the Windows driver, through the platform's wave output (winmm).
// A thread of its own keeps eight buffers of 5 ms queued on the device from
// the library's queue (vx_soundTake), so the sound plays on without gaps
// while the program draws and a tone is heard at most the 40 ms the buffers
// hold after its sound() call; when the queue runs dry it submits nothing
// more and sleeps until the program queues more (vxd_soundMore) or a buffer
// comes back.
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
VxdWave wave;

// Refills every buffer the device has given back, while there is sound.
void refill()
{
    for (int i = 0; i < buffers; ++i) {
        WAVEHDR& h = wave.hdr[i];
        if ((h.dwFlags & WHDR_INQUEUE) || wave.closing)
            continue;
        const int n = vx_soundTake(wave.data[i], periodFrames);
        if (n == 0)
            continue;
        for (int k = n; k < periodFrames; ++k)
            wave.data[i][k] = 0;
        if (waveOutWrite(wave.out, &h, sizeof h) == MMSYSERR_NOERROR)
            InterlockedExchangeAdd(&wave.written, periodFrames);
    }
}

DWORD WINAPI feed(LPVOID)
{
    for (;;) {
        WaitForSingleObject(wave.wake, INFINITE);
        refill();
    }
}

// At the end of the process: what is still queued stops, and the device is
// closed, so that it lets go of (and a device that buffers writes, such as
// a file, puts out) everything that was played.
void closeDevice()
{
    InterlockedExchange(&wave.closing, 1);
    waveOutReset(wave.out);
    for (WAVEHDR& h : wave.hdr)
        waveOutUnprepareHeader(wave.out, &h, sizeof h);
    waveOutClose(wave.out);
}

// Whether the program runs under Wine, whose own sound driver prints the
// errors of the host's sound library before vexa can say anything: the one
// line vexa prints then says where those came from.
bool underWine()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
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
    wave.wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const MMRESULT r = wave.wake ? waveOutOpen(&wave.out, WAVE_MAPPER, &f, DWORD_PTR(wave.wake), 0, CALLBACK_EVENT)
                               : MMSYSERR_NOMEM;
    if (r == MMSYSERR_BADDEVICEID || r == MMSYSERR_NODRIVER) {
        std::fputs(underWine() ? "vexa: no sound: Wine has no wave output device (any lines above are its sound "
                                 "driver's); the program goes on in silence\n"
                               : "vexa: no sound: no wave output device; the program goes on in silence\n",
                   stderr);
        return 0;
    }
    if (r != MMSYSERR_NOERROR) {
        std::fprintf(stderr, "vexa: no sound: the wave output refused (error %u); the program goes on in silence\n",
                     unsigned(r));
        return 0;
    }
    for (int i = 0; i < buffers; ++i) {
        wave.hdr[i].lpData = reinterpret_cast<LPSTR>(wave.data[i]);
        wave.hdr[i].dwBufferLength = sizeof wave.data[i];
        waveOutPrepareHeader(wave.out, &wave.hdr[i], sizeof wave.hdr[i]);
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
    SetEvent(wave.wake);
}

// What was handed over and not yet played, by the device's own count of
// the samples it has played.
int vxd_soundHeld()
{
    MMTIME t{};
    t.wType = TIME_SAMPLES;
    if (waveOutGetPosition(wave.out, &t, sizeof t) != MMSYSERR_NOERROR || t.wType != TIME_SAMPLES)
        return 0;
    const long long left = (long long)wave.written - (long long)t.u.sample;
    return left > 0 ? int(left) : 0;
}
