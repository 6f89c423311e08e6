// A program for the headless driver's tests. The first number on its standard
// input (or, with no input, SHOTPROBE_MODE) picks what it does, so that the
// driver's options stay the driver's.
#include "vexa.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace {

// Paints the whole image white and then flushes only some rectangles, one
// pump after each group; then changes the image without flushing.
void flushes()
{
    openWin(160, 100);
    setCol(0xFFFFFF);
    fillRect(160, 100, 0, 0);
    getGrpB()[99 * 160 + 40] = 0x7F00FF00; // a top byte, which no window shows
    flshWin(10, 5, 20, 30);
    waitNF(10);
    flshWin(10, 10, -5, -5);    // partly outside, at both corners
    flshWin(20, 20, 155, 95);
    flshWin(1, 1, 40, 99);
    waitNF(10);
    flshWin(5, 5, 0, 50);        // two rectangles far apart: their bounding
    flshWin(5, 5, 100, 80);      // box is not repainted
    flshWin(10, 10, -100, -100); // wholly outside
    waitNF(10);
    setCol(0xFF0000);
    fillRect(160, 100, 0, 0); // never flushed: never shown
    waitNF(10);
    wait(0); // marks everything; shown at the next pump only
    setCol(0x0000FF);
    fillRect(160, 100, 0, 0);
    waitNF(10);
}

// Prompts for a colour word and fills the image below the prompt with it.
void prompted()
{
    openWin(160, 100);
    int c = inptInt("colour? ");
    setCol(c);
    fillRect(160, 84, 0, 16);
    wait(-1);
}

// A new colour every 30 ms, forever.
void animation()
{
    openWin(160, 100);
    for (int k = 1;; ++k) {
        setCol(rgb(k & 255, (k >> 8) & 255, 0x80));
        fillRect(160, 100, 0, 0);
        wait(30);
    }
}

// A row of random colours.
void randoms()
{
    openWin(160, 1);
    for (int x = 0; x < 160; ++x)
        setPix(x, 0, rnd(0x1000000));
    wait(10);
}

// Writes to its own standard output and error while frames are recorded,
// as a program printing notes for its user does.
void chatty()
{
    openWin(160, 100);
    setCol(0x00FF00);
    fillRect(40, 40, 10, 10);
    wait(20);
    std::fputs("a note on standard output\n", stdout);
    std::fflush(stdout);
    std::fputs("a note on standard error\n", stderr);
    setCol(0xFF0000);
    fillRect(40, 40, 60, 30);
    wait(20);
}

// A window of the size read next, shown once.
void sized()
{
    int w = 0, h = 0;
    vx_scanf("%d %d", &w, &h);
    openWin(w, h);
    wait(10);
}

// Rounds read from the input: a colour, then rectangles to flush after the
// whole image has been painted in it, then one pump.
void flushRounds()
{
    openWin(160, 100);
    int rounds = 0;
    vx_scanf("%d", &rounds);
    for (int r = 0; r < rounds; ++r) {
        int colour = 0, n = 0;
        vx_scanf("%d %d", &colour, &n);
        setCol(colour);
        fillRect(160, 100, 0, 0);
        for (int i = 0; i < n; ++i) {
            int w = 0, h = 0, x = 0, y = 0;
            vx_scanf("%d %d %d %d", &w, &h, &x, &y);
            flshWin(w, h, x, y);
        }
        waitNF(10);
    }
}

// The colour of index i below 512: distinct for each.
int probeColour(int i)
{
    return rgb(i & 255, 0x40 | i >> 8, (i * 77) & 255);
}

// Frames that a GIF compressor could get wrong: whole frames of 1 to 256
// colours, at random (the larger ones fill the code table many times over),
// single changed pixels, and changed rows of every length from 1 to 96, whose
// codes end on each side of a change of code width.
void gifEdges()
{
    openWin(320, 200);
    unsigned seed = 1;
    auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % unsigned(n));
    };
    for (int n : {1, 2, 3, 4, 5, 17, 255, 256}) {
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                setPix(x, y, probeColour(x + y < n ? x + y : next(n)));
        wait(10);
    }
    setPix(7, 9, 0x123456); // a colour of its own
    wait(10);
    setPix(300, 190, probeColour(3)); // one already in the picture
    wait(10);
    for (int len = 1; len <= 96; ++len) {
        int colours = len % 3 ? 3 : 40;
        for (int x = 0; x < len; ++x)
            setPix(x, len, probeColour(256 + next(colours)));
        wait(10);
    }
}

// Deeper and deeper, until the stack runs out (long before the depth ends).
int descend(int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    if (depth == 1 << 30)
        return 0;
    return descend(depth + 1) + frame[0];
}

// Shows a few frames and then crashes as the number read next says: 1 a
// segmentation fault, 2 abort(), 3 a bus error, 4 an illegal instruction,
// 5 SIGFPE raised, 6 a stack overflow.
void crash()
{
    int kind = 0;
    vx_scanf("%d", &kind);
    openWin(160, 100);
    setCol(0xFFFFFF);
    fillRect(20, 20, 10, 10);
    wait(10);
    wait(10);
    switch (kind) {
    case 1: {
        // A page that may not be touched: a fault that no check of the
        // compiler's own sees first.
        void* p = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(p) = 1;
        break;
    }
    case 2: std::abort();
    case 3: {
        // Beyond the end of the file that a mapping shows.
        std::FILE* f = std::tmpfile();
        void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fileno(f), 0);
        *static_cast<volatile int*>(p) = 1;
        break;
    }
    case 4: __builtin_trap();
    case 5: raise(SIGFPE); break;
    case 6: descend(0); break;
    }
}

// Shows a frame and then ends the process itself, with status 3.
void exits()
{
    openWin(160, 100);
    wait(10);
    std::exit(3);
}

// Shows frames until the file SHOTPROBE_GATE names exists (a minute at most,
// in real time), then one more: so that a test can act during the run.
void gate()
{
    openWin(160, 100);
    const char* gate = std::getenv("SHOTPROBE_GATE");
    for (int i = 0; i < 6000 && gate && access(gate, F_OK) != 0; ++i) {
        setCol(i);
        fillRect(160, 100, 0, 0);
        wait(10);
        usleep(10000);
    }
    wait(10);
}

// A child process of the program's that ends by exit(), as a program that
// runs a helper may have one: its end is not the run's.
void forks()
{
    openWin(160, 100);
    wait(10);
    pid_t child = fork();
    if (child == 0)
        std::exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    wait(10);
}

// An allocation of the program's own fails (errno is ENOMEM), and then it
// waits for ever with no window: a normal end, whatever errno says.
void ownMallocFails()
{
    errno = 0;
    void* volatile p = std::malloc(SIZE_MAX / 2); // volatile: kept and tested
    const int err = errno;
    std::printf("own malloc %s\n", !p && err == ENOMEM ? "failed with ENOMEM" : "did not fail");
    std::fflush(stdout);
    std::free(p);
    errno = err; // as the failed allocation left it
    waitNF(-1);
}

// Plays a tone and returns, opening no window.
void playsWithoutWindow()
{
    sound(440, 100);
}

} // namespace

void vxMain()
{
    int mode = 0;
    if (vx_scanf("%d", &mode) != 1 && std::getenv("SHOTPROBE_MODE"))
        mode = std::atoi(std::getenv("SHOTPROBE_MODE"));
    switch (mode) {
    case 1: flushes(); break;
    case 2: prompted(); break;
    case 3: animation(); break;
    case 4: randoms(); break;
    case 5: chatty(); break;
    case 6: sized(); break;
    case 7: flushRounds(); break;
    case 8: gifEdges(); break;
    case 9: crash(); break;
    case 10: exits(); break;
    case 11: gate(); break;
    case 12: forks(); break;
    case 13: ownMallocFails(); break;
    case 14: playsWithoutWindow(); break;
    default: break; // returns at once, opening no window
    }
}
