// The recorder (recorder.h).
#include "recorder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

void fail(VxdRecorder& r, const char* why)
{
    if (!r.failed)
        r.failed = why;
}

// Hands what the encoder made to the driver and empties the sink.
void drain(VxdRecorder& r)
{
    if (r.out.failed)
        fail(r, "out of memory");
    else if (!r.failed && r.out.size)
        if (const char* why = r.put(r.to, r.out.data, r.out.size))
            fail(r, why);
    r.out.size = 0;
    r.out.failed = false;
}

// The pending frame goes out, shown for steps steps: in pieces of the
// GIF's longest delay, each a repeat of the frame.
void emit(VxdRecorder& r, long long steps)
{
    const long long most = vxd_recMaxDelayMs / 10;
    do {
        const long long now = std::min(steps, most);
        vxd_gifFrame(r.gif, r.out, r.pending, now * 10);
        ++r.frames;
        drain(r);
        steps -= now;
    } while (steps > 0 && !r.failed);
}

} // namespace

const char* vxd_recStart(VxdRecorder& r, int w, int h, long long nowMs, VxdRecPut put, void* to)
{
    vxd_recFree(r);
    const std::size_t n = std::size_t(w) * std::size_t(h);
    if (w < 1 || h < 1 || std::size_t(w) > std::size_t(-1) / sizeof(std::uint32_t) / std::size_t(h))
        return "out of memory";
    r.pending = static_cast<std::uint32_t*>(std::malloc(n * sizeof(std::uint32_t)));
    if (!r.pending)
        return "out of memory";
    if (const char* why = vxd_gifBegin(r.gif, r.out, w, h)) {
        vxd_recFree(r);
        return why;
    }
    r.w = w;
    r.h = h;
    r.put = put;
    r.to = to;
    r.startMs = nowMs;
    drain(r);
    if (r.failed) {
        const char* why = r.failed;
        vxd_recFree(r);
        return why;
    }
    r.on = true;
    return nullptr;
}

void vxd_recFrame(VxdRecorder& r, const int* px, long long nowMs)
{
    if (!r.on || r.failed)
        return;
    const std::size_t n = std::size_t(r.w) * std::size_t(r.h);
    if (r.havePending) {
        bool same = true;
        for (std::size_t i = 0; same && i < n; ++i)
            same = r.pending[i] == (std::uint32_t(px[i]) & 0xFFFFFFu);
        if (same)
            return; // the same picture: the pending frame is shown longer
        const long long step = vxd_recStep(r, nowMs);
        if (step <= r.pendingStep) {
            // Replaced within its step: never shown, and the new frame takes its place in time.
        } else {
            emit(r, step - r.pendingStep);
            r.pendingStep = step;
        }
    } else {
        r.pendingStep = vxd_recStep(r, nowMs);
    }
    for (std::size_t i = 0; i < n; ++i)
        r.pending[i] = std::uint32_t(px[i]) & 0xFFFFFFu;
    r.havePending = true;
}

const char* vxd_recStop(VxdRecorder& r, long long nowMs)
{
    if (!r.on)
        return nullptr;
    if (r.havePending && !r.failed)
        emit(r, std::max(vxd_recStep(r, nowMs) - r.pendingStep, 1LL));
    if (!r.failed) {
        vxd_gifFinish(r.gif, r.out);
        drain(r);
    }
    const char* why = r.failed;
    if (!why && r.frames == 0)
        why = "no frame was shown";
    const int frames = r.frames;
    vxd_recFree(r);
    r.frames = frames;
    return why;
}

long long vxd_recStep(const VxdRecorder& r, long long nowMs)
{
    const long long d = nowMs - r.startMs;
    return d >= 0 ? (d + 5) / 10 : 0; // a clock that went back stays at the start
}

void vxd_recFree(VxdRecorder& r)
{
    vxd_gifFree(r.gif);
    vxd_bytesFree(r.out);
    std::free(r.pending);
    r = VxdRecorder{};
}
