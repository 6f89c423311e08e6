// The rows of the driver contract (contract.h), written once for every
// harness whose windows are X windows: each starts a program of
// tests/support on the platform's driver, acts on its window as a user or a
// window manager would (xdotool, the focus, WM_DELETE_WINDOW), and compares
// what the window shows, what the program reads and what it plays with the
// headless driver's record of the same program.
#include "contract.h"

#include "shot.h"
#include "soundfile.h"

#include "vexa.h"

#include <X11/Xutil.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace contract {
namespace {

constexpr double paintSeconds = 30; // a picture to appear
constexpr double endSeconds = 30;   // a program to end

// The input probe's marks (inputprobe.cpp): the squares of 'x' and the
// Right arrow at the top right, yellow while held, dark grey otherwise; the
// rows of lines of keys above 255 at the bottom.
constexpr std::uint32_t lit = 0xFFFF00, unlit = 0x404040, cyan = 0x00FFFF;
constexpr int xSquare = 300, rightSquare = 310, squareY = 4;
constexpr int rightRow = 130 + 3 * (259 - 256); // the Right arrow's row of lines

// A started program that is stopped, whatever happens, at the row's end.
struct Running {
    xh::Proc proc;
    Window win = 0;
    ~Running() { xh::stop(proc); }
};

std::string xdotool(Platform& pf, Window win, std::vector<std::string> args)
{
    if (xh::which("xdotool").empty())
        return "xdotool is not installed (tools/test installs it)";
    for (std::string& a : args)
        if (a == "WIN")
            a = std::to_string(win);
    args.insert(args.begin(), "xdotool");
    xh::Proc p;
    xh::ProcOptions o;
    o.env = {pf.displayEnv()};
    std::string why;
    if (!xh::start(p, args, o, why))
        return why;
    const bool ended = xh::waitExit(p, endSeconds);
    xh::stop(p);
    return ended && p.code == 0 ? "" : "xdotool failed: " + xh::describe(p);
}

// The program started with the pointer out of the way (so that it makes no
// events of its own) and the keyboard's focus on its window, once it shows
// the probe's first marks.
void startFocused(Platform& pf, const std::string& name, const std::vector<std::string>& env, Running& r)
{
    Display* dpy = pf.display();
    XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, 1279, 1023);
    XSync(dpy, False);
    Launch l;
    l.env = env;
    const std::string why = pf.start(name, l, r.proc, r.win);
    ASSERT_EQ(why, "");
    ASSERT_NE(r.win, Window(0));
    XSetInputFocus(dpy, r.win, RevertToParent, CurrentTime);
    XSync(dpy, False);
}

void waitMarks(Platform& pf, Running& r)
{
    xh::Image shot;
    std::string why;
    ASSERT_TRUE(xh::waitPicture(
        pf.display(), r.win,
        [](const xh::Image& img) { return img.at(xSquare, squareY) == unlit ? "" : "not drawn yet"; },
        paintSeconds, shot, why))
        << why;
}

// The close request, and the end it must bring: status 0, nothing said.
void closeEnds(Platform& pf, Running& r, bool quiet = true)
{
    xh::sendDelete(pf.display(), r.win);
    ASSERT_TRUE(xh::waitExit(r.proc, endSeconds)) << "no end after the close request; " << xh::describe(r.proc);
    EXPECT_EQ(r.proc.code, 0) << xh::describe(r.proc);
    if (quiet) {
        EXPECT_EQ(r.proc.err, "") << "the program had something to complain about";
    }
    EXPECT_TRUE(xh::waitUntil(
        [&] {
            xh::WinInfo i;
            return !xh::windowInfo(pf.display(), r.win, i);
        },
        endSeconds))
        << "the window outlived the program";
}

xh::Image toX(const shot::Image& s)
{
    xh::Image x;
    x.w = s.w;
    x.h = s.h;
    x.px = s.px;
    return x;
}

// The frames the headless driver records for NAME in ms of virtual time.
void record(Platform& pf, const std::string& name, int ms, std::vector<xh::Image>& frames)
{
    const std::string raw = pf.workDir() + "/contract-" + name + ".raw";
    const shot::Run run = shot::run(pf.headless(name), {"--ms", std::to_string(ms), "--raw", raw});
    ASSERT_EQ(run.status, 0) << run.err;
    shot::Recording rec;
    ASSERT_EQ(shot::readRaw(raw, rec), "");
    ASSERT_FALSE(rec.frames.empty());
    for (const shot::Frame& f : rec.frames)
        frames.push_back(toX(f.image));
}

xh::Image enlarged(const xh::Image& img, int k)
{
    xh::Image e;
    e.w = img.w * k;
    e.h = img.h * k;
    e.px.resize(std::size_t(e.w) * std::size_t(e.h));
    for (int y = 0; y < e.h; ++y)
        for (int x = 0; x < e.w; ++x)
            e.px[std::size_t(y) * std::size_t(e.w) + std::size_t(x)] = img.at(x / k, y / k);
    return e;
}

// Whether the picture is one colour all over: a window's background, before
// its first paint (the harness may find a window between its mapping and
// that paint, which openWin waits for).
bool uniform(const xh::Image& img)
{
    return std::all_of(img.px.begin(), img.px.end(), [&](std::uint32_t p) { return p == img.px.front(); });
}

void firstPaint(Platform& pf)
{
    std::vector<xh::Image> frames;
    ASSERT_NO_FATAL_FAILURE(record(pf, "inputprobe", 300, frames));
    auto recorded = [&](const xh::Image& shot) {
        return std::any_of(frames.begin(), frames.end(), [&](const xh::Image& f) { return xh::compare(f, shot).empty(); });
    };
    Running r;
    ASSERT_NO_FATAL_FAILURE(startFocused(pf, "inputprobe", {}, r));
    // From its finding on, the window shows its background, then only
    // pictures the program drew: never a part of one, nor anything else.
    bool painted = false;
    for (const double end = xh::now() + paintSeconds; !painted && xh::now() < end;) {
        xh::Image shot;
        std::string why;
        ASSERT_TRUE(xh::capture(pf.display(), r.win, shot, why)) << why;
        painted = recorded(shot);
        ASSERT_TRUE(painted || uniform(shot))
            << "the window shows neither its background nor a picture the program drew: "
            << xh::compare(frames.front(), shot);
    }
    ASSERT_TRUE(painted) << "no picture the program drew within " << paintSeconds << " s";
    xh::Image last;
    std::string why;
    EXPECT_TRUE(xh::waitPicture(
        pf.display(), r.win, [&](const xh::Image& shot) { return xh::compare(frames.back(), shot); },
        paintSeconds, last, why))
        << why;
    closeEnds(pf, r);
}

// A key held with the server's auto-repeat on repeats as presses (each one
// a line of the probe's), and is held throughout: its square stays lit
// until the release. (A repeat's release and press come in one pump, so a
// program sees a press since the last read either way.)
void heldKey(Platform& pf)
{
    Running r;
    ASSERT_NO_FATAL_FAILURE(startFocused(pf, "inputprobe", {}, r));
    ASSERT_NO_FATAL_FAILURE(waitMarks(pf, r));
    XAutoRepeatOn(pf.display());
    XSync(pf.display(), False);
    ASSERT_EQ(xdotool(pf, r.win, {"keydown", "Right"}), "");
    int lines = 0;
    const double until = xh::now() + 1.5;
    while (xh::now() < until) {
        xh::Image shot;
        std::string why;
        ASSERT_TRUE(xh::capture(pf.display(), r.win, shot, why)) << why;
        int n = 0;
        while (n < 160 && shot.at(2 * n, rightRow) == cyan)
            ++n;
        if (n > 0) {
            EXPECT_EQ(shot.at(rightSquare, squareY), lit) << "Right reported up while held, after " << n << " presses";
        }
        lines = std::max(lines, n);
    }
    ASSERT_EQ(xdotool(pf, r.win, {"keyup", "Right"}), "");
    EXPECT_GE(lines, 3) << "a held key must repeat";
    xh::Image shot;
    std::string why;
    EXPECT_TRUE(xh::waitPicture(
        pf.display(), r.win,
        [](const xh::Image& img) { return img.at(rightSquare, squareY) == lit ? "still held after its release" : ""; },
        paintSeconds, shot, why))
        << why;
    closeEnds(pf, r);
}

// A key held while the window loses the keyboard is up from then on: its
// release goes to another window.
void focusLoss(Platform& pf)
{
    Running r;
    ASSERT_NO_FATAL_FAILURE(startFocused(pf, "inputprobe", {}, r));
    ASSERT_NO_FATAL_FAILURE(waitMarks(pf, r));
    XAutoRepeatOff(pf.display());
    XSync(pf.display(), False);
    auto square = [&](bool on, const char* what) {
        xh::Image shot;
        std::string why;
        EXPECT_TRUE(xh::waitPicture(
            pf.display(), r.win,
            [&](const xh::Image& img) { return (img.at(xSquare, squareY) == lit) == on ? "" : std::string(what); },
            paintSeconds, shot, why))
            << why;
    };
    ASSERT_EQ(xdotool(pf, r.win, {"keydown", "x"}), "");
    square(true, "x is not held");
    XSetInputFocus(pf.display(), PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(pf.display(), False);
    square(false, "x still held after the window lost the keyboard");
    ASSERT_EQ(xdotool(pf, r.win, {"keyup", "x"}), "");
    XAutoRepeatOn(pf.display());
    XSync(pf.display(), False);
    closeEnds(pf, r);
}

void closeRequest(Platform& pf)
{
    Running r;
    ASSERT_NO_FATAL_FAILURE(startFocused(pf, "inputprobe", {}, r));
    ASSERT_NO_FATAL_FAILURE(waitMarks(pf, r));
    const double t0 = xh::now();
    closeEnds(pf, r);
    std::printf("the program ended %.3f s after the close request\n", xh::now() - t0);
}

void title(Platform& pf)
{
    Running r;
    ASSERT_NO_FATAL_FAILURE(startFocused(pf, "inputprobe", {}, r));
    Display* dpy = pf.display();
    const std::string want = pf.title("inputprobe");
    EXPECT_EQ(xh::property(dpy, r.win, "WM_NAME"), want);
    EXPECT_EQ(xh::property(dpy, r.win, "_NET_WM_NAME"), want);
    Atom* prot = nullptr;
    int n = 0;
    bool deleteOk = false;
    if (XGetWMProtocols(dpy, r.win, &prot, &n)) {
        for (int i = 0; i < n; ++i)
            deleteOk |= prot[i] == XInternAtom(dpy, "WM_DELETE_WINDOW", False);
        XFree(prot);
    }
    EXPECT_TRUE(deleteOk) << "WM_PROTOCOLS must list WM_DELETE_WINDOW";
    closeEnds(pf, r);
}

// Zoom 2: the headless picture with each pixel 2x2; a press at window
// pixel (21, 41) is image pixel (10, 20), which the probe lights white.
void zoomAndPointer(Platform& pf)
{
    std::vector<xh::Image> frames;
    ASSERT_NO_FATAL_FAILURE(record(pf, "inputprobe", 300, frames));
    Running r;
    ASSERT_NO_FATAL_FAILURE(startFocused(pf, "inputprobe", {"VEXA_SCALE=2"}, r));
    std::string why;
    ASSERT_TRUE(xh::waitSize(pf.display(), r.win, 640, 400, paintSeconds, why)) << why;
    xh::Image last;
    EXPECT_TRUE(xh::waitPicture(
        pf.display(), r.win, [&](const xh::Image& shot) { return xh::compare(enlarged(frames.back(), 2), shot); },
        paintSeconds, last, why))
        << why;
    xh::Image pressed = frames.back();
    pressed.px[std::size_t(20) * std::size_t(pressed.w) + 10] = 0xFFFFFF;
    ASSERT_EQ(xdotool(pf, r.win, {"mousemove", "--window", "WIN", "21", "41"}), "");
    ASSERT_EQ(xdotool(pf, r.win, {"mousedown", "1"}), "");
    EXPECT_TRUE(xh::waitPicture(
        pf.display(), r.win, [&](const xh::Image& shot) { return xh::compare(enlarged(pressed, 2), shot); },
        paintSeconds, last, why))
        << "a press at window (21, 41) at zoom 2: " << why;
    ASSERT_EQ(xdotool(pf, r.win, {"mouseup", "1"}), "");
    closeEnds(pf, r);
}

// The ask probe's window (askprobe.cpp): text in the built-in font, drawn
// from the font table itself (16 rows a character, bit 7 the leftmost
// pixel), the library's first ink on black at the top-left; below the text
// line, fill.
xh::Image asked(const char* text, std::uint32_t fill)
{
    constexpr int w = 160, h = 32;
    constexpr std::uint32_t ink = 0x7F7F7F;
    xh::Image e;
    e.w = w;
    e.h = h;
    e.px.assign(std::size_t(w) * h, 0);
    for (int i = 0; text[i]; ++i)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x)
                if (hankaku[(unsigned char)text[i] * 16 + y] & (0x80 >> x))
                    e.px[std::size_t(y) * w + std::size_t(8 * i + x)] = ink;
    for (int y = 16; y < h; ++y)
        for (int x = 0; x < w; ++x)
            e.px[std::size_t(y) * w + std::size_t(x)] = fill;
    return e;
}

// While the program waits for its answer the window stays alive: uncovered,
// it shows the prompt again; the answer is read as it always was (two
// numbers in one line feed two prompts, the second from what the first left
// buffered); and a close ends the program at once, with the read still
// waiting.
void promptAlive(Platform& pf)
{
    Display* dpy = pf.display();
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed during the prompt" : "uncovered, then answered");
        Running r;
        Launch l;
        l.stdinPipe = true;
        ASSERT_EQ(pf.start("askprobe", l, r.proc, r.win), "");
        xh::Image shot;
        std::string why;
        const xh::Image asking = asked("n?", 0);
        ASSERT_TRUE(xh::waitPicture(
            dpy, r.win, [&](const xh::Image& img) { return xh::compare(asking, img); }, paintSeconds, shot, why))
            << why;
        if (close) {
            xh::sendDelete(dpy, r.win);
            const double sent = xh::now();
            EXPECT_TRUE(xh::waitExit(r.proc, 1)) << "still running a second after the close; " << xh::describe(r.proc);
            EXPECT_LE(xh::now() - sent, 1.0);
            std::printf("ended %.3f s after the close request during the prompt\n", xh::now() - sent);
            EXPECT_EQ(r.proc.code, 0) << xh::describe(r.proc);
            continue;
        }
        // Covered by another window and uncovered: the server exposes what
        // was hidden, which the window must show again.
        xh::WinInfo at;
        ASSERT_TRUE(xh::windowInfo(dpy, r.win, at));
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = WhitePixel(dpy, DefaultScreen(dpy));
        const Window cover = XCreateWindow(dpy, DefaultRootWindow(dpy), at.x, at.y, 160, 32, 0, CopyFromParent,
                                           InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        XMapRaised(dpy, cover);
        XSync(dpy, False);
        usleep(100000);
        XDestroyWindow(dpy, cover);
        XSync(dpy, False);
        EXPECT_TRUE(xh::waitPicture(
            dpy, r.win, [&](const xh::Image& img) { return xh::compare(asking, img); }, paintSeconds, shot, why))
            << "the prompt is not shown again once uncovered: " << why;
        const std::string answer = "0 255\n";
        ASSERT_EQ(write(r.proc.inFd, answer.data(), answer.size()), ssize_t(answer.size()));
        const xh::Image answered = asked("n?", 0x0000FF);
        EXPECT_TRUE(xh::waitPicture(
            dpy, r.win, [&](const xh::Image& img) { return xh::compare(answered, img); }, paintSeconds, shot, why))
            << "after the answers: " << why;
        closeEnds(pf, r, false);
    }
}

// The samples of a WAV file of the headless driver (16-bit mono PCM).
std::vector<short> wavSamples(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), {});
    std::vector<short> s;
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
        return s;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const auto u32 = [&](std::size_t i) {
            return std::uint32_t((unsigned char)b[i]) | std::uint32_t((unsigned char)b[i + 1]) << 8 |
                   std::uint32_t((unsigned char)b[i + 2]) << 16 | std::uint32_t((unsigned char)b[i + 3]) << 24;
        };
        const std::uint32_t n = u32(at + 4);
        if (b.compare(at, 4, "data") == 0) {
            for (std::size_t i = at + 8; i + 1 < at + 8 + n && i + 1 < b.size(); i += 2)
                s.push_back(short((unsigned char)b[i] | (unsigned char)b[i + 1] << 8));
            break;
        }
        at += 8 + n + (n & 1);
    }
    return s;
}

void soundIntoAFile(Platform& pf)
{
    const std::string wav = pf.workDir() + "/contract-sound.wav";
    std::remove(wav.c_str());
    const shot::Run run = shot::run(pf.headless("soundprobe"), {"--wav", wav});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<short> want = wavSamples(wav);
    ASSERT_FALSE(soundfile::withoutZeros(want).empty()) << "the headless run wrote no sound to " << wav;

    const std::string home = pf.workDir() + "/contract-sound-home";
    soundfile::makeHome(home, soundfile::toFile);
    Running r;
    Launch l;
    l.home = home;
    l.noWindow = true;
    ASSERT_EQ(pf.start("soundprobe", l, r.proc, r.win), "");
    ASSERT_TRUE(xh::waitExit(r.proc, 120)) << xh::describe(r.proc);
    EXPECT_EQ(r.proc.code, 0) << xh::describe(r.proc);
    EXPECT_EQ(r.proc.err, "");
    const std::vector<short> got = soundfile::samples(home);
    // Every sounding sample in order. A device is fed a period at a time, and
    // a period the queue could not fill is made up with silence (at the
    // start, and where the file, which takes a period at once, ran ahead of
    // the program): so only the rests may be longer, and the last rest may
    // be cut short at the end of the process.
    EXPECT_EQ(soundfile::withoutZeros(got), soundfile::withoutZeros(want));
    EXPECT_GE(soundfile::zeros(got), soundfile::zeros(want) - 4410);
}

} // namespace

void play(const Row& row, Platform& pf)
{
    const std::string name = row.name;
    SCOPED_TRACE(name + ": " + row.what);
    if (name == "firstPaint")
        firstPaint(pf);
    else if (name == "heldKey")
        heldKey(pf);
    else if (name == "focusLoss")
        focusLoss(pf);
    else if (name == "closeRequest")
        closeRequest(pf);
    else if (name == "title")
        title(pf);
    else if (name == "promptAlive")
        promptAlive(pf);
    else if (name == "zoomAndPointer")
        zoomAndPointer(pf);
    else if (name == "soundIntoAFile")
        soundIntoAFile(pf);
    else if (name == "outOfMemory")
        pf.outOfMemory();
    else
        ADD_FAILURE() << "the row " << name << " has no case for windows on X";
}

} // namespace contract
