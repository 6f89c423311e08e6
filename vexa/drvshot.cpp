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
// reached; then the screen and the frames are written out as asked.
#include "vexa.h"
#include "shotinput.h"

#include <gif_lib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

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
    "Each file is written whole or not at all. A summary line goes to standard\n"
    "error. Exit status 0, or 1 when an output could not be written, 2 for a bad\n"
    "option or a bad line of the input script.\n";

constexpr long long defaultMs = 10000;
constexpr int tickMs = 10;

// A file being written: under a temporary name in its own directory until it
// is complete, then renamed over the name asked for.
struct ShotFile {
    const char* path; // the name asked for; null when not asked for
    std::string temp; // the temporary name while it is written
    int fd;           // its descriptor, -1 when closed
    FILE* fp;         // stdio on fd, for the PNG and the raw file
    bool failed;      // a message has been printed; the file will not appear
};

struct ShotDriver {
    std::jmp_buf env;     // the jump point of main, where vxd_exit returns
    const char* name;     // the program's name, for messages
    char title[32];       // the window title: the name, cut to 31 bytes
    long long limitMs;    // the run ends at the first pump at this virtual time
    long long limitFrames; // the run ends before frame limitFrames + 1; 0: no limit
    bool haveSeed;
    int seed;

    int w, h;               // the screen; 0 until the window is opened
    std::uint32_t* screen;  // what the window shows, 0x00RRGGBB
    unsigned char* mark;    // the pending repaint region, one flag per pixel
    int mx0, my0, mx1, my1; // bounds of the flags (empty when mx0 >= mx1)
    long long now;          // virtual time in ms: 10 per pump
    long long frames;       // frames shown so far
    const char* ending;     // why the run ended
    bool failed;            // something could not be done: exit status 1

    ShotFile png, gif, raw;
    GifFileType* gf;          // the GIF being written, once the size is known
    std::uint32_t* gifLast;   // the frame the GIF ends with so far
    std::uint32_t* gifPend;   // the latest frame, waiting for its duration
    long long gifPendTime;
    bool gifHavePend, gifWrote;
};

ShotDriver ds;

// ---------------------------------------------------------------------------
// Messages

void fail(const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", ds.name, what.c_str());
    ds.failed = true;
}

void failFile(ShotFile& f, const std::string& why)
{
    if (f.failed)
        return;
    f.failed = true;
    fail("cannot write " + std::string(f.path) + ": " + why);
}

// ---------------------------------------------------------------------------
// Output files

bool openFile(ShotFile& f)
{
    if (!f.path)
        return true;
    struct stat st;
    if (stat(f.path, &st) == 0 && S_ISDIR(st.st_mode)) {
        failFile(f, "it is a directory");
        return false;
    }
    std::string p = f.path;
    std::size_t slash = p.rfind('/');
    std::string dir = slash == std::string::npos ? "" : p.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    if (base.empty()) {
        failFile(f, "no file name");
        return false;
    }
    std::string pattern = dir + "." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    f.fd = mkstemp(name.data());
    if (f.fd < 0) {
        failFile(f, std::strerror(errno));
        return false;
    }
    f.temp = name.data();
    // mkstemp makes the file private; give it the permissions of a new file.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(f.fd, 0666 & ~mask);
    return true;
}

// The file's stdio stream, opened on first use.
FILE* stream(ShotFile& f)
{
    if (!f.fp && f.fd >= 0) {
        f.fp = fdopen(f.fd, "wb");
        if (!f.fp)
            failFile(f, std::strerror(errno));
    }
    return f.fp;
}

// Closes the file and either renames it into place or removes it.
void closeFile(ShotFile& f)
{
    if (f.temp.empty())
        return;
    if (f.fp) {
        if (std::ferror(f.fp))
            failFile(f, "write error");
        if (std::fclose(f.fp) != 0)
            failFile(f, std::strerror(errno));
    } else if (f.fd >= 0) {
        close(f.fd);
    }
    f.fp = nullptr;
    f.fd = -1;
    if (!f.failed && std::rename(f.temp.c_str(), f.path) != 0)
        failFile(f, std::strerror(errno));
    if (f.failed)
        std::remove(f.temp.c_str());
    f.temp.clear();
}

void putWord(FILE* fp, std::uint32_t v)
{
    unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                          (unsigned char)(v >> 24)};
    std::fwrite(b, 1, 4, fp);
}

// ---------------------------------------------------------------------------
// PNG: 8-bit RGB, no filtering, deflated with zlib.

void pngChunk(FILE* fp, const char* type, const unsigned char* data, std::size_t n)
{
    unsigned char len[4] = {(unsigned char)(n >> 24), (unsigned char)(n >> 16), (unsigned char)(n >> 8),
                            (unsigned char)n};
    std::fwrite(len, 1, 4, fp);
    std::fwrite(type, 1, 4, fp);
    if (n)
        std::fwrite(data, 1, n, fp);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (n)
        crc = crc32_z(crc, data, n);
    unsigned char c[4] = {(unsigned char)(crc >> 24), (unsigned char)(crc >> 16), (unsigned char)(crc >> 8),
                          (unsigned char)crc};
    std::fwrite(c, 1, 4, fp);
}

bool writePng(ShotFile& f)
{
    FILE* fp = stream(f);
    if (!fp)
        return false;
    std::size_t w = std::size_t(ds.w), h = std::size_t(ds.h), row = 1 + 3 * w;
    std::vector<unsigned char> raw(h * row);
    for (std::size_t y = 0; y < h; ++y) {
        unsigned char* r = &raw[y * row];
        r[0] = 0; // filter: none
        for (std::size_t x = 0; x < w; ++x) {
            std::uint32_t c = ds.screen[y * w + x];
            r[1 + 3 * x] = (unsigned char)(c >> 16);
            r[2 + 3 * x] = (unsigned char)(c >> 8);
            r[3 + 3 * x] = (unsigned char)c;
        }
    }
    uLongf zn = compressBound(uLong(raw.size()));
    std::vector<unsigned char> z(zn);
    if (compress2(z.data(), &zn, raw.data(), uLong(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
        failFile(f, "compression failed");
        return false;
    }
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::fwrite(signature, 1, 8, fp);
    unsigned char ihdr[13] = {(unsigned char)(w >> 24), (unsigned char)(w >> 16), (unsigned char)(w >> 8),
                              (unsigned char)w,         (unsigned char)(h >> 24), (unsigned char)(h >> 16),
                              (unsigned char)(h >> 8),  (unsigned char)h,
                              8,  // bits per sample
                              2,  // colour type: RGB
                              0, 0, 0};
    pngChunk(fp, "IHDR", ihdr, sizeof ihdr);
    constexpr std::size_t part = 1 << 20; // IDAT chunks of at most 1 MiB
    for (std::size_t at = 0; at < zn; at += part)
        pngChunk(fp, "IDAT", z.data() + at, std::min(part, std::size_t(zn) - at));
    pngChunk(fp, "IEND", nullptr, 0);
    return true;
}

// ---------------------------------------------------------------------------
// Raw frames: a header, then each frame's time and pixels. The frame count and
// end time are filled in when the run is over.

void rawFrame()
{
    FILE* fp = stream(ds.raw);
    if (!fp || ds.raw.failed)
        return;
    if (ds.frames == 1) {
        std::fwrite("VXR1", 1, 4, fp);
        putWord(fp, std::uint32_t(ds.w));
        putWord(fp, std::uint32_t(ds.h));
        putWord(fp, 0);
        putWord(fp, 0);
    }
    putWord(fp, std::uint32_t(ds.now));
    std::size_t n = std::size_t(ds.w) * std::size_t(ds.h);
    std::vector<unsigned char> b(4 * n);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t c = ds.screen[i];
        b[4 * i] = (unsigned char)c;
        b[4 * i + 1] = (unsigned char)(c >> 8);
        b[4 * i + 2] = (unsigned char)(c >> 16);
        b[4 * i + 3] = 0;
    }
    if (std::fwrite(b.data(), 1, b.size(), fp) != b.size())
        failFile(ds.raw, std::strerror(errno));
}

void rawFinish()
{
    FILE* fp = stream(ds.raw);
    if (!fp || ds.raw.failed)
        return;
    if (std::fseek(fp, 12, SEEK_SET) != 0) {
        failFile(ds.raw, std::strerror(errno));
        return;
    }
    putWord(fp, std::uint32_t(ds.frames));
    putWord(fp, std::uint32_t(ds.now));
}

// ---------------------------------------------------------------------------
// GIF: the first frame whole, every later one as the rectangle in which it
// differs from the frame before, drawn over it. Each with a colour table of
// its own, so that up to 256 colours per frame are exact.

void gifError(int err)
{
    failFile(ds.gif, GifErrorString(err));
}

bool gifOpen()
{
    if (ds.w > 65535 || ds.h > 65535) {
        failFile(ds.gif, "the window is too large for a GIF");
        return false;
    }
    std::size_t n = std::size_t(ds.w) * std::size_t(ds.h);
    ds.gifLast = static_cast<std::uint32_t*>(std::malloc(n * 4));
    ds.gifPend = static_cast<std::uint32_t*>(std::malloc(n * 4));
    if (!ds.gifLast || !ds.gifPend) {
        failFile(ds.gif, "out of memory");
        return false;
    }
    int err = 0;
    ds.gf = EGifOpenFileHandle(ds.gif.fd, &err);
    if (!ds.gf) {
        gifError(err);
        return false;
    }
    ds.gif.fd = -1; // giflib owns it now and closes it
    EGifSetGifVersion(ds.gf, true);
    if (EGifPutScreenDesc(ds.gf, ds.w, ds.h, 8, 0, nullptr) == GIF_ERROR) {
        gifError(ds.gf->Error);
        return false;
    }
    // Loop forever.
    static const unsigned char loop[3] = {1, 0, 0};
    if (EGifPutExtensionLeader(ds.gf, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(ds.gf, 11, "NETSCAPE2.0") == GIF_ERROR ||
        EGifPutExtensionBlock(ds.gf, 3, loop) == GIF_ERROR || EGifPutExtensionTrailer(ds.gf) == GIF_ERROR) {
        gifError(ds.gf->Error);
        return false;
    }
    return true;
}

// The colour-cube index of a colour, for frames of more than 256 colours.
int cubeIndex(std::uint32_t c)
{
    int r = int((c >> 16) & 255), g = int((c >> 8) & 255), b = int(c & 255);
    return ((r * 5 + 127) / 255 * 7 + (g * 6 + 127) / 255) * 6 + (b * 5 + 127) / 255;
}

// Writes gifPend, shown for delayMs, as the rectangle in which it differs
// from gifLast (all of it for the first frame).
void gifWrite(long long delayMs)
{
    const std::uint32_t* f = ds.gifPend;
    int x0 = 0, y0 = 0, x1 = ds.w, y1 = ds.h;
    if (ds.gifWrote) {
        x0 = ds.w, y0 = ds.h, x1 = 0, y1 = 0;
        for (int y = 0; y < ds.h; ++y)
            for (int x = 0; x < ds.w; ++x)
                if (f[std::size_t(y) * ds.w + x] != ds.gifLast[std::size_t(y) * ds.w + x]) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
                    y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
                }
        if (x0 >= x1) // the same picture again: one unchanged pixel carries the delay
            x0 = 0, y0 = 0, x1 = 1, y1 = 1;
    }
    int cw = x1 - x0, ch = y1 - y0;

    std::vector<std::uint32_t> colours;
    colours.reserve(std::size_t(cw) * ch);
    for (int y = y0; y < y1; ++y)
        colours.insert(colours.end(), f + std::size_t(y) * ds.w + x0, f + std::size_t(y) * ds.w + x1);
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    bool cube = colours.size() > 256;
    int count = cube ? 6 * 7 * 6 : int(colours.size());
    int size = 2;
    while (size < count)
        size *= 2;
    std::vector<GifColorType> table(std::size_t(size), GifColorType{0, 0, 0});
    for (int i = 0; i < count; ++i) {
        if (cube) {
            table[std::size_t(i)] = {GifByteType(i / 42 * 255 / 5), GifByteType(i / 6 % 7 * 255 / 6),
                                     GifByteType(i % 6 * 255 / 5)};
        } else {
            std::uint32_t c = colours[std::size_t(i)];
            table[std::size_t(i)] = {GifByteType(c >> 16), GifByteType(c >> 8), GifByteType(c)};
        }
    }
    ColorMapObject* map = GifMakeMapObject(size, table.data());
    if (!map) {
        failFile(ds.gif, "out of memory");
        return;
    }
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = int(std::min<long long>((delayMs + 5) / 10, 65535));
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    bool ok = EGifPutExtension(ds.gf, GRAPHICS_EXT_FUNC_CODE, 4, ext) != GIF_ERROR &&
              EGifPutImageDesc(ds.gf, x0, y0, cw, ch, false, map) != GIF_ERROR;
    GifFreeMapObject(map);
    std::vector<GifPixelType> line(static_cast<std::size_t>(cw));
    for (int y = y0; ok && y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            std::uint32_t c = f[std::size_t(y) * ds.w + x];
            line[std::size_t(x - x0)] = GifPixelType(
                cube ? cubeIndex(c) : std::lower_bound(colours.begin(), colours.end(), c) - colours.begin());
        }
        ok = EGifPutLine(ds.gf, line.data(), cw) != GIF_ERROR;
    }
    if (!ok) {
        gifError(ds.gf->Error);
        return;
    }
    std::swap(ds.gifLast, ds.gifPend);
    ds.gifWrote = true;
}

// A new frame: the one before it now knows its duration. One replaced at the
// same virtual time was never seen and is left out.
void gifFrame()
{
    if (ds.gif.failed)
        return;
    if (!ds.gf && !gifOpen())
        return;
    if (ds.gifHavePend && ds.now > ds.gifPendTime)
        gifWrite(ds.now - ds.gifPendTime);
    if (ds.gif.failed)
        return;
    std::memcpy(ds.gifPend, ds.screen, std::size_t(ds.w) * std::size_t(ds.h) * 4);
    ds.gifPendTime = ds.now;
    ds.gifHavePend = true;
}

void gifFinish()
{
    if (ds.gif.failed)
        return;
    if (ds.gifHavePend)
        gifWrite(ds.now - ds.gifPendTime);
    int err = 0;
    if (EGifCloseFile(ds.gf, &err) == GIF_ERROR)
        gifError(err);
    ds.gf = nullptr;
}

// ---------------------------------------------------------------------------
// The screen

void recordFrame()
{
    ++ds.frames;
    if (ds.raw.path)
        rawFrame();
    if (ds.gif.path)
        gifFrame();
}

[[noreturn]] void endRun(const char* why)
{
    ds.ending = why;
    vxd_exit();
}

// Whether painting the pending region would change the screen.
bool pendingChanges()
{
    for (int y = ds.my0; y < ds.my1; ++y)
        for (int x = ds.mx0; x < ds.mx1; ++x) {
            std::size_t i = std::size_t(y) * ds.w + x;
            if (ds.mark[i] && ds.screen[i] != (std::uint32_t(vx_work.vram[i]) & 0xFFFFFF))
                return true;
        }
    return false;
}

// Repaints the pending region from the image and empties it. The image's top
// byte is no colour, and no window shows it.
void paintPending()
{
    for (int y = ds.my0; y < ds.my1; ++y)
        for (int x = ds.mx0; x < ds.mx1; ++x) {
            std::size_t i = std::size_t(y) * ds.w + x;
            if (ds.mark[i]) {
                ds.mark[i] = 0;
                ds.screen[i] = std::uint32_t(vx_work.vram[i]) & 0xFFFFFF;
            }
        }
    ds.mx0 = ds.my0 = ds.mx1 = ds.my1 = 0;
}

} // namespace

// ---------------------------------------------------------------------------
// The driver interface

int vxd_openWin(int w, int h)
{
    std::size_t n = std::size_t(w) * std::size_t(h);
    ds.screen = static_cast<std::uint32_t*>(std::malloc(n * 4));
    ds.mark = static_cast<unsigned char*>(std::calloc(n, 1));
    if (!ds.screen || !ds.mark) {
        fail("out of memory for a " + std::to_string(w) + "x" + std::to_string(h) + " screen");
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
    for (long long py = y0; py < y1; ++py)
        std::memset(ds.mark + std::size_t(py) * ds.w + x0, 1, std::size_t(x1 - x0));
    if (ds.mx0 >= ds.mx1) {
        ds.mx0 = int(x0), ds.my0 = int(y0), ds.mx1 = int(x1), ds.my1 = int(y1);
    } else {
        ds.mx0 = std::min(ds.mx0, int(x0)), ds.my0 = std::min(ds.my0, int(y0));
        ds.mx1 = std::max(ds.mx1, int(x1)), ds.my1 = std::max(ds.my1, int(y1));
    }
}

void vxd_waitNF()
{
    if (ds.now >= ds.limitMs)
        endRun("time limit");
    if (ds.mx0 < ds.mx1) {
        if (pendingChanges()) {
            if (ds.limitFrames && ds.frames >= ds.limitFrames)
                endRun("frame limit");
            paintPending();
            recordFrame();
        } else {
            paintPending();
        }
    }
    // One tick per pump, and only for a window, as the window's timer gives.
    if (ds.screen)
        vx_work.clk = int(unsigned(vx_work.clk) + unsigned(tickMs));
    ds.now += tickMs;
    if (ds.screen)
        shotInputDeliver(ds.now); // what the script's user did until now
}

void vxd_exit()
{
    if (!ds.ending)
        ds.ending = "program ended";
    vx_exit();
    std::longjmp(ds.env, 1);
}

int vxd_getSeed()
{
    return ds.haveSeed ? ds.seed : int(std::time(nullptr));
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

// Reads the options; returns -1 to go on, or the exit status. Each option
// with a value is written --name VALUE or --name=VALUE.
int options(int argc, char** argv)
{
    static const char* const withValue[] = {"--ms", "--frames", "--seed", "--png", "--gif", "--raw", "--input"};
    ds.limitMs = defaultMs;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::printf(usage, ds.name);
            return 0;
        }
        std::string opt;
        const char* value = nullptr;
        for (const char* o : withValue) {
            std::size_t n = std::strlen(o);
            if (std::strncmp(arg, o, n) == 0 && (arg[n] == 0 || arg[n] == '=')) {
                opt = o;
                value = arg[n] == '=' ? arg + n + 1 : i + 1 < argc ? argv[++i] : nullptr;
                break;
            }
        }
        if (opt.empty()) {
            std::fprintf(stderr, "%s: unknown option '%s' (try --help)\n", ds.name, arg);
            return 2;
        }
        if (!value || !*value) {
            std::fprintf(stderr, "%s: %s needs a value (try --help)\n", ds.name, opt.c_str());
            return 2;
        }
        long long v = 0;
        if (opt == "--ms") {
            if (!number(value, 0, 0xFFFFFFFFLL, v)) {
                std::fprintf(stderr, "%s: --ms needs a number of milliseconds from 0 to 4294967295, not '%s'\n",
                             ds.name, value);
                return 2;
            }
            ds.limitMs = v;
        } else if (opt == "--frames") {
            if (!number(value, 1, 0xFFFFFFFFLL, v)) {
                std::fprintf(stderr, "%s: --frames needs a number of frames from 1 to 4294967295, not '%s'\n",
                             ds.name, value);
                return 2;
            }
            ds.limitFrames = v;
        } else if (opt == "--seed") {
            if (!number(value, -0x80000000LL, 0xFFFFFFFFLL, v)) {
                std::fprintf(stderr, "%s: --seed needs a 32-bit number, not '%s'\n", ds.name, value);
                return 2;
            }
            ds.haveSeed = true;
            ds.seed = int(std::uint32_t(v));
        } else if (opt == "--input") {
            std::string why;
            if (!shotInputLoad(value, why)) {
                std::fprintf(stderr, "%s: %s\n", ds.name, why.c_str());
                return 2;
            }
        } else {
            (opt == "--png" ? ds.png : opt == "--gif" ? ds.gif : ds.raw).path = value;
        }
    }
    const ShotFile* files[] = {&ds.png, &ds.gif, &ds.raw};
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b)
            if (files[a]->path && files[b]->path && std::strcmp(files[a]->path, files[b]->path) == 0) {
                std::fprintf(stderr, "%s: '%s' is named for two outputs\n", ds.name, files[a]->path);
                return 2;
            }
    return -1;
}

void finish()
{
    const char* noWindow = "the program opened no window, so there is nothing to write";
    try {
        if (ds.png.path && !ds.png.failed) {
            if (!ds.screen)
                failFile(ds.png, noWindow);
            else
                writePng(ds.png);
        }
        if (ds.gif.path && !ds.gif.failed) {
            if (!ds.gf)
                failFile(ds.gif, noWindow);
            else
                gifFinish();
        }
        if (ds.raw.path && !ds.raw.failed) {
            if (!ds.screen)
                failFile(ds.raw, noWindow);
            else
                rawFinish();
        }
    } catch (const std::bad_alloc&) {
        fail("out of memory while writing the output");
        ds.png.failed = ds.gif.failed = ds.raw.failed = true;
    }
    if (ds.gf) { // a GIF that failed half way
        int err = 0;
        EGifCloseFile(ds.gf, &err);
        ds.gf = nullptr;
    }
    closeFile(ds.png);
    closeFile(ds.gif);
    closeFile(ds.raw);
}

} // namespace

int main(int argc, char** argv)
{
    const char* arg0 = argc > 0 && argv[0] && *argv[0] ? argv[0] : "vexa-shot";
    const char* slash = std::strrchr(arg0, '/');
    ds.name = slash && slash[1] ? slash + 1 : arg0;
    std::snprintf(ds.title, sizeof ds.title, "%s", ds.name);
    ds.png.fd = ds.gif.fd = ds.raw.fd = -1;

    int status = options(argc, argv);
    if (status >= 0)
        return status;
    if (!openFile(ds.png) || !openFile(ds.gif) || !openFile(ds.raw)) {
        ds.png.failed = ds.gif.failed = ds.raw.failed = true;
        closeFile(ds.png);
        closeFile(ds.gif);
        closeFile(ds.raw);
        return 1;
    }

    // The jump point comes first: vx_init itself ends the run through
    // vxd_exit when it cannot allocate.
    if (setjmp(ds.env) == 0) {
        vx_init();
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
    std::free(ds.mark);
    std::free(ds.gifLast);
    std::free(ds.gifPend);
    return ds.failed ? 1 : 0;
}
