// The X11 window's recorder (x11record.h): the common recorder and output
// file, with the encoding on a thread of its own.
//
// Encoding a frame of many colours that changed everywhere costs several
// milliseconds, most of a frame's time, so the pump only copies the image
// (0.2 to 0.4 ms for 640x400) and hands it with its time to the encoder's
// thread, which takes the frames in order; a frame of the same 10 ms step as
// the last one waiting replaces it there. At most a few frames wait; when
// they all do, the pump waits for the encoder rather than drop a frame.
#include "x11record.h"

#include "../common/outfile.h"
#include "../common/recorder.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t queueFrames = 4; // frames waiting for the encoder, at most

struct Frame {
    std::vector<int> px;
    long long ms;
};

struct X11Recording {
    std::string name; // the program, for messages
    std::string path; // as given, for messages
    VxdOutFile file;
    std::string fileWhy; // why the file could not be written, for the recorder
    VxdRecorder recorder; // used by the encoder's thread until it is joined
    std::size_t words;
    bool outOfMemory;
    // Between the pump and the encoder's thread.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Frame> queue;
    std::vector<std::vector<int>> spare; // buffers the encoder is done with
    bool closing;
    std::thread encoder;
};
X11Recording* recording; // while a recording runs
bool anyFailed;

long long msOf(long long ns)
{
    return ns / 1'000'000;
}

const char* putInFile(void* to, const unsigned char* p, std::size_t n)
{
    X11Recording& r = *static_cast<X11Recording*>(to);
    r.fileWhy = vxd_outWrite(r.file, p, n);
    return r.fileWhy.empty() ? nullptr : r.fileWhy.c_str();
}

void say(const X11Recording& r, const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", r.name.c_str(), what.c_str());
}

void fail(X11Recording& r, const std::string& why)
{
    say(r, "cannot record to " + r.path + ": " + why);
    anyFailed = true;
}

void encode(X11Recording& r)
{
    for (;;) {
        std::unique_lock<std::mutex> hold(r.lock);
        r.changed.wait(hold, [&] { return !r.queue.empty() || r.closing; });
        if (r.queue.empty())
            return;
        Frame f = std::move(r.queue.front());
        r.queue.pop_front();
        hold.unlock();
        vxd_recFrame(r.recorder, f.px.data(), f.ms);
        hold.lock();
        r.spare.push_back(std::move(f.px));
        r.changed.notify_all();
    }
}

} // namespace

bool vxd_recordStart(const char* name, const char* path, int w, int h, long long nowNs)
{
    if (recording)
        return true;
    recording = new (std::nothrow) X11Recording{};
    if (!recording) {
        std::fprintf(stderr, "%s: cannot record to %s: out of memory\n", name, path);
        anyFailed = true;
        return false;
    }
    X11Recording& r = *recording;
    r.name = name;
    r.path = path;
    r.words = std::size_t(w) * std::size_t(h);
    std::string why = vxd_outOpen(r.file, r.path.c_str());
    if (why.empty())
        if (const char* no = vxd_recStart(r.recorder, w, h, msOf(nowNs), putInFile, &r))
            why = no;
    if (why.empty()) {
        try {
            r.encoder = std::thread(encode, std::ref(r));
        } catch (...) {
            why = "out of memory";
        }
    }
    if (!why.empty()) {
        fail(r, why);
        vxd_recFree(r.recorder);
        vxd_outDiscard(r.file);
        delete recording;
        recording = nullptr;
        return false;
    }
    say(r, "recording to " + r.path);
    return true;
}

bool vxd_recording()
{
    return recording != nullptr;
}

void vxd_recordFrame(const int* image, long long nowNs)
{
    if (!recording || recording->outOfMemory)
        return;
    X11Recording& r = *recording;
    const long long ms = msOf(nowNs);
    std::unique_lock<std::mutex> hold(r.lock);
    // A frame of the same 10 ms step as the one still waiting takes its
    // place, as the recorder would make it: the encoder never sees the first.
    if (!r.queue.empty() && vxd_recStep(r.recorder, r.queue.back().ms) == vxd_recStep(r.recorder, ms)) {
        std::memcpy(r.queue.back().px.data(), image, r.words * sizeof(int));
        r.queue.back().ms = ms;
        return;
    }
    r.changed.wait(hold, [&] { return r.queue.size() < queueFrames; });
    std::vector<int> px;
    if (!r.spare.empty()) {
        px = std::move(r.spare.back());
        r.spare.pop_back();
    }
    hold.unlock();
    try {
        px.resize(r.words);
    } catch (...) {
        r.outOfMemory = true; // told at the end; the frames stop here
        return;
    }
    std::memcpy(px.data(), image, r.words * sizeof(int));
    hold.lock();
    r.queue.push_back({std::move(px), ms});
    r.changed.notify_all();
}

void vxd_recordStop(long long nowNs)
{
    if (!recording)
        return;
    X11Recording& r = *recording;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        r.closing = true;
    }
    r.changed.notify_all();
    r.encoder.join();
    const char* no = vxd_recStop(r.recorder, msOf(nowNs));
    std::string why = r.outOfMemory ? "out of memory" : no ? no : "";
    const int frames = r.recorder.frames;
    if (why.empty()) {
        why = vxd_outFinish(r.file, false);
        if (why == vxd_outNoReader) {
            say(r, "waiting for a process to read " + r.path);
            why = vxd_outFinish(r.file, true);
        }
    }
    if (why.empty())
        say(r, "recorded " + std::to_string(frames) + (frames == 1 ? " frame to " : " frames to ") + r.path);
    else
        fail(r, why);
    vxd_outDiscard(r.file);
    delete recording;
    recording = nullptr;
}

bool vxd_recordFailed()
{
    return anyFailed;
}
