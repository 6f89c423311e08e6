// The AppKit window's recorder (macrecord.h): the common recorder, its bytes
// written as they come into an output file of drivers/common/outfile.h.
#include "macrecord.h"

#include "../common/outfile.h"
#include "../common/recorder.h"

#include <cstdio>
#include <string>

namespace {

struct VxmRecording {
    VxdRecorder rec;
    VxdOutFile file;
    std::string why;  // the last write's failure, kept for the recorder
    char name[32];    // the program's, for messages
    std::string path;
};
// Static storage starts zeroed, so rec.on is false before the first start.
VxmRecording mr;

const char* put(void*, const unsigned char* p, std::size_t n)
{
    // The reason handed back points into mr.why, so that string must outlive this call; the next
    // write replaces it.
    mr.why = vxd_outWrite(mr.file, p, n);
    return mr.why.empty() ? nullptr : mr.why.c_str();
}

} // namespace

bool vxm_recordStart(const char* name, const char* path, int w, int h, long long nowMs)
{
    std::snprintf(mr.name, sizeof mr.name, "%s", name);
    if (std::string why = vxd_outOpen(mr.file, path); !why.empty()) {
        std::fprintf(stderr, "%s: cannot record to %s: %s\n", mr.name, path, why.c_str());
        return false;
    }
    // The file is already open here, so a recorder that cannot start must also discard it.
    if (const char* why = vxd_recStart(mr.rec, w, h, nowMs, put, nullptr)) {
        std::fprintf(stderr, "%s: cannot record to %s: %s\n", mr.name, path, why);
        vxd_outDiscard(mr.file);
        return false;
    }
    // Set only once both have started, and kept as a copy because the messages at the stop need it
    // after the caller's pointer may be gone.
    mr.path = path;
    std::fprintf(stderr, "%s: recording to %s\n", mr.name, path);
    return true;
}

bool vxm_recording()
{
    return mr.rec.on;
}

void vxm_recordFrame(const int* image, long long nowMs)
{
    if (mr.rec.on)
        vxd_recFrame(mr.rec, image, nowMs);
}

void vxm_recordStop(long long nowMs)
{
    if (!mr.rec.on)
        return;
    const char* why = vxd_recStop(mr.rec, nowMs);
    // The file is finished only if the recorder gave no reason; otherwise it is discarded below.
    // done holds its own copy of the reason, and is empty only when both steps succeeded.
    std::string done = why ? why : vxd_outFinish(mr.file, true);
    if (why)
        vxd_outDiscard(mr.file);
    if (done.empty())
        std::fprintf(stderr, "%s: recorded %d frame%s to %s\n", mr.name, mr.rec.frames, mr.rec.frames == 1 ? "" : "s",
                     mr.path.c_str());
    else
        std::fprintf(stderr, "%s: the recording to %s failed: %s\n", mr.name, mr.path.c_str(), done.c_str());
}
