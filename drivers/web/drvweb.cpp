// The web driver: a vexa program compiled to WebAssembly with Emscripten and
// run in a page (drvweb.html) with a canvas, a Stop button and a line
// field for standard input. It provides the five vxd_* operations of vexa.h
// and the entry point main around vxMain, with the contract of the desktop
// drivers: the canvas shows the image 1:1, the page is titled after the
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
// from the opening of the window, as the X11 driver's does: at most one
// tick per pump, however many periods have passed, so it counts delivered
// ticks. A pump sleeps until the next tick falls due or the page posts an
// event, so a waiting program costs the page one short task per tick.
//
// Stop, and leaving the page for good (pagehide), end the program as a
// closed window does: the wait in progress never returns, everything is
// released and main returns. Then, as when vxMain returns, the page says
// "program has ended" and keeps what the canvas showed last.
//
// Keys and the mouse are the canvas's: once it has the keyboard (a click on
// it gives it), its key and pointer events are posted to the pump, which
// reports them to the library (vx_keyPress, vx_keyChar, vx_pointer ...).
//
// Standard input is the page's line field: each line entered, with its line
// end, is appended to what the program reads, as through a pipe, except that
// it never ends (a read that finds nothing waits for the next line). While
// the program waits for a line, the canvas shows the image as it stands (the
// prompt included) and Stop ends the program at once.
#include "vexa.h"

#include "../common/rects.h"
#include "../common/ticks.h"

#include <emscripten.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <ctime>

// The page (drvweb.js).
extern "C" {
void vxw_open(int w, int h);                          // sizes and shows the canvas
void vxw_start(const char* title);                    // the program starts: the document title, UTF-8
void vxw_put(const unsigned char* rgba, int x, int y, int w, int h); // RGBA image to the canvas
void vxw_sleep(int ms);    // yields to the browser for ms, or until an event is posted
int vxw_nextEvent(int* ev); // takes the oldest event: its type (0: none) and three ints
void vxw_ended();           // tells the page that the program has ended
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
};
VxdWeb dw;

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
    for (int i = 0; i < dw.rects.n; ++i) {
        const VxdRect& r = dw.rects.r[i];
        convert(r);
        vxw_put(dw.rgba, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    }
    dw.rects.n = 0;
}

void release()
{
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
    dw.rgba = static_cast<unsigned char*>(std::malloc(std::size_t(w) * std::size_t(h) * 4));
    if (!dw.rgba)
        vxd_exit(); // out of memory: silently, as a failed allocation in openWin ends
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
// handled and the tick, if due, delivered. Events come before the tick, so
// that a wait during which Stop was pressed never returns.
void vxd_waitNF()
{
    if (!dw.open) { // no window: nothing to paint, and no tick either
        vxw_sleep(2);
        handleEvents();
        return;
    }
    paint();
    vxw_sleep(untilTick());
    handleEvents();
    vxd_tick(dw.ticks, sinceStart());
}

void vxd_exit()
{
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
    vxw_ended();
    return 0;
}
