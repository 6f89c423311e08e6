// The headless driver: runs a vexa program with no display and records what
// its window would have shown.
//
// The screen is a copy of the window's drawing area in memory. It behaves as
// the window of the Windows driver does: opening the window paints the whole
// image once; a flush adds a rectangle to the pending repaint region; every
// pump repaints exactly the pending pixels from the image and then delivers
// one 10 ms tick. The clock is virtual: nothing sleeps, so a minute of
// animation renders in well under a second, the same on every run.
//
// Every pump that changes the screen (and the first paint) shows a frame,
// stamped with its virtual time. The run ends as a closed window ends it,
// through vxd_exit and its jump back to main, when a time or frame limit is
// reached; then the screen and the frames are written out as asked (the
// files in shotfile.cpp, their contents in shotimage.cpp and shotgif.cpp).
#include "vexa.h"
#include "shotinput.h"

#include "drvshot.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

namespace {

const char usage[] =
    "Usage: %s [OPTION]...\n"
    "Runs this vexa program with no display, on a virtual clock, and records\n"
    "what its window would show. Standard input is left to the program.\n"
    "\n"
    "  --ms N       end the run when N ms of virtual time have passed; frames\n"
    "               shown before then are recorded (default 10000)\n"
    "  --frames N   end the run when the program would show frame N+1, so that\n"
    "               frame N is the last (the first paint of the window is frame 1)\n"
    "  --png FILE   write the screen at the end of the run as a PNG\n"
    "  --gif FILE   write the frames as an animated GIF, each shown for its\n"
    "               virtual time; a frame replaced at the same virtual time is\n"
    "               left out. Exact for frames of at most 256 colours; a frame\n"
    "               with more is mapped to a fixed 6x7x6 colour cube\n"
    "  --raw FILE   write every frame exactly, as little-endian 32-bit words:\n"
    "               'VXR1', width, height, frame count, end time in ms; then per\n"
    "               frame its time in ms and width*height pixels 0x00RRGGBB,\n"
    "               row by row from the top\n"
    "  --seed N     seed the random generator with N (default: the time)\n"
    "  --input FILE play the keys and mouse of a script: lines of TIME COMMAND,\n"
    "               TIME in virtual ms, in order (the wait ending at TIME sees\n"
    "               the event); # comments. Commands: type TEXT, key NAME,\n"
    "               down NAME, up NAME, move X Y, press B, release B,\n"
    "               click X Y [B], leave. NAME: a character or Enter, Backspace,\n"
    "               Tab, Esc, Space, Up, Down, Left, Right, Home, End, PgUp,\n"
    "               PgDn, Ins, Del, F1..F12; B: left, right or middle\n"
    "  --help       show this help\n"
    "\n"
    "Files are written only when the whole run succeeds, each whole or not at\n"
    "all: a file is replaced by renaming, keeping its permissions; a symbolic\n"
    "link is followed; a device, FIFO or terminal (or /dev/stdout) is written\n"
    "through, never replaced. A summary line goes to standard error. Exit\n"
    "status 0; 1 when memory ran out or an output could not be written (the\n"
    "message says why), and then no file is written; 2 for a bad\n"
    "option or a bad line of the input script.\n";

constexpr long long defaultMs = 10000;
constexpr int tickMs = 10;

// A pending stretch [x0, x1) of one row of the screen.
struct Span {
    int x0, x1;
};

struct ShotDriver {
    std::jmp_buf env;      // the jump point of main, where vxd_exit returns
    const char* name;      // the program's name, for messages
    char title[32];        // the window title: the name, cut to 31 bytes
    long long limitMs;     // the run ends at the first pump at this virtual time
    long long limitFrames; // the run ends before frame limitFrames + 1; 0: no limit
    bool haveSeed;
    int seed;
    bool started;          // vx_init has returned: vxMain is running

    int w, h;               // the screen; 0 until the window is opened
    std::uint32_t* screen;  // what the window shows, 0x00RRGGBB
    std::vector<std::vector<Span>> pend; // each row's pending region: sorted, apart
    int py0, py1;           // the rows that have any (none when py0 >= py1)
    long long now;          // virtual time in ms: 10 per pump
    long long frames;       // frames shown so far
    const char* ending;     // why the run ended
    bool failed;            // something could not be done: exit status 1

    ShotFile png, gif, raw;
};

ShotDriver ds;

ShotFile* const files[] = {&ds.png, &ds.gif, &ds.raw};

[[noreturn]] void endRun(const char* why)
{
    ds.ending = why;
    vxd_exit();
}

void recordFrame()
{
    ++ds.frames;
    if (ds.raw.path)
        rawFrame(ds.raw, ds.screen, ds.w, ds.h, ds.frames, ds.now);
    if (ds.gif.path)
        gifFrame(ds.gif, ds.screen, ds.w, ds.h, ds.now);
    if (ds.failed) // nothing will be written: no use going on
        endRun("an output failed");
}

// Adds [x0, x1) to a row's pending region, merged with what it touches.
void addSpan(std::vector<Span>& row, int x0, int x1)
{
    auto first = std::lower_bound(row.begin(), row.end(), x0, [](const Span& s, int x) { return s.x1 < x; });
    auto last = first;
    for (; last != row.end() && last->x0 <= x1; ++last)
        x0 = std::min(x0, last->x0), x1 = std::max(x1, last->x1);
    first = row.erase(first, last);
    row.insert(first, Span{x0, x1});
}

// Whether painting the pending region would change the screen.
bool pendingChanges()
{
    for (int y = ds.py0; y < ds.py1; ++y) {
        const std::uint32_t* s = ds.screen + std::size_t(y) * ds.w;
        const int* v = vx_work.vram + std::size_t(y) * ds.w;
        for (Span sp : ds.pend[std::size_t(y)]) {
            std::uint32_t diff = 0;
            for (int x = sp.x0; x < sp.x1; ++x)
                diff |= (std::uint32_t(v[x]) ^ s[x]) & 0xFFFFFF;
            if (diff)
                return true;
        }
    }
    return false;
}

// Paints n pixels of the screen from the image; returns nonzero when any
// changed. The image's top byte is no colour, and no window shows it.
std::uint32_t paintSpan(std::uint32_t* s, const int* v, int n)
{
    std::uint32_t diff = 0;
    for (int x = 0; x < n; ++x) {
        std::uint32_t c = std::uint32_t(v[x]) & 0xFFFFFF;
        diff |= c ^ s[x];
        s[x] = c;
    }
    return diff;
}

// Repaints the pending region from the image, row by row, and empties it;
// returns whether the screen changed.
bool paintPending()
{
    std::uint32_t diff = 0;
    for (int y = ds.py0; y < ds.py1; ++y) {
        std::size_t at = std::size_t(y) * std::size_t(ds.w);
        std::vector<Span>& row = ds.pend[std::size_t(y)];
        for (Span sp : row)
            diff |= paintSpan(ds.screen + at + sp.x0, vx_work.vram + at + sp.x0, sp.x1 - sp.x0);
        row.clear();
    }
    ds.py0 = ds.py1 = 0;
    return diff != 0;
}

} // namespace

// ---------------------------------------------------------------------------
// The driver interface

int vxd_openWin(int w, int h)
{
    std::size_t n = std::size_t(w) * std::size_t(h);
    ds.screen = static_cast<std::uint32_t*>(std::malloc(n * 4));
    bool rows = false;
    try {
        ds.pend.resize(std::size_t(h));
        rows = true;
    } catch (const std::bad_alloc&) {
    }
    if (!ds.screen || !rows) {
        shotFail("out of memory for a " + std::to_string(w) + "x" + std::to_string(h) + " screen");
        endRun("out of memory");
    }
    ds.w = w;
    ds.h = h;
    // The first paint shows the whole image.
    for (std::size_t i = 0; i < n; ++i)
        ds.screen[i] = std::uint32_t(vx_work.vram[i]) & 0xFFFFFF;
    recordFrame();
    return 1;
}

void vxd_flshWin(int w, int h, int x, int y)
{
    if (!ds.screen)
        return;
    // Clipped to the screen, in 64 bits: x + w may not fit an int.
    long long x0 = std::max<long long>(x, 0), x1 = std::min<long long>((long long)x + w, ds.w);
    long long y0 = std::max<long long>(y, 0), y1 = std::min<long long>((long long)y + h, ds.h);
    if (x0 >= x1 || y0 >= y1)
        return;
    try {
        for (long long py = y0; py < y1; ++py)
            addSpan(ds.pend[std::size_t(py)], int(x0), int(x1));
    } catch (const std::bad_alloc&) {
        shotFail("out of memory for the screen's pending region");
        endRun("out of memory");
    }
    if (ds.py0 >= ds.py1) {
        ds.py0 = int(y0), ds.py1 = int(y1);
    } else {
        ds.py0 = std::min(ds.py0, int(y0)), ds.py1 = std::max(ds.py1, int(y1));
    }
}

void vxd_waitNF()
{
    if (ds.now >= ds.limitMs)
        endRun("time limit");
    if (ds.py0 < ds.py1) {
        if (ds.limitFrames && ds.frames >= ds.limitFrames && pendingChanges())
            endRun("frame limit");
        if (paintPending())
            recordFrame();
    }
    // One tick per pump, and only for a window, as the window's timer gives.
    if (ds.screen)
        vx_work.clk = int(unsigned(vx_work.clk) + unsigned(tickMs));
    ds.now += tickMs;
    if (ds.screen)
        shotInputDeliver(ds.now); // what the script's user did until now
    errno = 0; // see vxd_exit
}

void vxd_exit()
{
    // The library ends the run itself only when an allocation failed (or on
    // a wait for ever with no window): in vx_init, for the grids once the
    // image is there, or for the image, when malloc has just said ENOMEM.
    if (!ds.ending && (!ds.started || (vx_work.xsiz != 0 && !ds.screen) || errno == ENOMEM)) {
        shotFail(ds.started ? "out of memory for the program's window" : "out of memory for the font");
        ds.ending = "out of memory";
    }
    if (!ds.ending)
        ds.ending = "program ended";
    vx_exit();
    std::longjmp(ds.env, 1);
}

// No window to keep alive: the read goes ahead at once.
void vxd_waitStdin()
{
}

int vxd_getSeed()
{
    return ds.haveSeed ? ds.seed : int(std::time(nullptr));
}

// ---------------------------------------------------------------------------
// The entry point

void shotFail(const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", ds.name, what.c_str());
    ds.failed = true;
}

namespace {

// The options. Each with a value is written --name VALUE or --name=VALUE.
enum Option { optMs, optFrames, optPng, optGif, optRaw, optSeed, optInput, optHelp };
struct OptionName {
    const char* name;
    Option option;
    bool value;
};
const OptionName optionNames[] = {
    {"--ms", optMs, true},   {"--frames", optFrames, true}, {"--png", optPng, true}, {"--gif", optGif, true},
    {"--raw", optRaw, true}, {"--seed", optSeed, true},     {"--input", optInput, true},
    {"--help", optHelp, false}, {"-h", optHelp, false},
};

// A whole decimal number in lo..hi, or false.
bool number(const char* s, long long lo, long long hi, long long& out)
{
    if (!*s)
        return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s, &end, 10);
    if (errno || *end || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

int badValue(const char* option, const char* needs, const char* value)
{
    std::fprintf(stderr, "%s: %s needs %s, not '%s'\n", ds.name, option, needs, value);
    return 2;
}

// Reads the options; returns -1 to go on, or the exit status.
int options(int argc, char** argv)
{
    ds.limitMs = defaultMs;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const OptionName* o = nullptr;
        const char* value = nullptr;
        for (const OptionName& c : optionNames) {
            std::size_t n = std::strlen(c.name);
            if (std::strncmp(arg, c.name, n) == 0 && (arg[n] == 0 || (c.value && arg[n] == '='))) {
                o = &c;
                if (c.value)
                    value = arg[n] == '=' ? arg + n + 1 : i + 1 < argc ? argv[++i] : nullptr;
                break;
            }
        }
        if (!o) {
            std::fprintf(stderr, "%s: unknown option '%s' (try --help)\n", ds.name, arg);
            return 2;
        }
        if (o->value && (!value || !*value)) {
            std::fprintf(stderr, "%s: %s needs a value (try --help)\n", ds.name, o->name);
            return 2;
        }
        long long v = 0;
        switch (o->option) {
        case optMs:
            if (!number(value, 0, 0xFFFFFFFFLL, v))
                return badValue(o->name, "a number of milliseconds from 0 to 4294967295", value);
            ds.limitMs = v;
            break;
        case optFrames:
            if (!number(value, 1, 0xFFFFFFFFLL, v))
                return badValue(o->name, "a number of frames from 1 to 4294967295", value);
            ds.limitFrames = v;
            break;
        case optSeed:
            if (!number(value, -0x80000000LL, 0xFFFFFFFFLL, v))
                return badValue(o->name, "a 32-bit number", value);
            ds.haveSeed = true;
            ds.seed = int(std::uint32_t(v));
            break;
        case optInput: {
            std::string why;
            if (!shotInputLoad(value, why)) {
                std::fprintf(stderr, "%s: %s\n", ds.name, why.c_str());
                return 2;
            }
            break;
        }
        case optPng: ds.png.path = value; break;
        case optGif: ds.gif.path = value; break;
        case optRaw: ds.raw.path = value; break;
        case optHelp: std::printf(usage, ds.name); return 0;
        }
    }
    return -1;
}

// Finds what each output names and creates it: returns -1 to go on, or the
// exit status. Nothing is left behind when it fails.
int openOutputs()
{
    for (ShotFile* f : files)
        if (f->path && !shotResolve(*f))
            return 1;
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b)
            if (files[a]->path && files[b]->path && shotSameFile(*files[a], *files[b])) {
                std::fprintf(stderr, "%s: %s '%s' and %s '%s' are the same file, named for two outputs\n",
                             ds.name, files[a]->option, files[a]->path, files[b]->option, files[b]->path);
                return 2;
            }
    for (ShotFile* f : files)
        if (f->path && !shotCreate(*f)) {
            for (ShotFile* g : files)
                shotDiscard(*g);
            return 1;
        }
    return -1;
}

// Writes what is still to be written and puts every output in place, or,
// after any failure, none.
void finish()
{
    const char* noWindow = "the program opened no window, so there is nothing to write";
    if (!ds.failed) {
        if (ds.png.path)
            ds.screen ? pngWrite(ds.png, ds.screen, ds.w, ds.h) : shotFileFail(ds.png, noWindow);
        if (ds.gif.path)
            gifStarted() ? gifFinish(ds.gif, ds.now) : shotFileFail(ds.gif, noWindow);
        if (ds.raw.path)
            ds.screen ? rawFinish(ds.raw, ds.frames, ds.now) : shotFileFail(ds.raw, noWindow);
    }
    gifRelease();
    for (ShotFile* f : files)
        if (f->path && !ds.failed)
            shotFlush(*f);
    // Written through first: a device that fails keeps the renames from happening.
    for (bool direct : {true, false})
        for (ShotFile* f : files)
            if (f->direct == direct)
                ds.failed ? shotDiscard(*f) : shotCommit(*f);
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything is opened, so that no output takes descriptor 0-2.
    shotSafeDescriptors();
    const char* arg0 = argc > 0 && argv[0] && *argv[0] ? argv[0] : "vexa-shot";
    const char* slash = std::strrchr(arg0, '/');
    ds.name = slash && slash[1] ? slash + 1 : arg0;
    vx_title(ds.name, ds.title);
    ds.png.option = "--png", ds.gif.option = "--gif", ds.raw.option = "--raw";
    for (ShotFile* f : files)
        f->fd = -1;

    int status = options(argc, argv);
    if (status >= 0)
        return status;
    shotCatchSignals();
    status = openOutputs();
    if (status >= 0)
        return status;

    // The jump point comes first: vx_init itself ends the run through
    // vxd_exit when it cannot allocate.
    if (setjmp(ds.env) == 0) {
        vx_init();
        ds.started = true;
        errno = 0;
        vxMain();
        ds.ending = "program returned";
    }
    vx_exit();
    finish();

    if (ds.screen)
        std::fprintf(stderr, "%s: window \"%s\" %dx%d, %lld frames in %lld ms (%s)\n", ds.name, ds.title, ds.w,
                     ds.h, ds.frames, ds.now, ds.ending);
    else
        std::fprintf(stderr, "%s: no window, %lld frames in %lld ms (%s)\n", ds.name, ds.frames, ds.now,
                     ds.ending);
    std::free(ds.screen);
    return ds.failed ? 1 : 0;
}
