// The X11 window's recorder (x11record.h), on the project's GIF encoder.
//
// A frame is copied when it is painted and encoded only once the next one
// comes, since a GIF frame carries its own delay. Delays are kept to GIF's
// 10 ms steps from the start of the recording, so that rounding never
// drifts; a frame that would last less than one step is replaced by the
// next, as a screen would have shown it too briefly to matter. Encoding
// takes place in the pump (a changed rectangle costs about 2 ns a pixel),
// and the bytes are written out after each frame, so memory stays at one
// frame's worth.
#include "x11record.h"

#include "../common/gif.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct VxdRecord {
    bool on;
    std::string name;     // the program, for messages
    std::string path;     // where the GIF goes
    std::string temp;     // where it is written until it is complete
    FILE* file;
    VxdGif gif;
    VxdBytes bytes;
    int w, h;
    std::uint32_t* pending; // the last frame painted, not yet encoded
    bool havePending;
    long long startNs;      // when the recording began
    long long pendingStep;  // the 10 ms step from the start at which the pending frame appeared
    int frames;
    bool failed;
};
VxdRecord rec;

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

constexpr int endingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};

// While a recording runs, the signals that would end the process remove its
// temporary file first (those the program handles itself are left alone).
void guardTemp(bool on)
{
    if (on) {
        std::snprintf(tempName, sizeof tempName, "%s", rec.temp.c_str());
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
    return (nowNs - rec.startNs + 5'000'000) / 10'000'000;
}

// Writes what the encoder appended and empties the sink.
void flushBytes()
{
    if (rec.bytes.failed)
        rec.failed = true;
    if (rec.bytes.size && std::fwrite(rec.bytes.data, 1, rec.bytes.size, rec.file) != rec.bytes.size)
        rec.failed = true;
    rec.bytes.size = 0;
}

void release()
{
    guardTemp(false);
    vxd_gifFree(rec.gif);
    vxd_bytesFree(rec.bytes);
    std::free(rec.pending);
    rec.pending = nullptr;
    if (rec.file)
        std::fclose(rec.file);
    rec.file = nullptr;
    rec.on = false;
}

// Encodes the pending frame, shown until step.
void encodePending(long long step)
{
    vxd_gifFrame(rec.gif, rec.bytes, rec.pending, (step - rec.pendingStep) * 10);
    ++rec.frames;
    flushBytes();
}

} // namespace

bool vxd_recordStart(const char* name, const char* path, int w, int h, long long nowNs)
{
    if (rec.on)
        return true;
    rec = VxdRecord{};
    rec.name = name;
    rec.path = path;
    rec.temp = rec.path + ".XXXXXX";
    const int fd = mkstemp(rec.temp.data());
    if (fd < 0) {
        std::fprintf(stderr, "%s: cannot record to %s: %s\n", name, path, std::strerror(errno));
        return false;
    }
    // A finished recording is a file like any other: mkstemp's 0600 widened
    // to what the user's umask allows.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    rec.file = fdopen(fd, "wb");
    rec.pending = static_cast<std::uint32_t*>(std::malloc(std::size_t(w) * std::size_t(h) * 4));
    const char* why = rec.file && rec.pending ? vxd_gifBegin(rec.gif, rec.bytes, w, h) : "out of memory";
    if (!rec.file)
        close(fd);
    if (why) {
        std::fprintf(stderr, "%s: cannot record to %s: %s\n", name, path, why);
        release();
        std::remove(rec.temp.c_str());
        return false;
    }
    flushBytes();
    rec.w = w;
    rec.h = h;
    rec.startNs = nowNs;
    rec.on = true;
    guardTemp(true);
    std::fprintf(stderr, "%s: recording to %s\n", name, path);
    return true;
}

bool vxd_recording()
{
    return rec.on;
}

void vxd_recordFrame(const int* image, long long nowNs)
{
    if (!rec.on || rec.failed)
        return;
    long long step = stepOf(nowNs);
    if (rec.havePending && step > rec.pendingStep)
        encodePending(step);
    else if (rec.havePending)
        step = rec.pendingStep; // replaces a frame too brief to show: keeps its place in time
    // The colour words without the top byte, which the image may carry.
    const std::size_t n = std::size_t(rec.w) * std::size_t(rec.h);
    for (std::size_t i = 0; i < n; ++i)
        rec.pending[i] = std::uint32_t(image[i]) & 0xFFFFFFu;
    rec.havePending = true;
    rec.pendingStep = step;
}

void vxd_recordStop(long long nowNs)
{
    if (!rec.on)
        return;
    if (rec.havePending && !rec.failed)
        encodePending(std::max(stepOf(nowNs), rec.pendingStep + 1));
    vxd_gifFinish(rec.gif, rec.bytes);
    flushBytes();
    if (std::fflush(rec.file) != 0 || fsync(fileno(rec.file)) != 0)
        rec.failed = true;
    if (std::fclose(rec.file) != 0)
        rec.failed = true;
    rec.file = nullptr;
    if (!rec.failed && rec.frames > 0 && std::rename(rec.temp.c_str(), rec.path.c_str()) == 0) {
        std::fprintf(stderr, "%s: recorded %d frame%s to %s\n", rec.name.c_str(), rec.frames,
                     rec.frames == 1 ? "" : "s", rec.path.c_str());
    } else {
        std::fprintf(stderr, "%s: the recording to %s failed: %s\n", rec.name.c_str(), rec.path.c_str(),
                     rec.frames == 0 ? "no frame was shown" : rec.bytes.failed ? "out of memory" : std::strerror(errno));
        std::remove(rec.temp.c_str());
    }
    release();
}
