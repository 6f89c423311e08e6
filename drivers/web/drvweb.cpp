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

#include "../common/gif.h"
#include "../common/rects.h"
#include "../common/ticks.h"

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
    bool recording;
    VxdGif gif;
    VxdBytes gifOut;       // the GIF so far, offered when the recording stops
    std::uint32_t* shown;  // the canvas as colour words, top byte 0
    double shownAt;        // when it was last painted, on the GIF's 10 ms steps
    int recordings;        // offered so far: the next is TITLE-(n + 1).gif
    const char* why;       // the fault that ends the program (status 1), or null
};
VxdWeb dw;

// ---------------------------------------------------------------------------
// Recording: a frame per paint with its real delay, through the project's
// GIF encoder, offered to the user as a download when it stops. The encoder
// runs in the pump before its sleep, which ends at the next tick whatever
// the pump did before it, so a recorded program keeps its pace while a
// frame's encoding takes less than a tick.

// The delay of the frame shown since dw.shownAt, in whole 10 ms steps (at
// least one: GIF has no shorter delay), carrying the rest to the next frame.
long long frameDelay(double now)
{
    long long steps = std::llround((now - dw.shownAt) / 10);
    if (steps < 1)
        steps = 1;
    dw.shownAt += double(steps) * 10;
    return steps * 10;
}

// The frame the canvas showed until this paint goes out; the waiting
// rectangles are what the next one shows.
void record()
{
    vxd_gifFrame(dw.gif, dw.gifOut, dw.shown, frameDelay(emscripten_get_now()));
    const int xs = vx_work.xsiz;
    for (int i = 0; i < dw.rects.n; ++i) {
        const VxdRect& r = dw.rects.r[i];
        for (int y = r.y0; y < r.y1; ++y) {
            const std::size_t row = std::size_t(y) * std::size_t(xs);
            for (int x = r.x0; x < r.x1; ++x)
                dw.shown[row + std::size_t(x)] = std::uint32_t(vx_work.vram[row + std::size_t(x)]) & 0xFFFFFF;
        }
    }
}

void startRecording()
{
    const std::size_t n = std::size_t(vx_work.xsiz) * std::size_t(vx_work.ysiz);
    dw.shown = static_cast<std::uint32_t*>(std::malloc(n * sizeof(std::uint32_t)));
    const char* why = dw.shown ? vxd_gifBegin(dw.gif, dw.gifOut, vx_work.xsiz, vx_work.ysiz) : "out of memory";
    if (why) {
        std::free(dw.shown);
        dw.shown = nullptr;
        vxd_bytesFree(dw.gifOut);
        vxw_offer(nullptr, 0, "", why);
        return;
    }
    // The first frame is what the canvas shows now.
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char* p = dw.rgba + 4 * i;
        dw.shown[i] = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    }
    dw.shownAt = emscripten_get_now();
    dw.recording = true;
    vxw_recording(1);
}

// The last frame out, the GIF offered; or, when memory ran out on the
// way, nothing but the reason.
void stopRecording()
{
    vxd_gifFrame(dw.gif, dw.gifOut, dw.shown, frameDelay(emscripten_get_now()));
    vxd_gifFinish(dw.gif, dw.gifOut);
    dw.recording = false;
    vxw_recording(0);
    if (dw.gifOut.failed || dw.gifOut.size > 0x7FFFFFFF) {
        vxw_offer(nullptr, 0, "", "out of memory");
    } else {
        char name[48];
        std::snprintf(name, sizeof name, "%s-%d.gif", dw.title[0] ? dw.title : "vexa", ++dw.recordings);
        vxw_offer(dw.gifOut.data, int(dw.gifOut.size), name, "");
    }
    vxd_bytesFree(dw.gifOut);
    std::free(dw.shown);
    dw.shown = nullptr;
}

// ---------------------------------------------------------------------------
// Painting.

// Adds a rectangle, in any coordinates, to those waiting for the next paint.
void mark(long long x, long long y, long long w, long long h)
{
    vxd_markRect(dw.rects, x, y, w, h);
}

// Copies a rectangle of the image into the canvas's bytes: red, green,
// blue and an opaque alpha. The colour word's top byte is not shown.
void convert(const VxdRect& r)
{
    const int xs = vx_work.xsiz;
    for (int y = r.y0; y < r.y1; ++y) {
        const int* src = vx_work.vram + std::size_t(y) * std::size_t(xs);
        unsigned char* dst = dw.rgba + (std::size_t(y) * std::size_t(xs) + std::size_t(r.x0)) * 4;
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
    if (dw.recording && dw.rects.n)
        record();
    for (int i = 0; i < dw.rects.n; ++i) {
        const VxdRect& r = dw.rects.r[i];
        convert(r);
        vxw_put(dw.rgba, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    }
    dw.rects.n = 0;
}

void release()
{
    if (dw.recording) // the program ended: what was recorded is offered all the same
        stopRecording();
    std::free(dw.rgba);
    dw.rgba = nullptr;
    dw.open = false;
    dw.rects.n = 0;
}

// ---------------------------------------------------------------------------
// Time.

// Nanoseconds since the window opened, on the page's monotonic clock.
long long sinceStart()
{
    return (long long)((emscripten_get_now() - dw.t0) * 1e6);
}

// Milliseconds until the next tick falls due, rounded up; 0 when it has.
int untilTick()
{
    return int((vxd_untilTick(dw.ticks, sinceStart()) + 999'999) / 1'000'000);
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
            if (dw.open)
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
            if (dw.recording)
                stopRecording();
            else if (dw.open)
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
    if (!dw.open)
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
    dw.rgba = bytes <= SIZE_MAX ? static_cast<unsigned char*>(std::malloc(std::size_t(bytes))) : nullptr;
    if (!dw.rgba) {
        dw.why = "out of memory for the window";
        vxd_exit();
    }
    vxw_open(w, h);
    dw.open = true;
    // The whole image at once, as a window is painted when it is shown.
    mark(0, 0, w, h);
    paint();
    dw.t0 = emscripten_get_now();
    dw.ticks.next = 1;
    return 1;
}

void vxd_flshWin(int w, int h, int x, int y)
{
    if (dw.open)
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
    if (!dw.open) { // no window: nothing to paint, and no tick either
        vxw_sleep(2);
        handleEvents();
        return;
    }
    paint();
    vxw_sleep(vx_waitsForever() ? -1 : untilTick());
    handleEvents();
    vxd_tick(dw.ticks, sinceStart());
}

// A fault, the library's or this driver's, is said on standard error (the
// browser's console) and on the page, and the program ends with status 1.
void vxd_exit()
{
    if (!dw.why)
        dw.why = vx_exitReason();
    if (dw.why)
        std::fprintf(stderr, "%s: %s\n", dw.title[0] ? dw.title : "vexa", dw.why);
    release();
    vx_exit();
    std::longjmp(dw.env, 1);
}

// The page's line field keeps the canvas alive itself (drvweb.js).
void vxd_waitStdin()
{
}

int vxd_getSeed()
{
    return int(std::time(nullptr));
}

int main(int argc, char** argv)
{
    dw.argv0 = argc > 0 && argv[0] ? argv[0] : "";
    vx_title(dw.argv0, dw.title);
    vxw_start(dw.title);
    // Recorded first, so that a failed allocation in vx_init ends cleanly.
    if (setjmp(dw.env) == 0) {
        vx_init();
        vxMain();
    }
    release();
    vx_exit();
    vxw_ended(dw.why);
    return dw.why ? 1 : 0;
}
