// The headless driver: runs a vexa program with no display and records what
// its window would have shown.
//
// The screen is a copy of the window's drawing area in memory. It behaves as
// the driver contract of vexa.h asks of a window: opening it paints the whole
// image once; a flush adds a rectangle to the pending repaint region; every
// pump repaints exactly the pending pixels from the image and then delivers
// one 10 ms tick. The clock is virtual: nothing sleeps, so a minute of
// animation renders in well under a second, the same on every run.
//
// Every pump that changes the screen (and the first paint) shows a frame,
// stamped with its virtual time. The run ends as a closed window ends it,
// through vxd_exit and its jump back to main, when a time or frame limit is
// reached; then the screen and the frames are written out as asked: the
// encoders (shotimage.h, and recorder.h for the GIF) turn them into bytes, and the output files
// (outfile.h) take the bytes. This file is the only one that prints and
// that decides the exit status: the others return what went wrong.
#include "bytes.h"
#include "expect.h"
#include "outfile.h"
#include "pngencode.h"
#include "recorder.h"
#include "script.h"
#include "shotimage.h"
#include "shotoptions.h"
#include "shotwav.h"
#include "utf8.h"
#include "vexa.h"

#include <sys/stat.h>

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
    "               left out, and one the same as the frame before makes that\n"
    "               one last longer; one shown longer than a GIF frame holds\n"
    "               (655.35 s) is repeated. Exact for frames of at most 256\n"
    "               colours; a frame with more is mapped to a fixed 6x7x6\n"
    "               colour cube\n"
    "  --raw FILE   write every frame exactly, as little-endian 32-bit words:\n"
    "               'VXR1', width, height, frame count, end time in ms; then per\n"
    "               frame its time in ms and width*height pixels 0x00RRGGBB,\n"
    "               row by row from the top\n"
    "  --wav FILE   write the program's sound as a WAV file (16-bit mono, 44100\n"
    "               samples a second), every sample on the virtual clock from\n"
    "               the opening of the window: 441 for each 10 ms tick; a\n"
    "               program that made no sound leaves FILE as it is; at most\n"
    "               13 h 31 min 35 s (a longer sound ends the run, status 1)\n"
    "  --seed N     seed the random generator with N (default: the time)\n"
    "  --input FILE play the keys and mouse of a script: lines of TIME COMMAND,\n"
    "               TIME in virtual ms, in order (the wait ending at TIME sees\n"
    "               the event); # comments. Commands: type TEXT, key NAME,\n"
    "               down NAME, up NAME, move X Y, press B [X Y], release B [X Y],\n"
    "               click X Y [B], wheel N (steps, positive away from the user),\n"
    "               leave. NAME: a character or Enter, Backspace, Tab, Esc, Space,\n"
    "               Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del,\n"
    "               F1..F12, Shift, Ctrl, Alt; B: left, right or middle. Keys are\n"
    "               a US keyboard's: a character that needs Shift there is typed\n"
    "               with Shift and its key ('!' holds '1'); Ctrl with a letter\n"
    "               types its control character, Ctrl with another key and Alt\n"
    "               with any key type nothing. At most 16 MiB, lines of at most\n"
    "               65536 bytes\n"
    "  --expect FILE.png      check the last picture against FILE.png, pixel\n"
    "               for pixel\n"
    "  --expect-gif FILE.gif  check every frame the --gif of this run would hold\n"
    "               (pixels and times) against those of FILE.gif\n"
    "  --expect-out FILE.txt  check standard output against FILE.txt, byte for\n"
    "               byte (it is put out when the run ends)\n"
    "               A check that fails says one line for each kind of difference\n"
    "               and ends with status 1; where pixels differ it writes\n"
    "               NAME-diff.png (the last picture) or NAME-frame-diff.png (the\n"
    "               first frame that differs) in the current directory: the\n"
    "               differing pixels red, the others at a quarter of their\n"
    "               brightness\n"
    "  -h, --help   show this help\n"
    "\n"
    "Files are written only when the whole run succeeds, and then all of them\n"
    "or none: each is written under a temporary name beside it and put in\n"
    "place when every one is ready, keeping its permissions; a symbolic link\n"
    "is followed; a device, FIFO or terminal (or /dev/stdout) is written\n"
    "through, never replaced (a FIFO with no reader is waited for at the end,\n"
    "and the wait is said). A signal that ends the run, or a crash of the\n"
    "program, removes the temporary files first. A summary line goes to\n"
    "standard error. Exit status 0; 1 when memory ran out or an output (this\n"
    "help too) could not be written (the message says why), and then no file\n"
    "is written; 2 for a bad option, two outputs naming one file, or an input\n"
    "script that cannot be read or has a bad line.\n";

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

    int w, h;               // the screen; 0 until the window is opened
    std::uint32_t* screen;  // what the window shows, 0x00RRGGBB
    std::vector<std::vector<Span>> pend; // each row's pending region: sorted, apart
    int py0, py1;           // the rows that have any (none when py0 >= py1)
    long long now;          // virtual time in ms: 10 per pump
    long long frames;       // frames shown so far
    const char* ending;     // why the run ended
    bool failed;            // a failure was reported: exit status 1, and no file is written

    VxdOutFile png, gif, raw, wav;
    bool soundMade;         // the program called a sound function
    VxdBytes sound;         // with --wav: the samples of every tick so far, as the WAV has them
    std::uint32_t soundSamples;
    bool wavFull;           // the samples so far are all a WAV holds
    VxdBytes bytes;         // what an encoder has made, until it is written out
    VxdRecorder recorder;   // with --gif or --expect-gif: the frames on the virtual clock

    const char* expectPng; // the checks asked for (expect.h), or null
    const char* expectGif;
    const char* expectOut;
    VxdBytes gifMade;      // with --expect-gif: the GIF of the run, whole
    bool differs;          // a check found a difference: exit status 1
};

ShotDriver shot;

VxdOutFile* const files[] = {&shot.png, &shot.gif, &shot.raw, &shot.wav};

[[noreturn]] void endRun(const char* why)
{
    shot.ending = why;
    vxd_exit();
}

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

// Prints "NAME: what" on standard error, escaped.
void say(const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", shown(shot.name).c_str(), shown(what).c_str());
}

// Reports a failure: the exit status becomes 1 and no file is written.
void fail(const std::string& what)
{
    say(what);
    shot.failed = true;
}

void fileFail(const VxdOutFile& f, const std::string& why)
{
    fail("cannot write " + std::string(f.path ? f.path : "the frames to check") + ": " + why);
}

// The GIF is made when it is written or checked.
bool gifWanted()
{
    return shot.gif.path || shot.expectGif;
}

// Writes what an encoder made into f and empties the byte sink.
void emit(VxdOutFile& f)
{
    std::string why = shot.bytes.failed ? "out of memory"
                      : !f.path         ? ""
                                        : vxd_outWrite(f, shot.bytes.data, shot.bytes.size);
    if (!why.empty() && !shot.failed)
        fileFail(f, why);
    shot.bytes.size = 0;
    shot.bytes.failed = false;
}

// Writes a whole file at once (a picture of a check, or savePng's) by the
// rules of the outputs (outfile.h): "" or why not.
std::string writeNow(const char* option, const char* path, const VxdBytes& bytes)
{
    if (bytes.failed)
        return "out of memory";
    VxdOutFile f;
    std::string why = vxd_outOpen(f, path); // released again when it fails
    f.option = option;
    if (why.empty())
        why = vxd_outWrite(f, bytes.data, bytes.size);
    if (why.empty())
        return vxd_outFinish(f, true);
    vxd_outDiscard(f);
    return why;
}

// The GIF's bytes go to its file as they come, and are kept whole for
// --expect-gif.
const char* gifPut(void*, const unsigned char* p, std::size_t n)
{
    static std::string why; // the recorder keeps the pointer until the run ends
    if (shot.expectGif && !vxd_bytesPut(shot.gifMade, p, n))
        return "out of memory";
    why = shot.gif.path ? vxd_outWrite(shot.gif, p, n) : "";
    return why.empty() ? nullptr : why.c_str();
}

void recordFrame()
{
    ++shot.frames;
    if (shot.raw.path) {
        shotRawFrame(shot.bytes, shot.screen, shot.w, shot.h, std::uint32_t(shot.now));
        emit(shot.raw);
    }
    if (gifWanted()) {
        vxd_recFrame(shot.recorder, reinterpret_cast<const int*>(shot.screen), shot.now);
        if (shot.recorder.failed) {
            fileFail(shot.gif, shot.recorder.failed);
            vxd_recFree(shot.recorder);
        }
    }
    if (shot.failed) // nothing will be written: no use going on
        endRun("an output failed");
}

// Starts the files that are written frame by frame, once the screen's size is known.
void startRecording()
{
    if (shot.raw.path) {
        shotRawHeader(shot.bytes, shot.w, shot.h, 0, 0); // the count and end time come at the end
        emit(shot.raw);
    }
    if (gifWanted()) {
        if (const char* why = vxd_recStart(shot.recorder, shot.w, shot.h, shot.now, gifPut, nullptr))
            fileFail(shot.gif, why);
    }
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
    for (int y = shot.py0; y < shot.py1; ++y) {
        const std::uint32_t* s = shot.screen + std::size_t(y) * shot.w;
        const int* v = vx_work.vram + std::size_t(y) * shot.w;
        for (Span sp : shot.pend[std::size_t(y)]) {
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
    for (int y = shot.py0; y < shot.py1; ++y) {
        std::size_t at = std::size_t(y) * std::size_t(shot.w);
        std::vector<Span>& row = shot.pend[std::size_t(y)];
        for (Span sp : row)
            diff |= paintSpan(shot.screen + at + sp.x0, vx_work.vram + at + sp.x0, sp.x1 - sp.x0);
        row.clear();
    }
    shot.py0 = shot.py1 = 0;
    return diff != 0;
}

} // namespace

// ---------------------------------------------------------------------------
// The driver interface

int vxd_openWin(int w, int h)
{
    std::size_t n = std::size_t(w) * std::size_t(h);
    // In a 32-bit build the bytes of a window may not fit a size_t.
    shot.screen = n <= std::size_t(-1) / 4 ? static_cast<std::uint32_t*>(std::malloc(n * 4)) : nullptr;
    bool rows = false;
    try {
        shot.pend.resize(std::size_t(h));
        rows = true;
    } catch (const std::bad_alloc&) {
    }
    if (!shot.screen || !rows) {
        fail("out of memory for a " + std::to_string(w) + "x" + std::to_string(h) + " screen");
        endRun("out of memory");
    }
    shot.w = w;
    shot.h = h;
    // The first paint shows the whole image.
    for (std::size_t i = 0; i < n; ++i)
        shot.screen[i] = std::uint32_t(vx_work.vram[i]) & 0xFFFFFF;
    startRecording();
    recordFrame();
    return 1;
}

void vxd_flshWin(int w, int h, int x, int y)
{
    if (!shot.screen)
        return;
    // Clipped to the screen, in 64 bits: x + w may not fit an int.
    long long x0 = std::max<long long>(x, 0), x1 = std::min<long long>((long long)x + w, shot.w);
    long long y0 = std::max<long long>(y, 0), y1 = std::min<long long>((long long)y + h, shot.h);
    if (x0 >= x1 || y0 >= y1)
        return;
    try {
        for (long long py = y0; py < y1; ++py)
            addSpan(shot.pend[std::size_t(py)], int(x0), int(x1));
    } catch (const std::bad_alloc&) {
        fail("out of memory for the screen's pending region");
        endRun("out of memory");
    }
    if (shot.py0 >= shot.py1) {
        shot.py0 = int(y0), shot.py1 = int(y1);
    } else {
        shot.py0 = std::min(shot.py0, int(y0)), shot.py1 = std::max(shot.py1, int(y1));
    }
}

// The run's sound would pass what a WAV file holds: the run ends there, and
// as with any output that cannot be written, none is.
[[noreturn]] void wavTooLong()
{
    fileFail(shot.wav, "the sound goes on past the most a WAV file holds (2147483629 samples, 13 h 31 min 35 s)");
    endRun("the WAV limit");
}

// The sound of one tick, taken from the library's queue (silence where it
// runs dry): recorded with --wav, and gone either way, as a device plays it.
void playTick()
{
    constexpr int perTick = vx_soundRate * tickMs / 1000;
    short s[perTick];
    const int n = vx_soundTake(s, perTick);
    std::fill(s + n, s + perTick, short(0));
    if (!shot.wav.path)
        return;
    if (shot.soundSamples > shotWavMaxSamples - perTick) {
        shot.wavFull = true;
        if (shot.soundMade)
            wavTooLong();
        return; // silence so far: only a sound to come would not fit
    }
    shotWavSamples(shot.sound, s, perTick);
    shot.soundSamples += perTick;
}

void vxd_waitNF()
{
    if (shot.now >= shot.limitMs)
        endRun("time limit");
    if (shot.py0 < shot.py1) {
        if (shot.limitFrames && shot.frames >= shot.limitFrames && pendingChanges())
            endRun("frame limit");
        if (paintPending())
            recordFrame();
    }
    // One tick per pump, and only for a window, as the window's timer gives;
    // the tick's sound is played in it.
    if (shot.screen) {
        vx_work.clk = int(unsigned(vx_work.clk) + unsigned(tickMs));
        playTick();
    }
    shot.now += tickMs;
    if (shot.screen)
        shotScriptDeliver(shot.now); // what the script's user did until now
}

void vxd_exit()
{
    // The library says why when it ends the run for a fault of its own.
    if (!shot.ending && vx_exitReason()) {
        fail(vx_exitReason());
        shot.ending = vx_exitReason();
    }
    if (!shot.ending)
        shot.ending = "program ended";
    vx_exit();
    std::longjmp(shot.env, 1);
}

// No window to keep alive: the read goes ahead at once.
void vxd_waitStdin()
{
}

// The recording is the device: always there, and what it holds is played
// by the next ticks.
int vxd_soundOpen()
{
    shot.soundMade = true;
    if (shot.wavFull)
        wavTooLong();
    return 1;
}

void vxd_soundMore()
{
}

int vxd_soundHeld()
{
    return 0;
}

int vxd_getSeed()
{
    return shot.haveSeed ? shot.seed : int(std::time(nullptr));
}

// The image as the program drew it, written at once.
int vxd_savePng(const char* path)
{
    VxdBytes png{};
    vxd_pngEncode(png, reinterpret_cast<const std::uint32_t*>(vx_work.vram), vx_work.xsiz, vx_work.ysiz);
    const std::string why = writeNow("savePng", path, png);
    vxd_bytesFree(png);
    if (!why.empty())
        std::fprintf(stderr, "savePng: %s: %s\n", shown(path).c_str(), shown(why).c_str());
    return why.empty();
}

// The title is the one the summary line shows.
void vxd_setTitle(const char* title)
{
    if (*title)
        std::snprintf(shot.title, sizeof shot.title, "%s", title);
    else
        vx_title(shot.name, shot.title);
}

// ---------------------------------------------------------------------------
// The entry point

namespace {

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
    say(std::string(option) + " needs " + needs + ", not '" + value + "'");
    return 2;
}

// The help, on standard output; a help that could not be written is no help.
int help()
{
    std::printf(usage, shot.name);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        say(std::string("cannot write the help: ") + std::strerror(errno));
        return 1;
    }
    return 0;
}

// Reads the options; returns -1 to go on, or the exit status.
int options(int argc, char** argv)
{
    shot.limitMs = defaultMs;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const ShotOptionName* o = nullptr;
        const char* value = nullptr;
        for (const ShotOptionName& c : shotOptions) {
            std::size_t n = std::strlen(c.name);
            if (std::strncmp(arg, c.name, n) == 0 && (arg[n] == 0 || (c.value && arg[n] == '='))) {
                o = &c;
                if (c.value)
                    value = arg[n] == '=' ? arg + n + 1 : i + 1 < argc ? argv[++i] : nullptr;
                break;
            }
        }
        if (!o) {
            say(std::string("unknown option '") + arg + "' (try --help)");
            return 2;
        }
        if (o->value && (!value || !*value)) {
            say(std::string(o->name) + " needs a value (try --help)");
            return 2;
        }
        long long v = 0;
        switch (o->option) {
        case optMs:
            if (!number(value, 0, 0xFFFFFFFFLL, v))
                return badValue(o->name, "a number of milliseconds from 0 to 4294967295", value);
            shot.limitMs = v;
            break;
        case optFrames:
            if (!number(value, 1, 0xFFFFFFFFLL, v))
                return badValue(o->name, "a number of frames from 1 to 4294967295", value);
            shot.limitFrames = v;
            break;
        case optSeed:
            if (!number(value, -0x80000000LL, 0xFFFFFFFFLL, v))
                return badValue(o->name, "a 32-bit number", value);
            shot.haveSeed = true;
            shot.seed = int(std::uint32_t(v));
            break;
        case optInput: {
            std::string why;
            if (int status = shotScriptLoad(value, why)) {
                say(why);
                return status;
            }
            break;
        }
        case optPng: shot.png.path = value; break;
        case optGif: shot.gif.path = value; break;
        case optRaw: shot.raw.path = value; break;
        case optWav: shot.wav.path = value; break;
        case optExpect: shot.expectPng = value; break;
        case optExpectGif: shot.expectGif = value; break;
        case optExpectOut: shot.expectOut = value; break;
        case optHelp: return help();
        }
    }
    return -1;
}

// Finds what each output names and creates it: returns -1 to go on, or the
// exit status. Nothing is left behind when it fails.
int openOutputs()
{
    for (VxdOutFile* f : files)
        if (f->path)
            if (std::string why = vxd_outResolve(*f); !why.empty()) {
                fileFail(*f, why);
                return 1;
            }
    constexpr int count = int(sizeof files / sizeof files[0]);
    for (int a = 0; a < count; ++a)
        for (int b = a + 1; b < count; ++b)
            if (files[a]->path && files[b]->path && vxd_outSameFile(*files[a], *files[b])) {
                say(std::string(files[a]->option) + " '" + files[a]->path + "' and " + files[b]->option + " '" +
                    files[b]->path + "' are the same file, named for two outputs");
                return 2;
            }
    // A check reads its file after the outputs are in place: one of them
    // must not be what it reads.
    for (const char* expected : {shot.expectPng, shot.expectGif, shot.expectOut}) {
        struct stat st;
        if (!expected || stat(expected, &st) != 0)
            continue;
        for (VxdOutFile* f : files)
            if (f->path && f->exists && f->dev == st.st_dev && f->ino == st.st_ino) {
                say(std::string(f->option) + " '" + f->path + "' is the file '" + expected +
                    "' that a check reads, named for an output");
                return 2;
            }
    }
    for (VxdOutFile* f : files)
        if (f->path)
            if (std::string why = vxd_outCreate(*f); !why.empty()) {
                fileFail(*f, why);
                for (VxdOutFile* g : files)
                    vxd_outDiscard(*g);
                return 1;
            }
    return -1;
}

// Writes what is still to be written.
void writeEnds()
{
    const char* noWindow = "the program opened no window, so there is nothing to write";
    if (shot.png.path && !shot.failed) {
        if (!shot.screen) {
            fileFail(shot.png, noWindow);
        } else if (std::string why = shotPng(shot.bytes, shot.screen, shot.w, shot.h); !why.empty()) {
            fileFail(shot.png, why);
        } else {
            emit(shot.png);
        }
    }
    if (gifWanted() && !shot.failed) {
        if (!shot.recorder.havePending) {
            if (shot.gif.path) // for a check alone, no frame is a difference it says
                fileFail(shot.gif, noWindow);
        } else if (const char* why = vxd_recStop(shot.recorder, shot.now)) {
            fileFail(shot.gif, why);
        }
    }
    if (shot.raw.path && !shot.failed) {
        if (!shot.screen) {
            fileFail(shot.raw, noWindow);
        } else {
            shotRawHeader(shot.bytes, shot.w, shot.h, std::uint32_t(shot.frames), std::uint32_t(shot.now));
            std::string why = shot.bytes.failed ? "out of memory" : vxd_outWriteAt(shot.raw, 0, shot.bytes.data, shot.bytes.size);
            if (!why.empty())
                fileFail(shot.raw, why);
            shot.bytes.size = 0;
        }
    }
    if (shot.wav.path && !shot.failed) {
        if (!shot.screen) { // no window, no ticks: no sound was played, as for the pictures
            fileFail(shot.wav, noWindow);
        } else if (!shot.soundMade) { // nothing to hear: the file is left as it is
            vxd_outDiscard(shot.wav);
            shot.wav.path = nullptr;
        } else {
            shotWavHeader(shot.bytes, shot.soundSamples);
            emit(shot.wav);
            const std::string why =
                shot.sound.failed ? "out of memory" : vxd_outWrite(shot.wav, shot.sound.data, shot.sound.size);
            if (!why.empty())
                fileFail(shot.wav, why);
        }
    }
    vxd_bytesFree(shot.sound);
    vxd_recFree(shot.recorder);
    vxd_bytesFree(shot.bytes);
}

// Writes what is still to be written and puts every output in place, or,
// after any failure, none. Each is made durable first; then the ones written
// through a device get their copies (a device that fails keeps the others
// from appearing); then every replacement is put in place at once.
void finish()
{
    writeEnds();
    for (VxdOutFile* f : files)
        if (f->path && !shot.failed)
            if (std::string why = vxd_outFlush(*f); !why.empty())
                fileFail(*f, why);
    for (VxdOutFile* f : files) {
        if (!f->path || !f->direct || shot.failed)
            continue;
        std::string why;
        if (f->fd < 0) { // a FIFO that had no reader at the start
            why = vxd_outOpenThrough(*f, false);
            if (why == vxd_outNoReader) {
                say("waiting for a process to read " + std::string(f->path));
                why = vxd_outOpenThrough(*f, true);
            }
        }
        if (why.empty())
            why = vxd_outCopyThrough(*f);
        if (!why.empty())
            fileFail(*f, why);
    }
    if (!shot.failed) {
        std::string why;
        if (const VxdOutFile* bad = vxd_outReplaceAll(files, int(sizeof files / sizeof files[0]), why))
            fileFail(*bad, why);
    }
    for (VxdOutFile* f : files)
        vxd_outDiscard(*f);
}

// Writes the picture of a check's differences as name (a PNG in the current
// directory), with the same care as the outputs; false when it failed.
bool writeDiff(const ShotPicture& p, const std::string& name)
{
    std::string why = shotPng(shot.bytes, p.px.data(), p.w, p.h);
    if (why.empty())
        why = writeNow("--expect", name.c_str(), shot.bytes);
    shot.bytes.size = 0;
    shot.bytes.failed = false;
    if (!why.empty())
        fail("cannot write " + name + ": " + why);
    return why.empty();
}

// Says what the checks found, one line for each kind of difference, and
// writes the pictures of the differences; a difference makes the status 1.
void check(const std::string& out)
{
    // NAME: the program's, without the headless build's "-shot".
    std::string name = shot.name;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, "-shot") == 0)
        name.resize(name.size() - 5);
    std::string passed;
    auto verdict = [&](const char* path, const ShotVerdict& v, const std::string& diffName) {
        for (const std::string& line : v.lines)
            say(line);
        if (!v.diff.px.empty() && writeDiff(v.diff, diffName))
            say("the differing pixels are red in " + diffName);
        if (v.lines.empty())
            passed += std::string(passed.empty() ? "" : ", ") + path;
        else
            shot.differs = true;
    };
    if (shot.expectPng) {
        ShotPicture got;
        if (shot.screen) {
            got.w = shot.w, got.h = shot.h;
            got.px.assign(shot.screen, shot.screen + std::size_t(shot.w) * std::size_t(shot.h));
        }
        verdict(shot.expectPng, shotExpectPng(shot.expectPng, got), name + "-diff.png");
    }
    if (shot.expectGif)
        verdict(shot.expectGif, shotExpectGif(shot.expectGif, shot.gifMade), name + "-frame-diff.png");
    if (shot.expectOut)
        verdict(shot.expectOut, shotExpectOut(shot.expectOut, out), "");
    if (!passed.empty())
        say("as expected: " + passed);
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything is opened, so that no output takes descriptor 0-2.
    vxd_outSafeDescriptors();
    const char* arg0 = argc > 0 && argv[0] && *argv[0] ? argv[0] : "vexa-shot";
    const char* slash = std::strrchr(arg0, '/');
    shot.name = slash && slash[1] ? slash + 1 : arg0;
    vx_title(shot.name, shot.title);
    shot.png.option = "--png", shot.gif.option = "--gif", shot.raw.option = "--raw", shot.wav.option = "--wav";
    for (VxdOutFile* f : files)
        f->fd = -1;

    int status = options(argc, argv);
    if (status >= 0)
        return status;
    vxd_outCatchSignals();
    status = openOutputs();
    if (status >= 0)
        return status;
    if (shot.expectOut)
        if (std::string why = shotCaptureBegin(); !why.empty()) {
            say(why);
            for (VxdOutFile* f : files)
                vxd_outDiscard(*f);
            return 1;
        }

    // The jump point comes first: vx_init itself ends the run through
    // vxd_exit when it cannot allocate.
    if (setjmp(shot.env) == 0) {
        vx_init();
        vxMain();
        shot.ending = "program returned";
    }
    vx_exit();
    // The program's output is put out before anything else is written.
    std::string out;
    if (shot.expectOut)
        if (std::string why = shotCaptureEnd(out); !why.empty())
            fail(why);
    finish();

    const std::string run = std::to_string(shot.frames) + " frames in " + std::to_string(shot.now) + " ms (" +
                            shot.ending + ")";
    if (shot.screen)
        say("window \"" + std::string(shot.title) + "\" " + std::to_string(shot.w) + "x" + std::to_string(shot.h) + ", " +
            run);
    else
        say("no window, " + run);
    if (!shot.failed && (shot.expectPng || shot.expectGif || shot.expectOut))
        check(out);
    vxd_bytesFree(shot.gifMade);
    std::free(shot.screen);
    return shot.failed || shot.differs ? 1 : 0;
}
