// A recording of what a window shows, as an animated GIF: the one recorder
// of every driver. The driver says when a frame is taken (each time it
// shows the image) and where the bytes go (a function it gives); the
// recorder keeps the frame pending until the next shows how long it was
// shown, and encodes it with the project's GIF encoder (gif.h).
//
// Time runs in 10 ms steps from the start of the recording (the GIF's own
// unit), each moment rounded to the nearest step, so that rounding never
// drifts: a frame shown from step a to step b lasts (b - a) * 10 ms. A
// frame replaced within the step it was taken in is never shown (a screen
// would have shown it too briefly to matter), and a frame the same as the
// pending one only makes that one last longer. The last frame lasts at
// least one step. A frame shown longer than the GIF's delay field holds
// (655.35 s) is written as that many repeats as it needs, so the
// animation keeps its time.
//
//   VxdRecorder r{};
//   if (const char* why = vxd_recStart(r, w, h, nowMs, put, to)) ... // not recording
//   vxd_recFrame(r, image, nowMs);              // each frame shown
//   const char* why = vxd_recStop(r, nowMs);     // null: r.frames frames went out
//
// The first failure (memory, or the put function's) stops the recording:
// the later frames are ignored and vxd_recStop says why. Nothing here
// prints; the driver says what happened.
#pragma once

#include "bytes.h"
#include "gif.h"

#include <cstddef>
#include <cstdint>

// Where the bytes go: writes n bytes from p to the driver's destination to;
// null when it did, or why not.
using VxdRecPut = const char* (*)(void* to, const unsigned char* p, std::size_t n);

struct VxdRecorder {
    bool on;               // between vxd_recStart and vxd_recStop
    int w, h;
    VxdGif gif;
    VxdBytes out;          // what the encoder made, until put
    VxdRecPut put;
    void* to;
    std::uint32_t* pending; // the last frame taken, colour words with the top byte 0
    bool havePending;
    long long startMs;      // when the recording started
    long long pendingStep;  // the step at which the pending frame was taken
    int frames;             // GIF frames put so far
    const char* failed;     // why the recording failed, or null
};

// The largest delay of one GIF frame, in ms.
constexpr long long vxd_recMaxDelayMs = 655350;

// Starts recording frames of w x h pixels at nowMs, the bytes going to
// put(to, ...). Null when it runs; else why not, and nothing is held.
const char* vxd_recStart(VxdRecorder& r, int w, int h, long long nowMs, VxdRecPut put, void* to);
// The image (w x h colour words, the top byte ignored) as shown at nowMs.
void vxd_recFrame(VxdRecorder& r, const int* px, long long nowMs);
// Ends the recording at nowMs: the pending frame, the trailer. Null when
// every byte went out (r.frames says how many frames), else why not.
// Everything is freed; r can start again.
const char* vxd_recStop(VxdRecorder& r, long long nowMs);
// Frees everything without another byte: for a recording abandoned.
void vxd_recFree(VxdRecorder& r);
// The 10 ms step of the recording nearest to nowMs: two frames of one step
// are one frame, the later. (It reads only the start, so a driver that
// hands frames to another thread may ask it while that thread records.)
long long vxd_recStep(const VxdRecorder& r, long long nowMs);
