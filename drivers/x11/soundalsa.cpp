// Sound for the X11 driver, through ALSA's default device (which reaches a
// PulseAudio or PipeWire desktop through their ALSA plugins). A thread of
// its own feeds the device from the library's queue (vx_soundTake), so the
// sound plays on without gaps while the program draws; the program's thread
// only opens the device and asks how much it still holds.
//
// Latency: the device buffer holds 20 ms in periods of 5 ms, so a tone
// reaches the device within a period of its sound() call and is heard
// within the buffer after that. When the queue runs dry the thread lets
// the device play out what it holds, then sleeps until more is queued:
// a program that made a sound once costs nothing afterwards.
//
// ALSA prints its own errors on standard error, several lines for one missing
// device, which looks like a crash to someone without a sound card; its
// printer is replaced by one that keeps the first message, and vexa's one
// line says what was tried and what ALSA said.
#include "vexa.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <thread>

namespace {

constexpr int periodFrames = vx_soundRate / 200; // 5 ms
constexpr unsigned latencyUs = 20000;

struct VxdAlsa {
    snd_pcm_t* pcm;
    std::atomic<unsigned> more; // counts vxd_soundMore calls: the thread waits on it
    std::atomic<int> held;      // frames the device holds, as the thread last saw
};
VxdAlsa alsa;

// ALSA's first error message since the device was asked for, for vexa's line.
char alsaSaid[160];

void keepFirstError(const char*, int, const char*, int, const char* fmt, ...)
{
    if (alsaSaid[0])
        return;
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(alsaSaid, sizeof alsaSaid, fmt, args);
    va_end(args);
}

// Writes a whole period, recovering from an underrun; false when the device
// has failed for good.
bool writePeriod(const short* frames)
{
    int left = periodFrames;
    while (left > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(alsa.pcm, frames + (periodFrames - left), left);
        if (n < 0)
            n = snd_pcm_recover(alsa.pcm, int(n), 1);
        if (n < 0)
            return false;
        left -= int(n);
    }
    return true;
}

void updateHeld()
{
    snd_pcm_sframes_t d = 0;
    alsa.held = snd_pcm_delay(alsa.pcm, &d) == 0 && d > 0 ? int(d) : 0;
}

// After a failed device: the queue still drains in real time, unheard, so
// that soundLeft goes on counting down.
[[noreturn]] void silence()
{
    short frames[periodFrames];
    for (;;) {
        const unsigned seen = alsa.more.load();
        if (vx_soundTake(frames, periodFrames) == 0)
            alsa.more.wait(seen);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void feed()
{
    short frames[periodFrames];
    for (;;) {
        const unsigned seen = alsa.more.load();
        const int n = vx_soundTake(frames, periodFrames);
        if (n == 0) {
            // Dry: the device plays out what it has, then the thread sleeps
            // until the program queues more.
            snd_pcm_drain(alsa.pcm);
            alsa.held = 0;
            alsa.more.wait(seen);
            snd_pcm_prepare(alsa.pcm);
            continue;
        }
        for (int i = n; i < periodFrames; ++i)
            frames[i] = 0;
        if (!writePeriod(frames)) {
            std::fputs("vexa: the sound device failed; the program goes on in silence\n", stderr);
            alsa.held = 0;
            silence();
        }
        updateHeld();
    }
}

} // namespace

int vxd_soundOpen()
{
    snd_lib_error_set_handler(keepFirstError);
    alsaSaid[0] = 0;
    int err = snd_pcm_open(&alsa.pcm, "default", SND_PCM_STREAM_PLAYBACK, 0);
    if (err == 0)
        err = snd_pcm_set_params(alsa.pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, vx_soundRate, 1,
                                 latencyUs);
    if (err != 0) {
        std::fprintf(stderr,
                     "vexa: no sound: ALSA's device \"default\" did not open (%s%s%s); the program goes on in "
                     "silence\n",
                     alsaSaid, alsaSaid[0] ? ": " : "", snd_strerror(err));
        if (alsa.pcm)
            snd_pcm_close(alsa.pcm);
        alsa.pcm = nullptr;
        return 0;
    }
    std::thread(feed).detach();
    return 1;
}

void vxd_soundMore()
{
    alsa.more.fetch_add(1);
    alsa.more.notify_one();
}

int vxd_soundHeld()
{
    return alsa.held.load();
}
