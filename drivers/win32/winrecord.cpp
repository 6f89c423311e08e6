// The Windows driver's recording (win32.h): F12 starts and stops recording
// the window to NAME-N.gif in the current directory, VEXA_RECORD=FILE.gif
// records from the first frame to the end. The common recorder takes each
// frame as painted and writes into winfile.h's file; each start and end is
// said on standard error, and a recording that failed makes the exit
// status 1.
#include "win32.h"

#include "recorder.h"
#include "vexa.h"
#include "winfile.h"
#include "zoom.h"

#include <cmath>
#include <cstdio>

namespace {

// Real time in ms since the window opened.
double realMs()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return 1000.0 * double(now.QuadPart - vxd_win.t0.QuadPart) / double(vxd_win.freq.QuadPart);
}

// Says why a recording failed; the exit status will not claim success.
void recordFailed(const char* path, const char* why)
{
    char msg[1100];
    std::snprintf(msg, sizeof msg, "cannot record to %.1000s: %s", path, why);
    winSayWhy(msg);
    vxd_win.status = 1;
}

bool fileExists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

void winRecordStart(const char* path)
{
    const char* why = winFileOpen(vxd_win.recordFile, path);
    if (!why) {
        why = vxd_recStart(vxd_win.recorder, vx_work.xsiz, vx_work.ysiz, std::llround(realMs()), winFilePut,
                           &vxd_win.recordFile);
        if (why)
            winFileDiscard(vxd_win.recordFile);
    }
    if (why) {
        recordFailed(path, why);
        return;
    }
    char msg[MAX_PATH + 64];
    std::snprintf(msg, sizeof msg, "recording to %s", path);
    winSayWhy(msg);
}

void winRecordStop()
{
    if (!vxd_win.recorder.on)
        return;
    char path[MAX_PATH];
    std::snprintf(path, sizeof path, "%s", vxd_win.recordFile.path);
    const char* why = vxd_recStop(vxd_win.recorder, std::llround(realMs()));
    if (why)
        winFileDiscard(vxd_win.recordFile);
    else
        why = winFileFinish(vxd_win.recordFile);
    if (why) {
        recordFailed(path, why);
        return;
    }
    const int frames = vxd_win.recorder.frames;
    char msg[MAX_PATH + 64];
    std::snprintf(msg, sizeof msg, "recorded %d frame%s to %s", frames, frames == 1 ? "" : "s", path);
    winSayWhy(msg);
}

// The image as just painted, when a recording runs.
void winRecordPaint()
{
    if (vxd_win.recorder.on)
        vxd_recFrame(vxd_win.recorder, vx_work.vram, std::llround(realMs()));
}

// F12: stops the recording that runs, or starts one to NAME-N.gif, the
// first N whose file does not exist.
void winToggleRecording()
{
    if (vxd_win.recorder.on) {
        winRecordStop();
        return;
    }
    char path[MAX_PATH];
    if (vxd_recordName(path, sizeof path, vxd_win.title, fileExists))
        winRecordStart(path);
}
