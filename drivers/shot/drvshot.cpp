// The headless driver: runs a vexa program with no display and records what
// its window would have shown.
//
// The screen is a copy of the window's drawing area in memory, painted as
// the driver contract of vexa.h asks of a window, on a virtual clock:
// nothing sleeps, so a minute of animation renders in well under a second,
// the same on every run. Every pump that changes the screen (and the first
// paint) shows a frame, stamped with its virtual time. The run ends as a
// closed window ends it, through vxd_exit and its jump back to main, when a
// time or frame limit is reached; then the screen and the frames are written
// out as asked: the encoders (shotimage.h, and recorder.h for the GIF) turn
// them into bytes, and the output files (outfile.h) take the bytes.
//
// The driver's own files (shotdriver.h) are the only ones that print and
// that decide the exit status: the others return what went wrong. This one
// is the entry: main, the messages, the end of the run and the small vxd_*
// operations; the options and --help are shotoptions.cpp, the screen and
// the virtual clock shotrun.cpp, the outputs and the checks shotoutputs.cpp.
#include "shotdriver.h"

#include "bytes.h"
#include "expect.h"
#include "outfile.h"
#include "pngencode.h"
#include "utf8.h"
#include "vexa.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

ShotDriver vxd_shot;

namespace {

// Control bytes, and bytes that are not UTF-8, as escapes: what a message
// quotes from a file or the command line never reaches a terminal as a
// command.
std::string shown(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // A whole character of U+00A0 or above (U+0080-U+009F are control
        // characters too) goes as it is.
        std::size_t end = i;
        if (c >= 0x80 && vxd_utf8(s.data(), s.size(), end) >= 0xA0) {
            out.append(s, i, end - i);
            i = end;
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
            ++i;
        } else {
            char e[8];
            std::snprintf(e, sizeof e, "\\x%02X", c);
            out += e;
            ++i;
        }
    }
    return out;
}

} // namespace

// Prints "NAME: what" on standard error, escaped.
void shotSay(const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", shown(vxd_shot.name).c_str(), shown(what).c_str());
}

// Reports a failure: the exit status becomes 1 and no file is written.
void shotFail(const std::string& what)
{
    shotSay(what);
    vxd_shot.failed = true;
}

void shotFileFail(const VxdOutFile& f, const std::string& why)
{
    shotFail("cannot write " + std::string(f.path ? f.path : "the frames to check") + ": " + why);
}

[[noreturn]] void shotEndRun(const char* why)
{
    vxd_shot.ending = why;
    vxd_exit();
}

// ---------------------------------------------------------------------------
// The driver interface

void vxd_exit()
{
    // The library says why when it ends the run for a fault of its own.
    if (!vxd_shot.ending && vx_exitReason()) {
        shotFail(vx_exitReason());
        vxd_shot.ending = vx_exitReason();
    }
    if (!vxd_shot.ending)
        vxd_shot.ending = "program ended";
    vx_exit();
    std::longjmp(vxd_shot.env, 1);
}

// No window to keep alive: the read goes ahead at once.
void vxd_waitStdin()
{
}

int vxd_getSeed()
{
    return vxd_shot.haveSeed ? vxd_shot.seed : int(std::time(nullptr));
}

// The image as the program drew it, written at once.
int vxd_savePng(const char* path)
{
    VxdBytes png{};
    vxd_pngEncode(png, reinterpret_cast<const std::uint32_t*>(vx_work.vram), vx_work.xsiz, vx_work.ysiz);
    const std::string why = shotWriteNow("savePng", path, png);
    vxd_bytesFree(png);
    if (!why.empty())
        std::fprintf(stderr, "savePng: %s: %s\n", shown(path).c_str(), shown(why).c_str());
    return why.empty();
}

// The title is the one the summary line shows.
void vxd_setTitle(const char* title)
{
    if (*title)
        std::snprintf(vxd_shot.title, sizeof vxd_shot.title, "%s", title);
    else
        vx_title(vxd_shot.name, vxd_shot.title);
}

// ---------------------------------------------------------------------------
// The entry point

int main(int argc, char** argv)
{
    // Before anything is opened, so that no output takes descriptor 0-2.
    vxd_outSafeDescriptors();
    const char* arg0 = argc > 0 && argv[0] && *argv[0] ? argv[0] : "vexa-shot";
    const char* slash = std::strrchr(arg0, '/');
    vxd_shot.name = slash && slash[1] ? slash + 1 : arg0;
    vx_title(vxd_shot.name, vxd_shot.title);
    vxd_shot.png.option = "--png", vxd_shot.gif.option = "--gif", vxd_shot.raw.option = "--raw", vxd_shot.wav.option = "--wav";
    for (VxdOutFile* f : shotFiles)
        f->fd = -1;

    int status = shotReadOptions(argc, argv);
    if (status >= 0)
        return status;
    vxd_outCatchSignals();
    status = shotOpenOutputs();
    if (status >= 0)
        return status;
    if (vxd_shot.expectOut)
        if (std::string why = shotCaptureBegin(); !why.empty()) {
            shotSay(why);
            for (VxdOutFile* f : shotFiles)
                vxd_outDiscard(*f);
            return 1;
        }

    // The jump point comes first: vx_init itself ends the run through
    // vxd_exit when it cannot allocate.
    if (setjmp(vxd_shot.env) == 0) {
        vx_init();
        vxMain();
        vxd_shot.ending = "program returned";
    }
    vx_exit();
    // The program's output is put out before anything else is written.
    std::string out;
    if (vxd_shot.expectOut)
        if (std::string why = shotCaptureEnd(out); !why.empty())
            shotFail(why);
    shotFinish();

    const std::string run = std::to_string(vxd_shot.frames) + " frames in " + std::to_string(vxd_shot.now) + " ms (" +
                            vxd_shot.ending + ")";
    if (vxd_shot.screen)
        shotSay("window \"" + std::string(vxd_shot.title) + "\" " + std::to_string(vxd_shot.w) + "x" + std::to_string(vxd_shot.h) + ", " +
            run);
    else
        shotSay("no window, " + run);
    if (!vxd_shot.failed && (vxd_shot.expectPng || vxd_shot.expectGif || vxd_shot.expectOut))
        shotCheck(out);
    vxd_bytesFree(vxd_shot.gifMade);
    std::free(vxd_shot.screen);
    return vxd_shot.failed || vxd_shot.differs ? 1 : 0;
}
