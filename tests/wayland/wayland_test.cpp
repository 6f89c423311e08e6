// The Wayland driver against a real compositor: each test starts its own
// headless weston (weston.h) with the inject module, runs programs built on
// the driver (the X11 tests' probe, the input probe and the demos), plays
// keys and the pointer through the module's seat and compares the buffer
// the compositor holds with what the headless driver records of the same
// program, pixel for pixel.
#include <gtest/gtest.h>

#include "contractrows.h"
#include "inputsteps.h"
#include "shot.h"
#include "soundfile.h"
#include "wayland_programs.h"
#include "weston.h"

#include <linux/input-event-codes.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr double paintSeconds = 30; // a picture to appear
constexpr double endSeconds = 30;   // a program to end
constexpr std::uint32_t grey = 0xC0C0C0;

std::uint32_t pattern(int x, int y) // as the probe draws it (x11_probe.cpp)
{
    return std::uint32_t(((x * 7 + y) & 255) << 16 | ((y * 3) & 255) << 8 | ((x ^ y) & 255));
}

xh::Image patternImage(int w, int h)
{
    xh::Image p;
    p.w = w;
    p.h = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.px.push_back(pattern(x, y));
    return p;
}

// img enlarged z times at (ox, oy) of a w x h picture of bg.
xh::Image placed(const xh::Image& img, int w, int h, int z, int ox, int oy, std::uint32_t bg)
{
    xh::Image e;
    e.w = w;
    e.h = h;
    e.px.assign(std::size_t(w) * std::size_t(h), bg);
    for (int y = 0; y < img.h * z && oy + y < h; ++y)
        for (int x = 0; x < img.w * z && ox + x < w; ++x)
            e.px[std::size_t(oy + y) * std::size_t(w) + std::size_t(ox + x)] = img.at(x / z, y / z);
    return e;
}

// The largest whole zoom of img in w x h, centred.
xh::Image centred(const xh::Image& img, int w, int h, std::uint32_t bg)
{
    const int z = std::max(1, std::min(w / img.w, h / img.h));
    return placed(img, w, h, z, std::max(0, (w - img.w * z) / 2), std::max(0, (h - img.h * z) / 2), bg);
}

// "" when the shot shows expected with every spare byte 0xFF, else what
// differs.
std::string showing(const wh::Shot& s, const xh::Image& expected)
{
    for (std::uint32_t p : s.img.px)
        if ((p >> 24) != 0xFF) {
            char b[64];
            std::snprintf(b, sizeof b, "a pixel 0x%08X whose spare byte is not 0xFF", p);
            return b;
        }
    xh::Image rgb = s.img;
    for (std::uint32_t& p : rgb.px)
        p &= 0xFFFFFF;
    return xh::compare(expected, rgb);
}

// Whether the shot shows frame enlarged z times, quickly: the first
// differing pixel ends the look (an animation's shot is looked for among
// hundreds of frames). The spare byte is checked by showing.
bool shows(const wh::Shot& s, const xh::Image& frame, int z)
{
    if (s.img.w != frame.w * z || s.img.h != frame.h * z)
        return false;
    for (int y = 0; y < s.img.h; ++y) {
        const std::uint32_t* row = &s.img.px[std::size_t(y) * std::size_t(s.img.w)];
        const std::uint32_t* src = &frame.px[std::size_t(y / z) * std::size_t(frame.w)];
        for (int x = 0; x < s.img.w; ++x)
            if ((row[x] & 0xFFFFFF) != src[x / z])
                return false;
    }
    return true;
}

// A test's compositor and the program under test.
struct Session {
    wh::Weston weston;
    xh::Proc proc;
    ~Session() { xh::stop(proc); }
};

void startWeston(Session& s, const wh::WestonOptions& o = {})
{
    const std::string no = wh::unsupported();
    if (!no.empty())
        GTEST_SKIP() << no;
    std::string why;
    ASSERT_TRUE(wh::start(s.weston, o, why)) << why;
}

void startProgram(Session& s, const std::string& exe, const std::vector<std::string>& env,
                  bool stdinPipe = false)
{
    std::string why;
    ASSERT_TRUE(wh::run(s.weston, s.proc, {exe}, env, why, stdinPipe)) << why;
}

void expectPicture(Session& s, const xh::Image& expected, const std::string& what)
{
    wh::Shot last;
    std::string why;
    if (!wh::waitPicture(s.weston, [&](const wh::Shot& sh) { return showing(sh, expected); }, paintSeconds, last,
                         why))
        ADD_FAILURE() << what << ": " << why << "; the program " << xh::describe(s.proc);
}

// Closes the toplevel as the compositor does and checks the program ended
// cleanly, the interrupted wait never returning.
void closeAndCheck(Session& s)
{
    wh::send(s.weston, "close");
    ASSERT_TRUE(xh::waitExit(s.proc, endSeconds)) << "the program did not end on close; " << xh::describe(s.proc);
    EXPECT_EQ(s.proc.code, 0) << xh::describe(s.proc);
    EXPECT_EQ(s.proc.out.find("after wait"), std::string::npos) << "the interrupted wait returned: " << s.proc.out;
    EXPECT_EQ(s.proc.err, "") << "the program had something to complain about";
}

// The same for a program that said something on stderr meanwhile (where
// its recording went).
void closeAndCheckQuiet(Session& s)
{
    wh::send(s.weston, "close");
    ASSERT_TRUE(xh::waitExit(s.proc, endSeconds)) << "the program did not end on close; " << xh::describe(s.proc);
    EXPECT_EQ(s.proc.code, 0) << xh::describe(s.proc);
}

// ---------------------------------------------------------------------------
// The headless driver's record of a program.

struct Recording {
    int w = 0, h = 0;
    std::vector<int> times;
    std::vector<xh::Image> frames;
    bool still() const { return times.empty() || times.back() <= 100; }
};

std::uint32_t le32(const std::string& b, std::size_t at)
{
    auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(b[at + i])); };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

void record(const char* shotExe, int ms, Recording& r, const std::vector<std::string>& options = {})
{
    char dir[] = "/tmp/wayland_rec_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/frames.raw";
    xh::Proc p;
    std::string why;
    std::vector<std::string> argv = {shotExe, "--raw", file, "--ms", std::to_string(ms)};
    argv.insert(argv.end(), options.begin(), options.end());
    ASSERT_TRUE(xh::start(p, argv, why)) << why;
    const bool ended = xh::waitExit(p, 120);
    xh::stop(p);
    std::ifstream f(file, std::ios::binary | std::ios::ate);
    std::string b(std::size_t(std::max<std::streamoff>(0, f.tellg())), '\0');
    f.seekg(0);
    f.read(b.data(), std::streamsize(b.size()));
    std::remove(file.c_str());
    rmdir(dir);
    ASSERT_TRUE(ended && p.code == 0) << shotExe << " --raw: " << xh::describe(p);
    ASSERT_GE(b.size(), 20u);
    ASSERT_EQ(b.compare(0, 4, "VXR1"), 0);
    r.w = int(le32(b, 4));
    r.h = int(le32(b, 8));
    const std::size_t n = le32(b, 12), frameBytes = 4 + std::size_t(r.w) * std::size_t(r.h) * 4;
    ASSERT_EQ(b.size(), 20 + n * frameBytes);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = 20 + i * frameBytes;
        r.times.push_back(int(le32(b, at)));
        xh::Image img;
        img.w = r.w;
        img.h = r.h;
        img.px.resize(std::size_t(r.w) * std::size_t(r.h));
        for (std::size_t k = 0; k < img.px.size(); ++k)
            img.px[k] = le32(b, at + 4 + 4 * k);
        r.frames.push_back(std::move(img));
    }
    ASSERT_FALSE(r.frames.empty());
}

const xh::Image& frameAt(const Recording& r, int t)
{
    std::size_t i = 0;
    while (i + 1 < r.frames.size() && r.times[i + 1] <= t)
        ++i;
    return r.frames[i];
}

// ---------------------------------------------------------------------------
// The demos and the examples, 1:1 and enlarged.

class Demo : public ::testing::TestWithParam<const WlDemo*> {};

// The program's window shows the recorded pictures exactly (a finished picture:
// the last frame; an animation: recorded frames, moving on), enlarged 1, 2
// and 3 times by VEXA_SCALE (as far as the output holds it); the close ends
// it with status 0.
TEST_P(Demo, showsWhatTheHeadlessDriverRecords)
{
    const WlDemo& d = *GetParam();
    constexpr int recordMs = 15000;
    Recording rec;
    ASSERT_NO_FATAL_FAILURE(record(d.shot, recordMs, rec));
    for (int asked : {1, 2, 3}) {
        SCOPED_TRACE("VEXA_SCALE=" + std::to_string(asked));
        // No zoom makes the window larger than the output (1024x768).
        const int z = std::max(1, std::min({asked, 1024 / rec.w, 768 / rec.h}));
        Session s;
        ASSERT_NO_FATAL_FAILURE(startWeston(s));
        if (::testing::Test::IsSkipped())
            return;
        wh::send(s.weston, "move 5000 5000"); // the pointer away from the window, as in the record
        const double started = xh::now();
        // Sound (an example's) goes to ALSA's null device: no sound card here.
        const std::string home = s.weston.dir + "/home";
        soundfile::makeHome(home, "pcm.!default {\n type null\n}\n");
        ASSERT_NO_FATAL_FAILURE(startProgram(s, d.wayland, {"VEXA_SCALE=" + std::to_string(asked), "HOME=" + home}));
        std::string why;
        wh::Shot last;
        const xh::Image* firstSeen = nullptr;
        for (int step = 0; step < (rec.still() ? 1 : 2); ++step) {
            const bool ok = wh::waitPicture(
                s.weston,
                [&](const wh::Shot& sh) -> std::string {
                    if (sh.img.w != rec.w * z || sh.img.h != rec.h * z)
                        return "the buffer is " + std::to_string(sh.img.w) + "x" + std::to_string(sh.img.h);
                    const std::size_t from = rec.still() ? rec.frames.size() - 1 : 0;
                    for (std::size_t i = from; i < rec.frames.size(); ++i) {
                        if (firstSeen == &rec.frames[i])
                            continue; // the animation must move on
                        if (shows(sh, rec.frames[i], z)) {
                            firstSeen = &rec.frames[i];
                            return showing(sh, placed(rec.frames[i], rec.w * z, rec.h * z, z, 0, 0, 0));
                        }
                    }
                    return "none of the recorded frames (against the last: " +
                           showing(sh, placed(rec.frames.back(), rec.w * z, rec.h * z, z, 0, 0, 0)) + ")";
                },
                paintSeconds, last, why);
            ASSERT_TRUE(ok) << why << "; the program " << xh::describe(s.proc);
            ASSERT_LT(xh::now() - started, recordMs / 1000.0 - 1) << "the animation ran past the recorded span";
        }
        closeAndCheck(s);
    }
}

std::vector<const WlDemo*> demos()
{
    std::vector<const WlDemo*> v;
    for (const WlDemo* d = wlDemos; d->name; ++d)
        v.push_back(d);
    return v;
}

INSTANTIATE_TEST_SUITE_P(Wayland, Demo, ::testing::ValuesIn(demos()),
                         [](const ::testing::TestParamInfo<const WlDemo*>& i) { return std::string(i.param->name); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Demo);

// ---------------------------------------------------------------------------
// Zoom, output scale, fullscreen.

// The probe's pattern at VEXA_SCALE 1, 2, 3 and auto (also when not set) on
// outputs of scale 1 and 2: the buffer has the output's scale and the image is enlarged by the
// driver, crisply, to zoom times the scale; F11 shows the largest zoom
// centred on black, and F11 again the window as it was.
TEST(WaylandZoom, scaleOutputScaleAndFullscreen)
{
    const int w = 300, h = 200;
    const xh::Image img = patternImage(w, h);
    struct Case {
        const char* scale;
        int outputScale;
        int zoom; // in the output's logical pixels
    } cases[] = {{"1", 1, 1}, {"2", 1, 2}, {"3", 1, 3}, {"auto", 1, 2}, {"1", 2, 1}, {"2", 2, 2}, {"", 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("VEXA_SCALE=") + c.scale + ", output scale " + std::to_string(c.outputScale));
        Session s;
        wh::WestonOptions o;
        o.scale = c.outputScale; // 1024x768 logical pixels: auto is 2 for 300x200
        ASSERT_NO_FATAL_FAILURE(startWeston(s, o));
        if (::testing::Test::IsSkipped())
            return;
        wh::send(s.weston, "move 5000 5000");
        std::vector<std::string> env = {"PROBE=picture", "PROBE_SIZE=300x200"};
        if (*c.scale)
            env.push_back(std::string("VEXA_SCALE=") + c.scale);
        ASSERT_NO_FATAL_FAILURE(startProgram(s, wlProbe, env));
        const int z = c.zoom * c.outputScale;
        expectPicture(s, placed(img, w * z, h * z, z, 0, 0, 0), "the enlarged picture");
        wh::Shot sh;
        ASSERT_TRUE(wh::shot(s.weston, sh, 10));
        EXPECT_EQ(sh.scale, c.outputScale) << "the buffer scale must be the output's";

        wh::send(s.weston, "key " + std::to_string(KEY_F11) + " 1");
        wh::send(s.weston, "key " + std::to_string(KEY_F11) + " 0");
        expectPicture(s, centred(img, o.width * o.scale, o.height * o.scale, 0), "fullscreen: the largest zoom centred on black");
        wh::send(s.weston, "key " + std::to_string(KEY_F11) + " 1");
        wh::send(s.weston, "key " + std::to_string(KEY_F11) + " 0");
        expectPicture(s, placed(img, w * z, h * z, z, 0, 0, 0), "out of fullscreen, as it was");
        closeAndCheck(s);
    }
}

// ---------------------------------------------------------------------------
// Keys and the pointer, through the module's seat.

// The keymap the compositor is given (weston.cpp), to find the key and
// level that type a character.
struct Keys {
    xkb_context* ctx = nullptr;
    xkb_keymap* map = nullptr;
    Keys()
    {
        ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        const xkb_rule_names names = {"evdev", "pc105", "us", "altgr-intl", ""};
        map = ctx ? xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    }
    ~Keys()
    {
        xkb_keymap_unref(map);
        xkb_context_unref(ctx);
    }
    // The evdev code and level (0 plain, 1 Shift, 2 AltGr, 3 both) of ucs.
    bool find(std::uint32_t ucs, int& code, int& level) const
    {
        for (xkb_keycode_t k = 8; k < 256; ++k)
            for (int l = 0; l < 4; ++l) {
                const xkb_keysym_t* syms = nullptr;
                if (xkb_keymap_key_get_syms_by_level(map, k, 0, xkb_level_index_t(l), &syms) == 1 &&
                    xkb_keysym_to_utf32(syms[0]) == ucs) {
                    code = int(k) - 8;
                    level = l;
                    return true;
                }
            }
        return false;
    }
};

// The evdev code of a key the headless script names.
int namedKey(const std::string& n)
{
    static const std::map<std::string, int> keys = {
        {"Enter", KEY_ENTER}, {"Backspace", KEY_BACKSPACE}, {"Tab", KEY_TAB}, {"Esc", KEY_ESC},
        {"Space", KEY_SPACE}, {"Up", KEY_UP}, {"Down", KEY_DOWN}, {"Left", KEY_LEFT}, {"Right", KEY_RIGHT},
        {"Home", KEY_HOME}, {"End", KEY_END}, {"PgUp", KEY_PAGEUP}, {"PgDn", KEY_PAGEDOWN}, {"Ins", KEY_INSERT},
        {"Del", KEY_DELETE}, {"Shift", KEY_LEFTSHIFT}, {"Ctrl", KEY_RIGHTCTRL}, {"Alt", KEY_LEFTALT},
        {"F1", KEY_F1}, {"F2", KEY_F2}, {"F11", KEY_F11}, {"F12", KEY_F12}};
    const auto i = keys.find(n);
    return i == keys.end() ? -1 : i->second;
}

int buttonCode(const std::string& b)
{
    return b == "left" ? BTN_LEFT : b == "right" ? BTN_RIGHT : BTN_MIDDLE;
}

std::vector<std::uint32_t> utf32(const std::string& s)
{
    std::vector<std::uint32_t> v;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const int more = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        std::uint32_t u = more == 0 ? c : c & (0x3F >> more);
        for (int k = 1; k <= more && i + std::size_t(k) < s.size(); ++k)
            u = u << 6 | (static_cast<unsigned char>(s[i + std::size_t(k)]) & 0x3F);
        v.push_back(u);
        i += std::size_t(more) + 1;
    }
    return v;
}

// The inject commands of one line of the headless script; "" or why not.
std::string inject(const Keys& keys, const std::string& line, std::vector<std::string>& out)
{
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    auto key = [&](int code, bool down) { out.push_back("key " + std::to_string(code) + (down ? " 1" : " 0")); };
    auto tap = [&](std::uint32_t ucs) {
        int code = 0, level = 0;
        if (!keys.find(ucs, code, level))
            return false;
        if (level & 1)
            key(KEY_LEFTSHIFT, true);
        if (level & 2)
            key(KEY_RIGHTALT, true);
        key(code, true);
        key(code, false);
        if (level & 2)
            key(KEY_RIGHTALT, false);
        if (level & 1)
            key(KEY_LEFTSHIFT, false);
        return true;
    };
    if (verb == "type") {
        for (std::uint32_t u : utf32(line.substr(5)))
            if (!tap(u))
                return "no key types U+" + std::to_string(u);
    } else if (verb == "key" || verb == "down" || verb == "up") {
        std::string n;
        in >> n;
        int code = namedKey(n);
        if (code < 0 && n.size() == 1) {
            int level = 0;
            if (!keys.find(std::uint32_t(n[0]), code, level))
                return "no key " + n;
        }
        if (code < 0)
            return "no key " + n;
        if (verb != "up")
            key(code, true);
        if (verb != "down")
            key(code, false);
    } else if (verb == "move" || verb == "click") {
        int x = 0, y = 0;
        in >> x >> y;
        out.push_back("move " + std::to_string(x) + " " + std::to_string(y));
        if (verb == "click") {
            std::string b;
            in >> b;
            out.push_back("button " + std::to_string(buttonCode(b)) + " 1");
            out.push_back("button " + std::to_string(buttonCode(b)) + " 0");
        }
    } else if (verb == "press" || verb == "release") {
        std::string b;
        in >> b;
        out.push_back("button " + std::to_string(buttonCode(b)) + (verb == "press" ? " 1" : " 0"));
    } else if (verb == "wheel") {
        int n = 0;
        in >> n;
        out.push_back("wheel " + std::to_string(-n)); // away from the user is negative on Wayland
    } else if (verb == "leave") {
        out.push_back("move 5000 5000"); // held at the output's far corner, away from the window
    } else {
        return "no such script verb: " + verb;
    }
    return "";
}

// Plays the steps into a program on the driver: after each step the window
// shows what the headless run of the steps' script shows before the next.
void playSteps(const char* wlExe, const char* shotExe, const std::vector<InputStep>& steps)
{
    char dir[] = "/tmp/wayland_input_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string script = std::string(dir) + "/script.txt";
    { std::ofstream(script) << inputScript(steps); }
    Recording rec;
    ASSERT_NO_FATAL_FAILURE(record(shotExe, steps.back().ms + 200, rec, {"--input", script}));
    std::remove(script.c_str());
    rmdir(dir);

    const Keys keys;
    ASSERT_NE(keys.map, nullptr);
    Session s;
    ASSERT_NO_FATAL_FAILURE(startWeston(s));
    if (::testing::Test::IsSkipped())
        return;
    wh::send(s.weston, "move 5000 5000");
    ASSERT_NO_FATAL_FAILURE(startProgram(s, wlExe, {"VEXA_SCALE=1"})); // the script's pixels are the window's
    expectPicture(s, frameAt(rec, 90), "before any event");
    for (const InputStep& st : steps) {
        SCOPED_TRACE(st.what);
        for (const std::string& line : st.script) {
            std::vector<std::string> cmds;
            ASSERT_EQ(inject(keys, line, cmds), "");
            for (const std::string& c : cmds)
                wh::send(s.weston, c);
        }
        expectPicture(s, frameAt(rec, st.ms + 90), st.what);
    }
    closeAndCheck(s);
}

TEST(WaylandInput, RealEventsDrawWhatTheHeadlessScriptDraws)
{
    playSteps(wlInputProbe, shotInputProbe, inputSteps);
}

TEST(WaylandInput, SketchPlayedForRealDrawsWhatItsScriptDraws)
{
    for (const WlDemo* d = wlDemos; d->name; ++d)
        if (std::strcmp(d->name, "sketch") == 0)
            return playSteps(d->wayland, d->shot, sketchSteps);
    GTEST_SKIP() << "no sketch demo in this tree";
}

// The input probe at 1:1 on a compositor with the given repeat.
void startInputProbe(Session& s, int repeatRate, int repeatDelay)
{
    wh::WestonOptions o;
    o.repeatRate = repeatRate;
    o.repeatDelay = repeatDelay;
    ASSERT_NO_FATAL_FAILURE(startWeston(s, o));
    if (::testing::Test::IsSkipped())
        return;
    wh::send(s.weston, "move 5000 5000");
    ASSERT_NO_FATAL_FAILURE(startProgram(s, wlInputProbe, {"VEXA_SCALE=1"}));
    wh::Shot sh;
    std::string why;
    ASSERT_TRUE(wh::waitPicture(s.weston, [](const wh::Shot&) { return std::string(); }, paintSeconds, sh, why))
        << why;
}

std::string key(int code, bool down)
{
    return "key " + std::to_string(code) + (down ? " 1" : " 0");
}

// A key held on a compositor with this repeat rate and delay: the presses
// the probe shows while it is held for a second lie in least .. most, none
// comes after the release, and the key is held throughout and up after.
void heldKeyPresses(int rate, int delay, int least, int most)
{
    constexpr std::uint32_t lit = 0xFFFF00, cyan = 0x00FFFF;
    const int row = 130 + 3 * (259 - 256); // the Right arrow's row of lines in the probe
    Session s;
    ASSERT_NO_FATAL_FAILURE(startInputProbe(s, rate, delay));
    if (::testing::Test::IsSkipped())
        return;
    wh::send(s.weston, key(KEY_RIGHT, true));
    int lines = 0;
    const double until = xh::now() + 1.0;
    while (xh::now() < until) {
        wh::Shot sh;
        ASSERT_TRUE(wh::shot(s.weston, sh, 10));
        int n = 0;
        while (n < 160 && (sh.img.at(2 * n, row) & 0xFFFFFF) == cyan)
            ++n;
        if (n > 0) {
            EXPECT_EQ(sh.img.at(310, 4) & 0xFFFFFF, lit) << "Right reported up while held, after " << n;
        }
        lines = std::max(lines, n);
    }
    wh::send(s.weston, key(KEY_RIGHT, false));
    usleep(300000); // a repeat after the release would show now
    wh::Shot sh;
    ASSERT_TRUE(wh::shot(s.weston, sh, 10));
    int after = 0;
    while (after < 160 && (sh.img.at(2 * after, row) & 0xFFFFFF) == cyan)
        ++after;
    EXPECT_GE(lines, least);
    EXPECT_LE(after, most) << "too many presses";
    EXPECT_EQ(after, lines) << "a repeat came after the key was released";
    EXPECT_NE(sh.img.at(310, 4) & 0xFFFFFF, lit) << "Right still held after its release";
    closeAndCheck(s);
}

// The compositor sends no repeats: the driver makes them from repeat_info
// (the contract's heldKey row, at 25 a second); at a rate of 0 a held key is
// one press.
TEST(WaylandInput, noRepeatAtRateZero)
{
    heldKeyPresses(0, 300, 1, 1);
}

// The input probe's log (PROBE=input) of where the pointer is, in image
// pixels, at a zoom and on a scaled output: the pixel under it, -1 over the
// border around the image, a drag that began over it going on beyond.
TEST(WaylandInput, pointerMapsToImagePixels)
{
    struct Move {
        double x, y;     // surface coordinates
        const char* at;  // the log line
    };
    struct Case {
        int outputScale;
        const char* scale;
        std::vector<Move> moves;
    } cases[] = {
        {1, "3", {{0, 0, "at 0 0 0"}, {32, 62, "at 10 20 0"}, {33, 63, "at 11 21 0"}, {899, 599, "at 299 199 0"}}},
        {2, "1", {{10.4, 20.6, "at 10 20 0"}, {11.9, 21.9, "at 11 21 0"}, {299.75, 199.5, "at 299 199 0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("output scale " + std::to_string(c.outputScale) + ", VEXA_SCALE=" + c.scale);
        Session s;
        wh::WestonOptions o;
        o.scale = c.outputScale;
        ASSERT_NO_FATAL_FAILURE(startWeston(s, o));
        if (::testing::Test::IsSkipped())
            return;
        wh::send(s.weston, "move 5000 5000");
        ASSERT_NO_FATAL_FAILURE(
            startProgram(s, wlProbe, {"PROBE=input", "PROBE_SIZE=300x200", std::string("VEXA_SCALE=") + c.scale}));
        ASSERT_TRUE(xh::waitOutput(s.proc, [](const xh::Proc& p) { return p.out.find("ready") != std::string::npos; },
                                   paintSeconds))
            << xh::describe(s.proc);
        wh::Shot sh;
        std::string why;
        ASSERT_TRUE(wh::waitPicture(s.weston, [](const wh::Shot&) { return std::string(); }, paintSeconds, sh, why));
        auto at = [&](double x, double y, const std::string& line) {
            const std::size_t from = s.proc.out.size();
            char cmd[64];
            std::snprintf(cmd, sizeof cmd, "move %.3f %.3f", x, y);
            wh::send(s.weston, cmd);
            EXPECT_TRUE(xh::waitOutput(
                s.proc, [&](const xh::Proc& p) { return p.out.find(line + "\n", from) != std::string::npos; }, 10))
                << "(" << x << ", " << y << "): expected '" << line << "'; the log since: " << s.proc.out.substr(from);
        };
        for (const Move& m : c.moves)
            at(m.x, m.y, m.at);
        if (c.outputScale == 1) {
            // Fullscreen on 1024x768: zoom 3, the image at (62, 84).
            wh::send(s.weston, key(KEY_F11, true));
            wh::send(s.weston, key(KEY_F11, false));
            ASSERT_TRUE(wh::waitPicture(
                s.weston, [](const wh::Shot& x) { return x.img.w == 1024 ? "" : "not fullscreen"; }, paintSeconds,
                sh, why));
            at(61, 300, "at -1 -1 0");
            at(62 + 3 * 7 + 2, 84 + 3 * 9, "at 7 9 0");
            // A drag from over the image goes on beyond it; let go there, -1.
            wh::send(s.weston, "button " + std::to_string(BTN_LEFT) + " 1");
            at(20, 30, "at -14 -18 1");
            wh::send(s.weston, "button " + std::to_string(BTN_LEFT) + " 0");
            at(21, 30, "at -1 -1 0");
        }
        closeAndCheck(s);
    }
}

// What Ctrl and Alt type, from the probe's input log (PROBE=input): Ctrl
// with a letter its control character, Alt with one nothing, both keys
// held all the same (keyDown's Ctrl 0x104, Alt 0x105 ... as logged).
TEST(WaylandInput, ctrlAndAltTypeByTheRule)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, bool>> keys; // evdev codes, down or up
        std::vector<std::string> lines;         // "key C" lines that must come, in order
        std::vector<std::string> never;         // and lines that must not
    } cases[] = {
        {"Ctrl+C types 3", {{KEY_LEFTCTRL, true}, {KEY_C, true}, {KEY_C, false}, {KEY_LEFTCTRL, false}, {KEY_ENTER, true},
                            {KEY_ENTER, false}},
         {"key 3", "key 13"}, {"key 99"}},
        {"Alt+X types nothing", {{KEY_LEFTALT, true}, {KEY_X, true}, {KEY_X, false}, {KEY_LEFTALT, false}, {KEY_ENTER, true},
                                 {KEY_ENTER, false}},
         {"key 13"}, {"key 120", "key 24"}},
        {"Shift+x types X", {{KEY_LEFTSHIFT, true}, {KEY_X, true}, {KEY_X, false}, {KEY_LEFTSHIFT, false}},
         {"key 88"}, {"key 120"}},
    };
    Session s;
    ASSERT_NO_FATAL_FAILURE(startWeston(s));
    if (::testing::Test::IsSkipped())
        return;
    wh::send(s.weston, "move 5000 5000");
    ASSERT_NO_FATAL_FAILURE(startProgram(s, wlProbe, {"PROBE=input", "PROBE_SIZE=300x200", "VEXA_SCALE=1"}));
    ASSERT_TRUE(xh::waitOutput(s.proc, [](const xh::Proc& p) { return p.out.find("ready") != std::string::npos; },
                               paintSeconds));
    wh::Shot sh;
    std::string why;
    ASSERT_TRUE(wh::waitPicture(s.weston, [](const wh::Shot&) { return std::string(); }, paintSeconds, sh, why));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t from = s.proc.out.size();
        for (const auto& [code, down] : c.keys)
            wh::send(s.weston, key(code, down));
        const std::string last = c.lines.back() + "\n";
        EXPECT_TRUE(xh::waitOutput(
            s.proc, [&](const xh::Proc& p) { return p.out.find(last, from) != std::string::npos; }, 10))
            << "the log since: " << s.proc.out.substr(from);
        usleep(100000);
        xh::drain(s.proc);
        const std::string log = s.proc.out.substr(from);
        std::size_t at = 0;
        for (const std::string& l : c.lines) {
            at = log.find(l + "\n", at);
            EXPECT_NE(at, std::string::npos) << "no '" << l << "' in order; the log: " << log;
        }
        for (const std::string& l : c.never)
            EXPECT_EQ(log.find(l + "\n"), std::string::npos) << "'" << l << "' came; the log: " << log;
    }
    closeAndCheck(s);
}

// ---------------------------------------------------------------------------
// What a program asks of its window.

// setTitle before the window opens titles it as it opens, and afterwards
// retitles it (the toplevel's title as the compositor holds it); winW, winH,
// seedRnd and savePng as the probe reports them there, and the PNG holds
// the picture it drew: (x, y) is rgb(x, y, x * y & 255).
TEST(WaylandWindow, callsTitleAndSavePng)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(startWeston(s));
    if (::testing::Test::IsSkipped())
        return;
    const std::string dir = shot::freshDir("wayland_calls");
    ASSERT_NO_FATAL_FAILURE(startProgram(s, wlCallsProbe, {"VEXA_SCALE=1", "CALLS_PNG=" + dir + "/calls.png"}));
    // Each title until it is the one wanted, for at most 20 s; each ask
    // short, since the first is seen for 1.5 s only.
    auto waitTitle = [&](const std::string& want) {
        std::string t;
        xh::waitUntil([&] { return wh::title(s.weston, t, 0.1) && t == want; }, 20);
        return t;
    };
    EXPECT_EQ(waitTitle("calls: opening"), "calls: opening") << xh::describe(s.proc);
    ASSERT_EQ(waitTitle("calls 0x0 200x100 same 1"), "calls 0x0 200x100 same 1") << xh::describe(s.proc);
    shot::Image saved;
    ASSERT_EQ(shot::readPng(dir + "/calls.png", saved), "");
    ASSERT_EQ(saved.w, 200);
    ASSERT_EQ(saved.h, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(saved.at(x, y), std::uint32_t(x << 16 | y << 8 | ((x * y) & 255))) << x << ", " << y;
    closeAndCheck(s);
}

// A program whose own allocation failed and that then waits for ever with no
// window ends normally: only the library's own failures are said.
TEST(WaylandEnd, programsOwnFailedAllocationEndsWithStatusZero)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(startWeston(s));
    if (::testing::Test::IsSkipped())
        return;
    ASSERT_NO_FATAL_FAILURE(startProgram(s, wlProbe, {"PROBE=ownmalloc", "ASAN_OPTIONS=allocator_may_return_null=1"}));
    ASSERT_TRUE(xh::waitExit(s.proc, endSeconds)) << xh::describe(s.proc);
    EXPECT_EQ(s.proc.out, "own malloc failed with ENOMEM\n") << "the premise";
    EXPECT_EQ(s.proc.code, 0) << xh::describe(s.proc);
    EXPECT_EQ(s.proc.err.find("out of memory"), std::string::npos) << xh::describe(s.proc);
}

// ---------------------------------------------------------------------------
// How a program ends, and its prompt.

// The close button of the decoration libdecor draws (weston offers no
// server-side decorations): at the right end of the title bar above the
// surface. Pressing it ends the program with status 0.
TEST(WaylandEnd, decorationCloseButtonEndsWithStatusZero)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(startWeston(s));
    if (::testing::Test::IsSkipped())
        return;
    wh::send(s.weston, "move 5000 5000");
    ASSERT_NO_FATAL_FAILURE(startProgram(s, wlProbe, {"PROBE=picture", "PROBE_SIZE=300x200", "VEXA_SCALE=1"}));
    expectPicture(s, patternImage(300, 200), "the picture");
    // The button is the title bar's last 32 pixels, the bar 24 high.
    wh::send(s.weston, "move 300 -200");
    wh::send(s.weston, "move 288 -12");
    wh::send(s.weston, "button " + std::to_string(BTN_LEFT) + " 1");
    wh::send(s.weston, "button " + std::to_string(BTN_LEFT) + " 0");
    ASSERT_TRUE(xh::waitExit(s.proc, endSeconds)) << "the close button did not end it; " << xh::describe(s.proc);
    EXPECT_EQ(s.proc.code, 0) << xh::describe(s.proc);
    EXPECT_EQ(s.proc.out.find("after wait"), std::string::npos);
    EXPECT_EQ(s.proc.err, "");
}

// A compositor that goes away (killed) ends the program at once, saying
// so, with status 1; one that never answers is said the same way.
TEST(WaylandEnd, lostOrMissingCompositorIsSaidAndFails)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(startWeston(s));
    if (::testing::Test::IsSkipped())
        return;
    ASSERT_NO_FATAL_FAILURE(startProgram(s, wlProbe, {"PROBE=picture", "PROBE_SIZE=300x200"}));
    ASSERT_TRUE(xh::waitOutput(s.proc, [](const xh::Proc& p) { return p.out.find("drawn") != std::string::npos; },
                               paintSeconds));
    xh::sendSignal(s.weston.proc, SIGKILL);
    ASSERT_TRUE(xh::waitExit(s.proc, endSeconds)) << "the program outlived its compositor; " << xh::describe(s.proc);
    EXPECT_EQ(s.proc.code, 1) << xh::describe(s.proc);
    EXPECT_EQ(s.proc.err, "wayland_probe: the Wayland compositor went away\n");

    xh::Proc p;
    std::string why;
    xh::ProcOptions o;
    o.env = {"XDG_RUNTIME_DIR=" + s.weston.dir, "WAYLAND_DISPLAY=nobody-here", "DISPLAY", "PROBE=picture"};
    ASSERT_TRUE(xh::start(p, {wlProbe}, o, why)) << why;
    ASSERT_TRUE(xh::waitExit(p, endSeconds));
    EXPECT_EQ(p.code, 1) << xh::describe(p);
    EXPECT_EQ(p.err, "wayland_probe: cannot connect to the Wayland compositor \"nobody-here\"\n");
}

// In wait(-1) the program sleeps in poll: no wake-ups while nothing happens
// (the 10 ms tick would be a hundred a second), and a key still wakes it.
TEST(WaylandEnd, waitForeverSleeps)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(startWeston(s));
    if (::testing::Test::IsSkipped())
        return;
    ASSERT_NO_FATAL_FAILURE(startProgram(s, wlProbe, {"PROBE=picture", "PROBE_SIZE=300x200"}));
    ASSERT_TRUE(xh::waitOutput(s.proc, [](const xh::Proc& p) { return p.out.find("drawn") != std::string::npos; },
                               paintSeconds));
    usleep(300000);
    auto switches = [&] {
        std::ifstream f("/proc/" + std::to_string(s.proc.pid) + "/status");
        long n = 0;
        for (std::string line; std::getline(f, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                n = std::stol(line.substr(24));
        return n;
    };
    const long before = switches();
    usleep(1000000);
    EXPECT_LE(switches() - before, 3) << "wake-ups in a second of wait(-1)";
    closeAndCheck(s);
}

// VEXA_RECORD records what the window shows through the shared recorder:
// the image 1:1 whatever the zoom (the probe's ground: one colour, which a
// GIF holds exactly).
TEST(WaylandRecord, recordsTheWindow)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(startWeston(s));
    if (::testing::Test::IsSkipped())
        return;
    const std::string gif = s.weston.dir + "/out.gif";
    ASSERT_NO_FATAL_FAILURE(
        startProgram(s, wlProbe, {"PROBE=ground", "PROBE_SIZE=300x200", "VEXA_SCALE=2", "VEXA_RECORD=" + gif}));
    xh::Image ground;
    ground.w = 300;
    ground.h = 200;
    ground.px.assign(300 * 200, 0x2468AC);
    expectPicture(s, placed(ground, 600, 400, 2, 0, 0, 0), "the picture");
    wh::send(s.weston, "close");
    ASSERT_TRUE(xh::waitExit(s.proc, endSeconds)) << xh::describe(s.proc);
    EXPECT_EQ(s.proc.code, 0) << xh::describe(s.proc);
    shot::Recording r;
    ASSERT_EQ(shot::readGif(gif, r), "");
    ASSERT_FALSE(r.frames.empty());
    const shot::Image& last = r.frames.back().image;
    ASSERT_EQ(last.w, 300);
    ASSERT_EQ(last.h, 200);
    EXPECT_EQ(std::count(last.px.begin(), last.px.end(), 0x2468ACu), 300 * 200);
}

// F12 starts and stops recording to NAME-N.gif in the current directory,
// the first N whose file does not exist; the program still sees F12.
TEST(WaylandRecord, f12StartsAndStops)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(startWeston(s));
    if (::testing::Test::IsSkipped())
        return;
    const std::string dir = s.weston.dir + "/cwd";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    { std::ofstream(dir + "/wayland_probe-1.gif") << "taken"; }
    std::string why;
    ASSERT_TRUE(wh::run(s.weston, s.proc, {"sh", "-c", "cd \"$0\" && exec \"$1\"", dir, wlProbe},
                        {"PROBE=ground", "PROBE_SIZE=300x200", "VEXA_SCALE=1"}, why))
        << why;
    xh::Image ground;
    ground.w = 300;
    ground.h = 200;
    ground.px.assign(300 * 200, 0x2468AC);
    expectPicture(s, ground, "the picture");
    wh::send(s.weston, key(KEY_F12, true));
    wh::send(s.weston, key(KEY_F12, false));
    ASSERT_TRUE(xh::waitOutput(s.proc, [](const xh::Proc& p) { return p.err.find("wayland_probe-2.gif") != std::string::npos; },
                               paintSeconds))
        << xh::describe(s.proc);
    usleep(300000);
    wh::send(s.weston, key(KEY_F12, true));
    wh::send(s.weston, key(KEY_F12, false));
    const std::string gif = dir + "/wayland_probe-2.gif";
    EXPECT_TRUE(xh::waitUntil([&] { return access(gif.c_str(), F_OK) == 0; }, endSeconds)) << xh::describe(s.proc);
    closeAndCheckQuiet(s);
    shot::Recording r;
    ASSERT_EQ(shot::readGif(gif, r), "");
    ASSERT_FALSE(r.frames.empty());
    EXPECT_EQ(std::count(r.frames.back().image.px.begin(), r.frames.back().image.px.end(), 0x2468ACu), 300 * 200);
    EXPECT_EQ(soundfile::readText(dir + "/wayland_probe-1.gif"), "taken") << "an existing recording was replaced";
}

// NAME picks the display: Wayland where a compositor answers (the demo's
// picture in its buffer), X11 otherwise or when VEXA_DRIVER=x11 asks (here
// without an X display: the X11 driver says so), and another VEXA_DRIVER is
// said.
TEST(WaylandChoice, theDesktopProgramPicksTheDisplay)
{
    const WlDemo& d = wlDemos[0];
    if (std::string(d.desktop) == d.wayland || access((std::string(d.desktop) + "-x11").c_str(), X_OK) != 0)
        GTEST_SKIP() << "no X11 driver in this build: NAME is not a chooser";
    Recording rec;
    ASSERT_NO_FATAL_FAILURE(record(d.shot, 15000, rec));
    Session s;
    ASSERT_NO_FATAL_FAILURE(startWeston(s));
    if (::testing::Test::IsSkipped())
        return;
    wh::send(s.weston, "move 5000 5000");
    ASSERT_NO_FATAL_FAILURE(startProgram(s, d.desktop, {"VEXA_SCALE=1", "VEXA_DRIVER"}));
    wh::Shot last;
    std::string why;
    EXPECT_TRUE(wh::waitPicture(
        s.weston,
        [&](const wh::Shot& sh) {
            std::string e = "none of the recorded frames";
            for (const xh::Image& f : rec.frames)
                if ((e = showing(sh, f)).empty())
                    break;
            return e;
        },
        paintSeconds, last, why))
        << why;
    closeAndCheck(s);

    struct Case {
        std::vector<std::string> env;
        const char* err;
    } cases[] = {
        {{"VEXA_DRIVER=x11"}, ": cannot open an X display: DISPLAY is not set\n"},
        {{"VEXA_DRIVER", "WAYLAND_DISPLAY=nobody-here"}, ": cannot open an X display: DISPLAY is not set\n"},
        {{"VEXA_DRIVER=sdl"}, ": VEXA_DRIVER=sdl is no driver (wayland or x11)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env[0]);
        xh::Proc p;
        xh::ProcOptions o;
        o.env = wh::env(s.weston);
        o.env.insert(o.env.end(), c.env.begin(), c.env.end());
        ASSERT_TRUE(xh::start(p, {d.desktop}, o, why)) << why;
        ASSERT_TRUE(xh::waitExit(p, endSeconds));
        EXPECT_EQ(p.code, 1) << xh::describe(p);
        EXPECT_EQ(p.err, std::string(d.name) + c.err);
    }
}

// ---------------------------------------------------------------------------
// The driver contract's table (contractrows.h), one case a row, on the
// programs of tests/support, each at an explicit VEXA_SCALE, against the
// headless driver's record of the same program. A row without a case here
// fails.

namespace row {

void firstPaint()
{
    Recording rec;
    ASSERT_NO_FATAL_FAILURE(record(shotInputProbe, 300, rec));
    Session s;
    ASSERT_NO_FATAL_FAILURE(startWeston(s));
    if (::testing::Test::IsSkipped())
        return;
    wh::send(s.weston, "move 5000 5000");
    ASSERT_NO_FATAL_FAILURE(startProgram(s, wlInputProbe, {"VEXA_SCALE=1"}));
    wh::Shot first;
    ASSERT_TRUE(xh::waitUntil([&] { return wh::shot(s.weston, first, 1); }, paintSeconds))
        << "nothing shown; the program " << xh::describe(s.proc);
    std::string e = "no frames";
    for (const xh::Image& f : rec.frames)
        if ((e = showing(first, f)).empty())
            break;
    EXPECT_EQ(e, "") << "the first picture shown is none the program drew";
    expectPicture(s, rec.frames.back(), "the last recorded frame");
    closeAndCheck(s);
}

void focusLoss()
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(startInputProbe(s, 25, 300));
    if (::testing::Test::IsSkipped())
        return;
    auto square = [&](bool on, const char* what) {
        wh::Shot sh;
        std::string why;
        EXPECT_TRUE(wh::waitPicture(
            s.weston, [&](const wh::Shot& x) { return ((x.img.at(300, 4) & 0xFFFFFF) == 0xFFFF00) == on ? "" : what; },
            paintSeconds, sh, why))
            << why;
    };
    wh::send(s.weston, key(KEY_X, true));
    square(true, "x is held");
    wh::send(s.weston, "unfocus");
    square(false, "x still held after the window lost the keyboard");
    wh::send(s.weston, key(KEY_X, false));
    closeAndCheck(s);
}

void closeRequest()
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(startInputProbe(s, 0, 300));
    if (::testing::Test::IsSkipped())
        return;
    closeAndCheck(s);
}

void title()
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(startInputProbe(s, 0, 300));
    if (::testing::Test::IsSkipped())
        return;
    std::string t;
    ASSERT_TRUE(wh::title(s.weston, t, 10));
    EXPECT_EQ(t, "inputprobe-wayland"); // the program file's name, as every driver titles it
    closeAndCheck(s);
}

// The prompt in the window while the program reads standard input, the
// window repainted meanwhile (a fullscreen toggle asks for a new picture),
// then the answer read as before: 255 fills the lower line blue.
void promptAlive()
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(startWeston(s));
    if (::testing::Test::IsSkipped())
        return;
    ASSERT_NO_FATAL_FAILURE(startProgram(s, wlAskProbe, {"VEXA_SCALE=1"}, true));
    auto promptShown = [](const wh::Shot& x) {
        for (int y = 0; y < 16; ++y)
            for (int xx = 0; xx < 16; ++xx)
                if ((x.img.at(xx, y) & 0xFFFFFF) != 0)
                    return std::string();
        return std::string("no prompt in the top-left cell");
    };
    wh::Shot sh;
    std::string why;
    ASSERT_TRUE(wh::waitPicture(s.weston, promptShown, paintSeconds, sh, why)) << why;
    wh::send(s.weston, key(KEY_F11, true));
    wh::send(s.weston, key(KEY_F11, false));
    ASSERT_TRUE(wh::waitPicture(
        s.weston, [](const wh::Shot& x) { return x.img.w == 1024 ? "" : "not repainted fullscreen"; },
        paintSeconds, sh, why))
        << why << "; the program " << xh::describe(s.proc);
    wh::send(s.weston, key(KEY_F11, true));
    wh::send(s.weston, key(KEY_F11, false));
    ASSERT_TRUE(wh::waitPicture(
        s.weston, [&](const wh::Shot& x) { return x.img.w == 160 ? promptShown(x) : "still fullscreen"; },
        paintSeconds, sh, why))
        << why;
    ASSERT_EQ(write(s.proc.inFd, "255\n", 4), 4);
    ASSERT_TRUE(wh::waitPicture(
        s.weston, [](const wh::Shot& x) { return (x.img.at(80, 24) & 0xFFFFFF) == 0x0000FF ? "" : "no answer drawn"; },
        paintSeconds, sh, why))
        << why;
    closeAndCheck(s);
}

// Each image pixel 2x2 at VEXA_SCALE=2, and the pointer in image pixels.
void zoomAndPointer()
{
    Recording rec;
    ASSERT_NO_FATAL_FAILURE(record(shotInputProbe, 300, rec));
    Session s;
    ASSERT_NO_FATAL_FAILURE(startWeston(s));
    if (::testing::Test::IsSkipped())
        return;
    wh::send(s.weston, "move 5000 5000");
    ASSERT_NO_FATAL_FAILURE(startProgram(s, wlInputProbe, {"VEXA_SCALE=2"}));
    const xh::Image& last = rec.frames.back();
    expectPicture(s, placed(last, last.w * 2, last.h * 2, 2, 0, 0, 0), "each pixel 2x2");
    closeAndCheck(s);

    Session p;
    ASSERT_NO_FATAL_FAILURE(startWeston(p));
    wh::send(p.weston, "move 5000 5000");
    ASSERT_NO_FATAL_FAILURE(startProgram(p, wlProbe, {"PROBE=input", "PROBE_SIZE=300x200", "VEXA_SCALE=2"}));
    ASSERT_TRUE(xh::waitOutput(p.proc, [](const xh::Proc& x) { return x.out.find("ready") != std::string::npos; },
                               paintSeconds));
    wh::Shot sh;
    std::string why;
    ASSERT_TRUE(wh::waitPicture(p.weston, [](const wh::Shot&) { return std::string(); }, paintSeconds, sh, why));
    for (const auto& [x, y, line] : {std::tuple{21, 41, "at 10 20 0"}, std::tuple{599, 399, "at 299 199 0"}}) {
        const std::size_t from = p.proc.out.size();
        wh::send(p.weston, "move " + std::to_string(x) + " " + std::to_string(y));
        EXPECT_TRUE(xh::waitOutput(
            p.proc, [&](const xh::Proc& q) { return q.out.find(std::string(line) + "\n", from) != std::string::npos; },
            10))
            << line << "; the log since: " << p.proc.out.substr(from);
    }
    closeAndCheck(p);
}

std::vector<short> wavSamples(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), {});
    std::vector<short> v;
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
        return v;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::uint32_t n = le32(b, at + 4);
        if (b.compare(at, 4, "data") == 0) {
            for (std::size_t i = at + 8; i + 1 < at + 8 + n && i + 1 < b.size(); i += 2)
                v.push_back(short((unsigned char)b[i] | (unsigned char)b[i + 1] << 8));
            break;
        }
        at += 8 + n + (n & 1);
    }
    return v;
}

// Through the X11 driver's ALSA path, into ALSA's file plugin.
void soundIntoAFile()
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(startWeston(s));
    if (::testing::Test::IsSkipped())
        return;
    const std::string wav = s.weston.dir + "/sound.wav";
    xh::Proc h;
    std::string why;
    ASSERT_TRUE(xh::start(h, {shotSoundProbe, "--wav", wav}, why)) << why;
    ASSERT_TRUE(xh::waitExit(h, 120) && h.code == 0) << xh::describe(h);
    const std::vector<short> want = wavSamples(wav);
    ASSERT_FALSE(soundfile::withoutZeros(want).empty()) << "the headless run wrote no sound";
    const std::string home = s.weston.dir + "/home";
    soundfile::makeHome(home, soundfile::toFile);
    ASSERT_NO_FATAL_FAILURE(startProgram(s, wlSoundProbe, {"HOME=" + home, "VEXA_SCALE=1"}));
    ASSERT_TRUE(xh::waitExit(s.proc, 120)) << xh::describe(s.proc);
    EXPECT_EQ(s.proc.code, 0) << xh::describe(s.proc);
    EXPECT_EQ(s.proc.err, "");
    const std::vector<short> got = soundfile::samples(home);
    EXPECT_EQ(soundfile::withoutZeros(got), soundfile::withoutZeros(want));
    EXPECT_GE(soundfile::zeros(got), soundfile::zeros(want) - 4410);
}

// Memory exhausted in vx_init, in openWin and for a window too large for
// any buffer: the message, status 1, nothing of vxMain after it.
void outOfMemory()
{
#ifndef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the limits are set through AddressSanitizer's allocator (the test preset)";
#else
    Session s;
    ASSERT_NO_FATAL_FAILURE(startWeston(s));
    if (::testing::Test::IsSkipped())
        return;
    struct Case {
        const char* what;
        const char* size;
        const char* limitMb; // vx_init takes 2 MiB at once, a 1500x1000 image 6 MB
        const char* said;    // the last line of stderr, after the sanitizer's own warning
    } cases[] = {{"in vx_init", "1500x1000", "1", "wayland_probe: out of memory for the font\n"},
                 {"in openWin", "1500x1000", "4", "wayland_probe: out of memory for the window\n"},
                 {"a 16384x16384 window", "16384x16384", "1500", "wayland_probe: out of memory for the window\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        xh::Proc p;
        std::string why;
        ASSERT_TRUE(wh::run(s.weston, p, {wlProbe},
                            {"PROBE=picture", std::string("PROBE_SIZE=") + c.size, "VEXA_SCALE=1",
                             std::string("ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=") +
                                 c.limitMb},
                            why))
            << why;
        ASSERT_TRUE(xh::waitExit(p, endSeconds)) << xh::describe(p);
        EXPECT_EQ(p.code, 1) << xh::describe(p);
        const std::string said = c.said;
        EXPECT_TRUE(p.err.size() >= said.size() && p.err.compare(p.err.size() - said.size(), said.size(), said) == 0)
            << xh::describe(p);
        EXPECT_EQ(p.out, "") << "vxMain went on after the failed allocation";
    }
#endif
}

} // namespace row

class WaylandContract : public ::testing::TestWithParam<contract::Row> {};

TEST_P(WaylandContract, holds)
{
    const std::string name = GetParam().name;
    SCOPED_TRACE(name + ": " + GetParam().what);
    if (name == "firstPaint")
        row::firstPaint();
    else if (name == "heldKey")
        heldKeyPresses(25, 300, 8, 30);
    else if (name == "focusLoss")
        row::focusLoss();
    else if (name == "closeRequest")
        row::closeRequest();
    else if (name == "title")
        row::title();
    else if (name == "promptAlive")
        row::promptAlive();
    else if (name == "zoomAndPointer")
        row::zoomAndPointer();
    else if (name == "soundIntoAFile")
        row::soundIntoAFile();
    else if (name == "outOfMemory")
        row::outOfMemory();
    else
        ADD_FAILURE() << "the row " << name << " has no case on Wayland";
}

INSTANTIATE_TEST_SUITE_P(Wayland, WaylandContract, ::testing::ValuesIn(contract::rows),
                         [](const ::testing::TestParamInfo<contract::Row>& i) { return std::string(i.param.name); });

} // namespace
