// The browser tests' program: what it does is picked by the page's query
// (webprobe.html?clock), or natively by VEXA_PROBE in the environment, for
// the headless run it is compared with. It reports on standard output, which
// the page passes to the console.
#include "vexa.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// The page's query without its '?', up to its first '&' (what follows is
// the driver's: scale=N).
EM_JS(void, probeMode, (char* buf, int size), {
    stringToUTF8(location.search.substring(1).split('&')[0], buf, size);
});

double now()
{
    return emscripten_get_now();
}

// True when everything the library held has been released (after the end).
extern "C" EMSCRIPTEN_KEEPALIVE int probeReleased()
{
    const VxWork& v = vx_work;
    return !v.vram && !v.cbuf && !v.cbuf1 && !v.cbuf2 && !v.ftyp && !v.fptn;
}
#else
#include <ctime>

void probeMode(char* buf, int size)
{
    const char* m = std::getenv("VEXA_PROBE");
    std::snprintf(buf, std::size_t(size), "%s", m ? m : "");
}

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
#endif

namespace {

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::fflush(stdout);
}

// Fifty waits of one tick, each reported with the clock and the real time
// since just before the window opened; then the clock across a wait that
// follows 200 ms of drawing without waiting.
void ticks()
{
    const double t0 = now();
    openWin(160, 16);
    for (int k = 1; k <= 50; ++k) {
        waitNF(10);
        say("tick %d %d %.3f\n", k, vx_clock(), now() - t0);
    }
    const int c = vx_clock();
    const double busy = now();
    while (now() - busy < 200) {
    }
    waitNF(10);
    say("merged %d\n", vx_clock() - c);
    wait(-1);
}

// A long wait that Stop interrupts.
void stop()
{
    openWin(160, 16);
    say("waiting\n");
    waitNF(1000000);
    say("after wait\n");
    wait(-1);
}

// Draws without waiting and returns: only the first paint is shown.
void ret()
{
    openWin(160, 16);
    setCol(0xFFFFFF);
    fillRect(160, 16, 0, 0);
}

// Draws everywhere but flushes only two rectangles, one partly outside the
// image: only they may be painted.
void flush()
{
    openWin(160, 16);
    setCol(0xFFFFFF);
    fillRect(160, 16, 0, 0);
    flshWin(10, 10, 0, 0);
    flshWin(20, 20, 150, 8);
    waitNF(20);
    say("flushed\n");
    waitNF(1000000);
}

// A wait 5000 calls deep: the pump's yield saves all their frames and
// restores them. Each keeps four values across its call, as live locals.
__attribute__((noinline)) int down(int n)
{
    volatile int v = n; // read once: what is taken from it must be kept
    const int a = v * 3, b = v ^ 5, c = v + 7, d = v * v;
    if (n == 0) {
        waitNF(10);
        return 0;
    }
    return down(n - 1) + ((a ^ b ^ c ^ d) & 7);
}

void deep()
{
    openWin(160, 16);
    say("deep %d\n", down(5000));
}

// Calls far deeper than the browser allows, after a first wait.
void overflow()
{
    openWin(160, 16);
    waitNF(10);
    say("deep %d\n", down(10000000));
}

// Three prompts on one line, then what input is left.
void prompt()
{
    openWin(160, 32);
    const int a = inptInt("a? ");
    say("a=%d\n", a);
    const int b = inptInt("b? ");
    say("b=%d\n", b);
    const double f = inptFlot("f? ");
    say("f=%g\n", f);
    char rest[64] = "";
    const int n = vx_scanf("%63s", rest);
    say("rest=%d %s\n", n, rest);
    wait(-1);
}

// The longest text vx_printf, drawText and a prompt print, 65534 characters
// each, then where the cursor ended and what the prompt read. The page
// webprobe-smallstack runs it on a stack of 64 KiB, which none may need.
void longText()
{
    openWin(640, 400);
    vx_printf("%-70000d", 1); // a 1 in the corner, then blanks
    drawText(0, 200, "%-70000d", 3); // a 3's ink halfway down, nothing else
    const int n = inptInt("%-70000d", 2);
    say("long %d %d %d\n", vx_work.cx, vx_work.cy, n);
    wait(-1);
}

// An image decoded from the page's own bundle (ship.png): its size and its
// first pixel. The page webprobe-smallstack runs it on a stack of 64 KiB.
void image()
{
    openWin(160, 100);
    int w = 0, h = 0;
    int* px = loadImage("ship.png", &w, &h);
    say("image %d %d %d\n", w, h, px ? px[0] : 0);
    std::free(px);
    wait(-1);
}

// A window whose byte count, 4 * 32768 * 32768, wraps a 32-bit size_t to 0:
// refused like any size too large, so the first drawing opens the default.
void wrap()
{
    openWin(32768, 32768);
    say("refused %d\n", vx_work.xsiz);
    setPix(0, 0, 0xFFFFFF);
    say("opened %dx%d\n", vx_work.xsiz, vx_work.ysiz);
    wait(-1);
}

// Says what keys and the mouse do, frame by frame, whenever it changes:
// "char C" for each code typed, "keys K..." the keys keyDown reports,
// "mouse X Y B" the pointer and mouseB, "press B X Y" where a button that
// mouseB reports anew went down, "wheel N" the steps mouseW turned.
void input()
{
    openWin(160, 100);
    char keys[1200] = "keys", last[1200] = "keys";
    int mx = -2, my = -2, mb = -1;
    for (;;) {
        wait(10);
        for (int k; (k = inkey()) != 0;)
            say("char %d\n", k);
        int n = std::snprintf(keys, sizeof keys, "keys");
        for (int k = 1; k <= vx_keyAlt; ++k)
            if (!(k >= 'A' && k <= 'Z') && keyDown(k)) // a letter by its lower case only: a read clears it
                n += std::snprintf(keys + n, sizeof keys - std::size_t(n), " %d", k);
        if (std::strcmp(keys, last) != 0) {
            say("%s\n", keys);
            std::strcpy(last, keys);
        }
        const int x = mouseX(), y = mouseY(), b = mouseB();
        for (int bit = 1; bit <= 4; bit <<= 1)
            if (b & bit & ~(mb < 0 ? 0 : mb))
                say("press %d %d %d\n", bit, mouseBX(bit), mouseBY(bit));
        if (x != mx || y != my || b != mb)
            say("mouse %d %d %d\n", x, y, b);
        mx = x, my = y, mb = b;
        if (const int w = mouseW())
            say("wheel %d\n", w);
    }
}

// An allocation of the program's own fails, then it waits for ever with no
// window: a normal end.
void ownMalloc()
{
    // Through volatiles, so that no compiler drops the allocation and
    // assumes it succeeded.
    volatile std::size_t more = SIZE_MAX - 65535; // than the whole address space
    void* volatile p = std::malloc(more);
    say("own malloc %s\n", p ? "did not fail" : "failed");
    std::free(p);
    waitNF(-1);
}

// A window whose image, 4 * 32767 * 32767 bytes, is within a byte of the
// whole 32-bit address space: no malloc gives it, and the library ends the
// program, saying why.
void hugeWindow()
{
    openWin(32767, 32767);
    say("opened\n");
}

// Opens the window only once a line has been read, so that a pointer can
// wait where the canvas will appear.
void late()
{
    int n = 0;
    vx_scanf("%d", &n);
    input();
}

} // namespace

void vxMain()
{
    char mode[32];
    probeMode(mode, sizeof mode);
    if (std::strcmp(mode, "clock") == 0)
        ticks();
    else if (std::strcmp(mode, "stop") == 0)
        stop();
    else if (std::strcmp(mode, "return") == 0)
        ret();
    else if (std::strcmp(mode, "prompt") == 0)
        prompt();
    else if (std::strcmp(mode, "flush") == 0)
        flush();
    else if (std::strcmp(mode, "deep") == 0)
        deep();
    else if (std::strcmp(mode, "overflow") == 0)
        overflow();
    else if (std::strcmp(mode, "long") == 0)
        longText();
    else if (std::strcmp(mode, "image") == 0)
        image();
    else if (std::strcmp(mode, "wrap") == 0)
        wrap();
    else if (std::strcmp(mode, "input") == 0)
        input();
    else if (std::strcmp(mode, "late") == 0)
        late();
    else if (std::strcmp(mode, "ownmalloc") == 0)
        ownMalloc();
    else if (std::strcmp(mode, "huge") == 0)
        hugeWindow();
    // Anything else, or nothing: return at once, with no window.
    say("returning\n");
}
