// The web driver: a vexa program compiled to WebAssembly with Emscripten and
// run in a page (drvweb.html) with a canvas, a Stop button and a line
// field for standard input. It provides the vxd_* operations of vexa.h and
// the entry point main around vxMain, and meets the driver contract written
// there: the canvas holds the image 1:1 (the page enlarges it by a whole
// number, or shows it fullscreen: drvweb.js), the page is titled after the
// program, Stop ends the program as closing a window does.
//
// The program runs unchanged, its loops as written: every pump yields to the
// browser through Asyncify, which unwinds the program's stack into memory,
// lets the page handle its events and paint, and rewinds it when the pump's
// sleep ends. So the page paints and answers only while the program waits,
// as a desktop window does; a program that never waits holds the page.
//
// The browser side, the functions declared extern "C" below and standard
// input, is drvweb.js. Emscripten's runtime and the standard library
// only.
//
// Painting puts only the rectangles that were flushed, or that the page has
// to repaint (a lost canvas restored), converted to the canvas's RGBA bytes.
// The clock ticks every 10 ms of the page's monotonic clock (performance.now)
// from the opening of the window (drivers/common/ticks.h): at most one
// tick per pump, however many periods have passed, so it counts delivered
// ticks. A pump sleeps until the next tick falls due or the page posts an
// event, so a waiting program costs the page one short task per tick, and
// one in wait(-1), which no tick can end, nothing until an event comes.
//
// Stop, and leaving the page for good (pagehide), end the program as a
// closed window does: the wait in progress never returns, everything is
// released and main returns. Then, as when vxMain returns, the page says
// "program has ended" and keeps what the canvas showed last.
//
// Keys and the mouse are the canvas's: once it has the keyboard (a click on
// it gives it), its key and pointer events are posted to the pump, which
// reports them to the library (vx_keyPress, vx_keyChar, vx_pointer ...).
// F12 there records what the canvas shows as a GIF that the page offers as a
// download.
//
// Standard input is the page's line field: each line entered, with its line
// end, is appended to what the program reads, as through a pipe, except that
// it never ends (a read that finds nothing waits for the next line). While
// the program waits for a line, the canvas shows the image as it stands (the
// prompt included) and Stop ends the program at once.
#include "vexa.h"

#include "../common/pngencode.h"
#include "../common/recorder.h"
#include "../common/rects.h"
#include "../common/ticks.h"
#include "../common/zoom.h"

#include <emscripten.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// The page (drvweb.js).
extern "C" {
void vxw_open(int w, int h);                          // sizes and shows the canvas
void vxw_start(const char* title);                    // the program starts: the document title, UTF-8
void vxw_title(const char* title);                    // the program titles its page, UTF-8
void vxw_put(const unsigned char* rgba, int x, int y, int w, int h); // RGBA image to the canvas
void vxw_sleep(int ms);    // yields to the browser for ms (< 0: no limit), or until an event is posted
int vxw_nextEvent(int* ev); // takes the oldest event: its type (0: none) and three ints
void vxw_ended(const char* why); // the program has ended: why it failed, or null
void vxw_recording(int on); // a recording started (1) or stopped (0)
// Offers bytes as a download named name; with no bytes, says why there are none.
void vxw_offer(const unsigned char* data, int size, const char* name, const char* why);
}

namespace {

// What the page posts to the pump (vxw_nextEvent).
enum WebEvent {
    evNone = 0,
    evStop = 1,    // Stop pressed, or the page left for good: end the program
    evRepaint = 2, // the canvas lost its pixels: paint everything again
    evKeyDown = 3, // a key went down, or repeated: the key as keyDown names it
    evKeyUp = 4,   // a key went up
    evChar = 5,    // a character typed, as a Unicode code point
    evPointer = 6, // the pointer at (a, b) in image pixels, buttons c held
    evLeave = 7,   // the pointer left the canvas
    evBlur = 8,    // the canvas lost the keyboard
    evWheel = 9,   // the wheel turned by a steps, positive away from the user
    evRecord = 10, // F12: start recording, or stop and offer the GIF
};

// The driver's state. Everything else it reads (image size, image, clock)
// lives in vx_work.
struct VxdWeb {
    std::jmp_buf env;     // where vxd_exit returns to, in main
    const char* argv0;    // names the page
    bool open;            // the canvas shows the image
    unsigned char* rgba;  // the canvas's copy of the image, 4 bytes a pixel
    VxdRects rects;       // waiting to be painted
    double t0;            // when the window opened: the tick schedule's start
    VxdTicks ticks;
    char title[32];
    // Recording (F12): what the canvas shows, a frame per paint.
    VxdRecorder recorder;
    VxdBytes gif;          // the GIF so far, offered when the recording stops
    int* shown;            // the canvas as colour words
    int recordings;        // offered so far: the next is TITLE-(n + 1).gif
    const char* why;       // the fault that ends the program (status 1), or null
};
VxdWeb web;

// ---------------------------------------------------------------------------
// Recording: a frame per paint on the common recorder, the GIF kept in
// memory and offered to the user as a download when it stops. The encoder
// runs in the pump before its sleep, which ends at the next tick whatever
// the pump did before it, so a recorded program keeps its pace while a
// frame's encoding takes less than a tick.

long long nowMs()
{
    return std::llround(emscripten_get_now());
}

// The recorder's bytes stay in memory until they are offered.
const char* keep(void*, const unsigned char* p, std::size_t n)
{
    return vxd_bytesPut(web.gif, p, n) ? nullptr : "out of memory";
}

// The canvas shows the waiting rectangles now: they go into the frame.
void record()
{
    const int xs = vx_work.xsiz;
    for (int i = 0; i < web.rects.n; ++i) {
        const VxdRect& r = web.rects.r[i];
        for (int y = r.y0; y < r.y1; ++y) {
            const std::size_t row = std::size_t(y) * std::size_t(xs);
            std::memcpy(web.shown + row + std::size_t(r.x0), vx_work.vram + row + std::size_t(r.x0),
                        std::size_t(r.x1 - r.x0) * sizeof(int));
        }
    }
    vxd_recFrame(web.recorder, web.shown, nowMs());
}

void startRecording()
{
    const std::size_t n = std::size_t(vx_work.xsiz) * std::size_t(vx_work.ysiz);
    web.shown = static_cast<int*>(std::malloc(n * sizeof(int)));
    const char* why = web.shown ? vxd_recStart(web.recorder, vx_work.xsiz, vx_work.ysiz, nowMs(), keep, nullptr)
                                : "out of memory";
    if (why) {
        std::free(web.shown);
        web.shown = nullptr;
        vxd_bytesFree(web.gif);
        vxw_offer(nullptr, 0, "", why);
        return;
    }
    // The first frame is what the canvas shows now.
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char* p = web.rgba + 4 * i;
        web.shown[i] = int(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
    }
    vxd_recFrame(web.recorder, web.shown, nowMs());
    vxw_recording(1);
}

int namesAsked; // the names vxd_recordName asked about so far

// The names of the recordings offered before in this page are taken.
bool offeredBefore(const char*)
{
    return ++namesAsked <= web.recordings;
}

// The GIF offered; or, when memory ran out on the way, nothing but the reason.
void stopRecording()
{
    const char* why = vxd_recStop(web.recorder, nowMs());
    vxw_recording(0);
    char name[48];
    namesAsked = 0;
    if (!why && web.gif.size > 0x7FFFFFFF)
        why = "out of memory";
    if (!why && !vxd_recordName(name, sizeof name, web.title, offeredBefore))
        why = "no name is left for it";
    if (why) {
        vxw_offer(nullptr, 0, "", why);
    } else {
        ++web.recordings;
        vxw_offer(web.gif.data, int(web.gif.size), name, "");
    }
    vxd_bytesFree(web.gif);
    std::free(web.shown);
    web.shown = nullptr;
}

// ---------------------------------------------------------------------------
// Painting.

// Adds a rectangle, in any coordinates, to those waiting for the next paint.
void mark(long long x, long long y, long long w, long long h)
{
    vxd_markRect(web.rects, x, y, w, h);
}

// Copies a rectangle of the image into the canvas's bytes: red, green,
// blue and an opaque alpha. The colour word's top byte is not shown.
void convert(const VxdRect& r)
{
    const int xs = vx_work.xsiz;
    for (int y = r.y0; y < r.y1; ++y) {
        const int* src = vx_work.vram + std::size_t(y) * std::size_t(xs);
        unsigned char* dst = web.rgba + (std::size_t(y) * std::size_t(xs) + std::size_t(r.x0)) * 4;
        for (int x = r.x0; x < r.x1; ++x, dst += 4) {
            const unsigned c = unsigned(src[x]);
            dst[0] = (unsigned char)(c >> 16);
            dst[1] = (unsigned char)(c >> 8);
            dst[2] = (unsigned char)c;
            dst[3] = 255;
        }
    }
}

// Puts the waiting rectangles on the canvas, and only them.
void paint()
{
    if (web.recorder.on && web.rects.n)
        record();
    for (int i = 0; i < web.rects.n; ++i) {
        const VxdRect& r = web.rects.r[i];
        convert(r);
        vxw_put(web.rgba, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    }
    web.rects.n = 0;
}

void release()
{
    if (web.recorder.on) // the program ended: what was recorded is offered all the same
        stopRecording();
    std::free(web.rgba);
    web.rgba = nullptr;
    web.open = false;
    web.rects.n = 0;
}

// ---------------------------------------------------------------------------
// Time.

// Nanoseconds since the window opened, on the page's monotonic clock.
long long sinceStart()
{
    return (long long)((emscripten_get_now() - web.t0) * 1e6);
}

// Milliseconds until the next tick falls due, rounded up; 0 when it has.
int untilTick()
{
    return int((vxd_untilTick(web.ticks, sinceStart()) + 999'999) / 1'000'000);
}

// ---------------------------------------------------------------------------
// Events.

void handleEvents()
{
    int ev[4];
    while (vxw_nextEvent(ev) != evNone) {
        switch (ev[0]) {
        case evStop:
            vxd_exit();
        case evRepaint:
            if (web.open)
                mark(0, 0, vx_work.xsiz, vx_work.ysiz);
            break;
        case evKeyDown: vx_keyPress(ev[1]); break;
        case evKeyUp: vx_keyRelease(ev[1]); break;
        case evChar: vx_keyChar(ev[1]); break;
        case evPointer: vx_pointer(ev[1], ev[2], ev[3]); break;
        case evLeave: vx_pointer(-1, -1, 0); break;
        case evBlur: vx_keysUp(); break;
        case evWheel: vx_wheel(ev[1]); break;
        case evRecord:
            if (web.recorder.on)
                stopRecording();
            else if (web.open)
                startRecording();
            break;
        default:
            break;
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Called by the page's standard input (drvweb.js), from inside a read.

// Before a read waits for a line: the image as it stands goes on the canvas,
// so that the prompt is seen while the program waits.
extern "C" EMSCRIPTEN_KEEPALIVE void vxw_showAll()
{
    if (!web.open)
        return;
    mark(0, 0, vx_work.xsiz, vx_work.ysiz);
    paint();
}

// Stop while the program waits for a line: the same end as Stop in a wait.
extern "C" EMSCRIPTEN_KEEPALIVE void vxw_stop()
{
    vxd_exit();
}

// ---------------------------------------------------------------------------
// The driver interface.

int vxd_openWin(int w, int h)
{
    // The byte count in 64 bits: a size_t has 32 bits here, and a wrapped
    // count would ask for a smaller buffer than the image.
    const std::uint64_t bytes = std::uint64_t(std::uint32_t(w)) * std::uint32_t(h) * 4;
    web.rgba = bytes <= SIZE_MAX ? static_cast<unsigned char*>(std::malloc(std::size_t(bytes))) : nullptr;
    if (!web.rgba) {
        web.why = "out of memory for the window";
        vxd_exit();
    }
    vxw_open(w, h);
    web.open = true;
    // The whole image at once, as a window is painted when it is shown.
    mark(0, 0, w, h);
    paint();
    web.t0 = emscripten_get_now();
    web.ticks.next = 1;
    return 1;
}

void vxd_flshWin(int w, int h, int x, int y)
{
    if (web.open)
        mark(x, y, w, h);
}

// One pump: what is waiting goes on the canvas, the page has the browser
// until the next tick falls due or an event arrives, then the events are
// handled and the tick, if due, delivered; the wait it ends returns from
// this pump. Events come before the tick, so that a wait during which Stop
// was pressed never returns. A program in wait(-1) sees no tick, so the page
// sleeps with no timer until an event comes: an idle page costs nothing.
void vxd_waitNF()
{
    if (!web.open) { // no window: nothing to paint, and no tick either
        vxw_sleep(2);
        handleEvents();
        return;
    }
    paint();
    vxw_sleep(vx_waitsForever() ? -1 : untilTick());
    handleEvents();
    vxd_tick(web.ticks, sinceStart());
}

// A fault, the library's or this driver's, is said on standard error (the
// browser's console) and on the page, and the program ends with status 1.
void vxd_exit()
{
    if (!web.why)
        web.why = vx_exitReason();
    if (web.why)
        std::fprintf(stderr, "%s: %s\n", web.title[0] ? web.title : "vexa", web.why);
    release();
    vx_exit();
    std::longjmp(web.env, 1);
}

// The page's line field keeps the canvas alive itself (drvweb.js).
void vxd_waitStdin()
{
}

int vxd_getSeed()
{
    return int(std::time(nullptr));
}

// The page has no files: the picture is offered as a download of that name.
int vxd_savePng(const char* path)
{
    VxdBytes png{};
    vxd_pngEncode(png, reinterpret_cast<const std::uint32_t*>(vx_work.vram), vx_work.xsiz, vx_work.ysiz);
    const char* slash = std::strrchr(path, '/');
    const bool ok = !png.failed && png.size <= 0x7FFFFFFF;
    if (ok)
        vxw_offer(png.data, int(png.size), slash ? slash + 1 : path, "");
    vxd_bytesFree(png);
    if (!ok)
        std::fprintf(stderr, "savePng: %s: out of memory\n", path);
    return ok;
}

// The page is the window: its document title.
void vxd_setTitle(const char* title)
{
    vxw_title(*title ? title : web.title);
}

int main(int argc, char** argv)
{
    web.argv0 = argc > 0 && argv[0] ? argv[0] : "";
    vx_title(web.argv0, web.title);
    vxw_start(web.title);
    // Recorded first, so that a failed allocation in vx_init ends cleanly.
    if (setjmp(web.env) == 0) {
        vx_init();
        vxMain();
    }
    release();
    vx_exit();
    vxw_ended(web.why);
    return web.why ? 1 : 0;
}
