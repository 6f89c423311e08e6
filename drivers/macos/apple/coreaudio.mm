// Apple only: sound through CoreAudio, an AudioQueue of 44100 Hz mono
// 16-bit samples that pulls the library's queue (vx_soundTake) from the
// AudioQueue's own thread, in buffers of 5 ms with 20 ms held ahead, as the
// ALSA driver does, so the sound plays on while the program draws. Where
// there is no output device the program runs on in silence, said once.
#include "vexa.h"

#include <AudioToolbox/AudioToolbox.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int periodFrames = vx_soundRate / 200; // 5 ms
constexpr int buffers = 4;                       // 20 ms ahead

struct VxmAudio {
    AudioQueueRef queue;
    std::atomic<int> held;                // samples taken and not yet played, as far as the queue has said
    int taken[buffers];                   // the samples of the library's in each buffer
};
VxmAudio au;

// A buffer came back played: refilled from the library's queue (silence
// where it runs dry) and queued again.
void refill(void*, AudioQueueRef q, AudioQueueBufferRef b)
{
    const int i = int(reinterpret_cast<std::intptr_t>(b->mUserData));
    short* out = static_cast<short*>(b->mAudioData);
    const int n = vx_soundTake(out, periodFrames);
    std::memset(out + n, 0, std::size_t(periodFrames - n) * sizeof(short));
    au.held += n - au.taken[i];
    au.taken[i] = n;
    b->mAudioDataByteSize = periodFrames * sizeof(short);
    AudioQueueEnqueueBuffer(q, b, 0, nullptr);
}

} // namespace

int vxd_soundOpen()
{
    AudioStreamBasicDescription f{};
    f.mSampleRate = vx_soundRate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kLinearPCMFormatFlagIsSignedInteger | kLinearPCMFormatFlagIsPacked;
    f.mBytesPerPacket = f.mBytesPerFrame = sizeof(short);
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = 1;
    f.mBitsPerChannel = 16;
    OSStatus st = AudioQueueNewOutput(&f, refill, nullptr, nullptr, nullptr, 0, &au.queue);
    for (int i = 0; st == noErr && i < buffers; ++i) {
        AudioQueueBufferRef b = nullptr;
        st = AudioQueueAllocateBuffer(au.queue, periodFrames * sizeof(short), &b);
        if (st == noErr) {
            b->mUserData = reinterpret_cast<void*>(std::intptr_t(i));
            refill(nullptr, au.queue, b);
        }
    }
    if (st == noErr)
        st = AudioQueueStart(au.queue, nullptr);
    if (st != noErr) {
        std::fprintf(stderr, "vexa: no sound: CoreAudio's output failed (%d); the program goes on in silence\n",
                     int(st));
        if (au.queue)
            AudioQueueDispose(au.queue, true);
        au.queue = nullptr;
        return 0;
    }
    return 1;
}

// The queue pulls by itself.
void vxd_soundMore()
{
}

int vxd_soundHeld()
{
    return au.held;
}
