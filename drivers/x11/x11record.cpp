// The X11 window's recorder (x11record.h), on the project's GIF encoder.
//
// A frame is copied when it is painted and handed on only once the next one
// comes, since a GIF frame carries its own delay. Delays are kept to GIF's
// 10 ms steps from the start of the recording, so that rounding never
// drifts; a frame that would last less than one step is replaced by the
// next, as a screen would have shown it too briefly to matter.
//
// Encoding a frame of many colours that changed everywhere costs several
// milliseconds, most of a frame's time: it runs on a thread of its own, so
// the pump only copies the image (0.2 to 0.4 ms for 640x400). At most a few frames wait for it; when
// they all do, the pump waits for the encoder rather than drop a frame.
#include "x11record.h"

#include "../common/gif.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t queueFrames = 4; // frames waiting for the encoder, at most

struct Frame {
    std::vector<std::uint32_t> px;
    long long delayMs;
};

struct VxdRecord {
    bool on;
    std::string name;     // the program, for messages
    std::string path;     // where the GIF goes
    std::string temp;     // where it is written until it is complete
    FILE* file;
    VxdGif gif;
    VxdBytes bytes;
    int w, h;
    std::vector<std::uint32_t> pending; // the last frame painted, not yet handed on
    bool havePending;
    long long startNs;      // when the recording began
    long long pendingStep;  // the 10 ms step from the start at which the pending frame appeared
    int frames;
    bool failed;            // written by the encoder's thread until it is joined
    // Between the pump and the encoder's thread.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Frame> queue;
    std::vector<std::vector<std::uint32_t>> spare; // buffers the encoder is done with
    bool closing;
    std::thread encoder;
};
VxdRecord* rec; // while a recording runs

// The temporary file's name where a signal handler can reach it.
char tempName[4096];

// A signal that ends the process while it records: the unfinished file is
// removed, then the signal takes its usual course.
void onEndingSignal(int sig)
{
    if (tempName[0])
        unlink(tempName);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Those that end a process by default, a crash of the program's own included.
constexpr int endingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
                                 SIGXCPU, SIGXFSZ, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT};

// While a recording runs, the signals that would end the process remove its
// temporary file first (those the program handles itself are left alone).
void guardTemp(const std::string* temp)
{
    if (temp) {
        std::snprintf(tempName, sizeof tempName, "%s", temp->c_str());
        for (int sig : endingSignals) {
            struct sigaction old {};
            sigaction(sig, nullptr, &old);
            if (old.sa_handler == SIG_DFL)
                signal(sig, onEndingSignal);
        }
        return;
    }
    for (int sig : endingSignals) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == onEndingSignal)
            signal(sig, SIG_DFL);
    }
    tempName[0] = 0;
}

long long stepOf(long long nowNs)
{
    return (nowNs - rec->startNs + 5'000'000) / 10'000'000;
}

// Writes what the encoder appended and empties the sink.
void flushBytes(VxdRecord& r)
{
    if (r.bytes.failed)
        r.failed = true;
    if (r.bytes.size && std::fwrite(r.bytes.data, 1, r.bytes.size, r.file) != r.bytes.size)
        r.failed = true;
    r.bytes.size = 0;
}

// The encoder's thread: frames in order, until the recording closes.
void encode(VxdRecord& r)
{
    for (;;) {
        std::unique_lock<std::mutex> hold(r.lock);
        r.changed.wait(hold, [&] { return !r.queue.empty() || r.closing; });
        if (r.queue.empty())
            return;
        Frame f = std::move(r.queue.front());
        r.queue.pop_front();
        hold.unlock();
        if (!r.failed) {
            for (std::uint32_t& p : f.px)
                p &= 0xFFFFFFu; // the colour words without the top byte, which the image may carry
            vxd_gifFrame(r.gif, r.bytes, f.px.data(), f.delayMs);
            flushBytes(r);
        }
        hold.lock();
        r.spare.push_back(std::move(f.px));
        r.changed.notify_all();
    }
}

// Hands the pending frame, shown until step, to the encoder.
void handOn(long long step)
{
    VxdRecord& r = *rec;
    std::unique_lock<std::mutex> hold(r.lock);
    r.changed.wait(hold, [&] { return r.queue.size() < queueFrames; });
    r.queue.push_back({std::move(r.pending), (step - r.pendingStep) * 10});
    if (!r.spare.empty()) {
        r.pending = std::move(r.spare.back());
        r.spare.pop_back();
    }
    r.changed.notify_all();
    ++r.frames;
}

void release()
{
    guardTemp(nullptr);
    vxd_gifFree(rec->gif);
    vxd_bytesFree(rec->bytes);
    if (rec->file)
        std::fclose(rec->file);
    delete rec;
    rec = nullptr;
}

} // namespace

bool vxd_recordStart(const char* name, const char* path, int w, int h, long long nowNs)
{
    if (rec)
        return true;
    rec = new (std::nothrow) VxdRecord{};
    if (!rec) {
        std::fprintf(stderr, "%s: cannot record to %s: out of memory\n", name, path);
        return false;
    }
    VxdRecord& r = *rec;
    r.name = name;
    r.path = path;
    r.temp = r.path + ".XXXXXX";
    const int fd = mkstemp(r.temp.data());
    if (fd < 0) {
        std::fprintf(stderr, "%s: cannot record to %s: %s\n", name, path, std::strerror(errno));
        release();
        return false;
    }
    // A finished recording is a file like any other: mkstemp's 0600 widened
    // to what the user's umask allows.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    r.file = fdopen(fd, "wb");
    if (!r.file)
        close(fd);
    const char* why = r.file ? vxd_gifBegin(r.gif, r.bytes, w, h) : std::strerror(errno);
    if (!why) {
        try {
            r.pending.resize(std::size_t(w) * std::size_t(h));
            r.encoder = std::thread(encode, std::ref(r));
        } catch (...) {
            why = "out of memory";
        }
    }
    if (why) {
        std::fprintf(stderr, "%s: cannot record to %s: %s\n", name, path, why);
        std::remove(r.temp.c_str());
        release();
        return false;
    }
    flushBytes(r);
    r.w = w;
    r.h = h;
    r.startNs = nowNs;
    r.on = true;
    guardTemp(&r.temp);
    std::fprintf(stderr, "%s: recording to %s\n", name, path);
    return true;
}

bool vxd_recording()
{
    return rec != nullptr;
}

void vxd_recordFrame(const int* image, long long nowNs)
{
    if (!rec)
        return;
    VxdRecord& r = *rec;
    long long step = stepOf(nowNs);
    if (r.havePending && step > r.pendingStep)
        handOn(step);
    else if (r.havePending)
        step = r.pendingStep; // replaces a frame too brief to show: keeps its place in time
    const std::size_t n = std::size_t(r.w) * std::size_t(r.h);
    if (r.pending.size() != n) {
        try {
            r.pending.resize(n);
        } catch (...) {
            std::lock_guard<std::mutex> hold(r.lock);
            r.failed = true; // told at the end; the frames stop here
            return;
        }
    }
    std::memcpy(r.pending.data(), image, n * sizeof(std::uint32_t)); // the encoder's thread masks it
    r.havePending = true;
    r.pendingStep = step;
}

void vxd_recordStop(long long nowNs)
{
    if (!rec)
        return;
    VxdRecord& r = *rec;
    if (r.havePending && r.pending.size() == std::size_t(r.w) * std::size_t(r.h))
        handOn(std::max(stepOf(nowNs), r.pendingStep + 1));
    {
        std::lock_guard<std::mutex> hold(r.lock);
        r.closing = true;
    }
    r.changed.notify_all();
    r.encoder.join();
    vxd_gifFinish(r.gif, r.bytes);
    flushBytes(r);
    const int err = errno;
    if (std::fflush(r.file) != 0 || fsync(fileno(r.file)) != 0)
        r.failed = true;
    if (std::fclose(r.file) != 0)
        r.failed = true;
    r.file = nullptr;
    if (!r.failed && r.frames > 0 && std::rename(r.temp.c_str(), r.path.c_str()) == 0) {
        std::fprintf(stderr, "%s: recorded %d frame%s to %s\n", r.name.c_str(), r.frames, r.frames == 1 ? "" : "s",
                     r.path.c_str());
    } else {
        std::fprintf(stderr, "%s: the recording to %s failed: %s\n", r.name.c_str(), r.path.c_str(),
                     r.frames == 0    ? "no frame was shown"
                     : r.bytes.failed ? "out of memory"
                                      : std::strerror(errno ? errno : err));
        std::remove(r.temp.c_str());
    }
    release();
}
