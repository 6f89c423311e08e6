// The headless driver's input script: reads --input FILE once, before the
// program starts, into a list of events, each at its virtual time, and makes
// the calls a window's pump would make for them when their time comes.
//
// The format (also in the driver's --help and docs/headless.md): one event a
// line, "TIME COMMAND ARGUMENTS", TIME in ms of virtual time, never less than
// the line before; blank lines and lines starting with # are ignored.
//   type TEXT       types TEXT (UTF-8, the rest of the line after one space)
//   key NAME        presses and releases a key
//   down NAME       presses a key and holds it; again while held, a repeat
//   up NAME         releases it
//   move X Y        the pointer to (X, Y), in image pixels
//   press B [X Y]   button B (left, right or middle) goes down, at (X, Y)
//   release B [X Y] when given, else where the pointer is
//   click X Y [B]   move, press and release (default left)
//   wheel N         N steps of the wheel, positive away from the user
//   leave           the pointer leaves the window
// NAME is a character, or Enter, Backspace, Tab, Esc, Space, Up, Down, Left,
// Right, Home, End, PgUp, PgDn, Ins, Del, F1 .. F12, Shift, Ctrl, Alt (any
// case).
//
// Keys are those of a US keyboard, as a desktop driver reports them: a
// character that needs Shift there (A, !, ?) is typed with Shift held and
// its key named as keyDown names it ('a', '1', '/'). What a key types
// depends on the modifiers held, as on that keyboard: Shift gives the
// shifted character, Ctrl with a letter its control character, and Ctrl
// with any other key, or Alt with any key, nothing.
#include "shotinput.h"

#include "vexa.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <vector>

namespace {

// The largest script and line read, so that a device with no end, or a file
// that is no script, ends the reading in bounded memory.
constexpr std::size_t maxScript = 16 << 20;
constexpr std::size_t maxLine = 64 << 10;

enum Op { Tap, Down, Up, Type, Pointer, Buttons, Leave, Wheel };

// One command of the script: Tap, Down, Up: a = the key as keyDown names it
// (0 for a character beyond ASCII, which no key is held for), b = the
// character it types without modifiers (0 for none), c = 1 when it needs
// Shift; Type: a = where its text starts in the text pool, b = its length;
// Pointer: x, y, buttons; Buttons: the buttons, where the pointer is;
// Wheel: a = steps.
struct Event {
    long long t;
    Op op;
    int a, b, c;
};

// The script, read once before the program starts, and the keyboard as it
// has left it so far.
struct ShotScript {
    std::vector<Event> events;
    std::string text; // the text of every type command, one after another
    std::size_t next; // the first event not yet delivered
    bool shift, ctrl, alt; // held by down
    unsigned char shiftFor[128]; // the keys (below 128) whose press also pressed Shift
    int shiftsFor;               // how many of them are held
    int x, y;                    // the pointer as the events delivered have left it
    int held;                    // the buttons the program was told are held: a drag that began over the image
};
ShotScript ss;

const struct {
    const char* name;
    int key; // as keyDown names it
    int ch;  // the character it types, or 0
} named[] = {
    {"enter", 13, 13},         {"backspace", 8, 8},     {"tab", 9, 9},
    {"esc", 27, 27},           {"escape", 27, 27},      {"space", 32, 32},
    {"up", vx_keyUp, 0},       {"down", vx_keyDown, 0}, {"left", vx_keyLeft, 0},
    {"right", vx_keyRight, 0}, {"home", vx_keyHome, 0}, {"end", vx_keyEnd, 0},
    {"pgup", vx_keyPgUp, 0},   {"pgdn", vx_keyPgDn, 0}, {"ins", vx_keyIns, 0},
    {"del", vx_keyDel, 0},     {"shift", vx_keyShift, 0}, {"ctrl", vx_keyCtrl, 0},
    {"control", vx_keyCtrl, 0}, {"alt", vx_keyAlt, 0},
};

// A US keyboard's shifted characters, each above the key that types it.
constexpr char shifted[] = "!@#$%^&*()_+{}|:\"<>?~";
constexpr char unshifted[] = "1234567890-=[]\\;',./`";

// Decodes one UTF-8 character at s[i], advancing i; -1 when it is not valid.
int utf8(const std::string& s, std::size_t& i)
{
    const unsigned char c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80)
        return c;
    int n = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    if (n < 0)
        return -1;
    int u = c & (0x3F >> n);
    for (; n > 0; --n) {
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            return -1;
        u = u << 6 | (s[i++] & 0x3F);
    }
    return u;
}

// The key that types character u on a US keyboard, as Tap's a, b and c.
Event keyFor(int u)
{
    if (u >= 'A' && u <= 'Z')
        return {0, Tap, u + 'a' - 'A', u + 'a' - 'A', 1};
    if (const char* p = u > 0 && u < 128 ? std::strchr(shifted, u) : nullptr)
        return {0, Tap, unshifted[p - shifted], unshifted[p - shifted], 1};
    return {0, Tap, u < 128 ? u : 0, u, 0}; // beyond ASCII: typed, but no key is held
}

// A whole decimal number in lo..hi, and nothing else: a NUL byte ends no
// number early.
bool number(const std::string& s, long long lo, long long hi, long long& out)
{
    if (s.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno || end != s.c_str() + s.size() || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// A key by name or character, as Tap's a, b and c.
bool keyName(const std::string& s, Event& k)
{
    std::string low;
    for (char c : s)
        low += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    for (const auto& n : named)
        if (low == n.name) {
            k = {0, Tap, n.key, n.ch, 0};
            return true;
        }
    long long f = 0;
    if (low.size() >= 2 && low[0] == 'f' && number(low.substr(1), 1, 12, f)) {
        k = {0, Tap, vx_keyF1 + int(f) - 1, 0, 0};
        return true;
    }
    std::size_t i = 0;
    int u = s.empty() ? -1 : utf8(s, i);
    if (u <= 32 || i != s.size())
        return false;
    k = keyFor(u);
    return true;
}

bool button(const std::string& s, int& bit)
{
    bit = s == "left" ? 1 : s == "right" ? 2 : s == "middle" ? 4 : 0;
    return bit != 0;
}

// Reads the whole file, at most maxScript bytes; "" or why not.
std::string readAll(const char* path, std::string& data)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::strerror(errno);
    struct stat st;
    std::string why;
    if (fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        why = "it is a directory";
    else if (S_ISREG(st.st_mode) && std::size_t(st.st_size) > maxScript)
        why = "it is longer than the " + std::to_string(maxScript >> 20) + " MiB a script may have";
    char b[1 << 16];
    while (why.empty()) {
        ssize_t n = read(fd, b, sizeof b);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            why = std::strerror(errno);
        if (n <= 0)
            break;
        if (data.size() + std::size_t(n) > maxScript) {
            why = "it is longer than the " + std::to_string(maxScript >> 20) + " MiB a script may have";
            break;
        }
        data.append(b, std::size_t(n));
        // A device with no end gives one endless line: said at once.
        std::size_t nl = data.rfind('\n');
        if (data.size() - (nl == std::string::npos ? 0 : nl + 1) > maxLine)
            break;
    }
    close(fd);
    return why;
}

// Checks the script's lines and lists their events; "" or why not.
std::string parse(const std::string& path, const std::string& data)
{
    long long last = 0;
    bool over = false; // the pointer as the script has left it
    int buttons = 0;
    std::size_t lineStart = 0;
    for (int n = 1; lineStart < data.size(); ++n) {
        std::size_t lineEnd = data.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = data.size();
        const std::string at = path + ":" + std::to_string(n) + ": ";
        if (lineEnd - lineStart > maxLine)
            return at + "the line is longer than the " + std::to_string(maxLine) + " bytes a line may have";
        std::string line = data.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream in(line);
        std::string time, cmd;
        in >> time >> cmd;
        const std::streamoff afterCmd = in.tellg(); // -1 when the line ends there
        if (time.empty() || time[0] == '#')
            continue;
        long long t = 0;
        if (!number(time, 0, 0xFFFFFFFFLL, t))
            return at + "'" + time + "' is not a time in ms (a line is TIME COMMAND ...)";
        if (t < last)
            return at + "time " + time + " is before the line above's " + std::to_string(last);
        last = t;
        if (cmd.empty())
            return at + "a time with no command (a line is TIME COMMAND ...)";
        std::vector<std::string> args;
        for (std::string a; in >> a;)
            args.push_back(a);
        auto add = [&](Op op, int a, int b = 0, int c = 0) { ss.events.push_back({t, op, a, b, c}); };
        // Numbers of pixels, from args[i] on.
        auto place = [&](std::size_t i, int& x, int& y) {
            long long px = 0, py = 0;
            bool ok = number(args[i], -32768, 32767, px) && number(args[i + 1], -32768, 32767, py);
            x = int(px), y = int(py);
            return ok;
        };
        if (cmd == "type") {
            // The text is the rest of the line after the command and one space.
            const std::size_t p = afterCmd < 0 ? line.size() : std::size_t(afterCmd);
            std::string text = p < line.size() ? line.substr(p + 1) : "";
            if (text.empty())
                return at + "type needs the text to type";
            for (std::size_t i = 0; i < text.size();)
                if (utf8(text, i) < 0)
                    return at + "the text to type is not valid UTF-8";
            add(Type, int(ss.text.size()), int(text.size()));
            ss.text += text;
        } else if (cmd == "key" || cmd == "down" || cmd == "up") {
            Event k{};
            if (args.size() != 1 || !keyName(args[0], k))
                return at + cmd +
                       " needs one key: a character, or Enter, Backspace, Tab, Esc, Space, Up, Down, Left, Right, "
                       "Home, End, PgUp, PgDn, Ins, Del, F1 .. F12, Shift, Ctrl, Alt" +
                       (args.empty() ? std::string() : ", not '" + args[0] + "'");
            add(cmd == "key" ? Tap : cmd == "down" ? Down : Up, k.a, k.b, k.c);
        } else if (cmd == "move" || cmd == "click") {
            int x = 0, y = 0, bit = 1;
            bool ok = (args.size() == 2 || (cmd == "click" && args.size() == 3)) && place(0, x, y) &&
                      (args.size() == 2 || button(args[2], bit));
            if (!ok)
                return at + (cmd == "move" ? "move needs X Y, whole numbers of pixels"
                                           : "click needs X Y and may name a button: left, right or middle");
            over = true;
            add(Pointer, x, y, buttons);
            if (cmd == "click") {
                add(Pointer, x, y, buttons | bit);
                add(Pointer, x, y, buttons & ~bit);
                buttons &= ~bit;
            }
        } else if (cmd == "press" || cmd == "release") {
            int bit = 0, x = 0, y = 0;
            if ((args.size() != 1 && args.size() != 3) || !button(args[0], bit) ||
                (args.size() == 3 && !place(1, x, y)))
                return at + cmd + " needs a button: left, right or middle, and may give X Y";
            if (args.size() == 3) {
                over = true;
                add(Pointer, x, y, buttons); // moved there first, as the hand does
            }
            if (!over)
                return at + cmd + " with the pointer outside the window: move it in first";
            buttons = cmd == "press" ? buttons | bit : buttons & ~bit;
            add(Buttons, buttons);
        } else if (cmd == "wheel") {
            long long steps = 0;
            if (args.size() != 1 || !number(args[0], -1000000, 1000000, steps) || steps == 0)
                return at + "wheel needs a number of steps: positive away from the user, negative towards";
            if (!over)
                return at + "wheel with the pointer outside the window: move it in first";
            add(Wheel, int(steps));
        } else if (cmd == "leave") {
            if (!args.empty())
                return at + "leave takes nothing more";
            over = false;
            buttons = 0;
            add(Leave, 0);
        } else {
            return at + "unknown command '" + cmd +
                   "' (type, key, down, up, move, press, release, click, wheel, leave)";
        }
    }
    return "";
}

// ---------------------------------------------------------------------------
// Delivery: the keyboard's state decides what each key types.

bool shiftHeld()
{
    return ss.shift || ss.shiftsFor > 0;
}

// What key (typing ch unmodified) types with the modifiers held.
int typed(int key, int ch)
{
    if (ch == 0 || ss.alt)
        return 0;
    if (ss.ctrl)
        return key >= 'a' && key <= 'z' ? key - 'a' + 1 : 0;
    if (shiftHeld()) {
        if (ch >= 'a' && ch <= 'z')
            return ch - 'a' + 'A';
        if (const char* p = ch > 0 && ch < 128 ? std::strchr(unshifted, ch) : nullptr)
            return shifted[p - unshifted];
    }
    return ch;
}

bool* modifier(int key)
{
    return key == vx_keyShift ? &ss.shift : key == vx_keyCtrl ? &ss.ctrl : key == vx_keyAlt ? &ss.alt : nullptr;
}

void press(int key, int ch, bool needsShift)
{
    if (bool* m = modifier(key)) {
        *m = true;
        vx_keyPress(key);
        return;
    }
    if (needsShift && key > 0 && key < 128 && !ss.shiftFor[key]) {
        if (!shiftHeld())
            vx_keyPress(vx_keyShift);
        ss.shiftFor[key] = 1;
        ++ss.shiftsFor;
    }
    vx_keyPress(key);
    if (int c = typed(key, ch))
        vx_keyChar(c);
}

void release(int key)
{
    if (bool* m = modifier(key)) {
        *m = false;
        if (key != vx_keyShift || !shiftHeld())
            vx_keyRelease(key);
        return;
    }
    vx_keyRelease(key);
    if (key > 0 && key < 128 && ss.shiftFor[key]) {
        ss.shiftFor[key] = 0;
        if (--ss.shiftsFor == 0 && !ss.shift)
            vx_keyRelease(vx_keyShift);
    }
}

// The pointer at (x, y) with these buttons, as a window the size of the
// image sees it: beyond the image it is outside the window, where no press
// or position reaches the program, but for a drag that began over the image,
// which goes on beyond it (the window holds the pointer) until its release.
void pointerAt(int x, int y, int buttons)
{
    ss.x = x, ss.y = y;
    const bool over = x >= 0 && y >= 0 && x < vx_work.xsiz && y < vx_work.ysiz;
    if (!over)
        buttons &= ss.held; // a press out there is another window's
    ss.held = over || ss.held ? buttons : 0;
    if (over || buttons)
        vx_pointer(x, y, buttons);
    else
        vx_pointer(-1, -1, 0);
}

// The wheel turns for the window under the pointer, or the one that holds it.
bool wheelReaches()
{
    return ss.held || (ss.x >= 0 && ss.y >= 0 && ss.x < vx_work.xsiz && ss.y < vx_work.ysiz);
}

} // namespace

int shotInputLoad(const char* path, std::string& why)
{
    ss = ShotScript{};
    ss.x = ss.y = -1;
    try {
        std::string data;
        why = readAll(path, data);
        if (!why.empty()) {
            why = std::string("cannot read the input script ") + path + ": " + why;
            return 2;
        }
        why = parse(path, data);
        if (!why.empty())
            return 2;
        ss.events.shrink_to_fit();
    } catch (const std::bad_alloc&) {
        ss.events = {};
        ss.text = {};
        why = std::string("out of memory for the input script ") + path;
        return 1;
    }
    return 0;
}

void shotInputDeliver(long long now)
{
    for (; ss.next < ss.events.size() && ss.events[ss.next].t <= now; ++ss.next) {
        const Event& e = ss.events[ss.next];
        switch (e.op) {
        case Tap:
            press(e.a, e.b, e.c);
            release(e.a);
            break;
        case Down: press(e.a, e.b, e.c); break;
        case Up: release(e.a); break;
        case Type:
            for (std::size_t i = std::size_t(e.a); i < std::size_t(e.a) + std::size_t(e.b);) {
                Event k = keyFor(utf8(ss.text, i));
                press(k.a, k.b, k.c);
                release(k.a);
            }
            break;
        case Pointer: pointerAt(e.a, e.b, e.c); break;
        case Buttons: pointerAt(ss.x, ss.y, e.a); break;
        case Wheel:
            if (wheelReaches())
                vx_wheel(e.a);
            break;
        case Leave:
            ss.x = ss.y = -1;
            ss.held = 0;
            vx_pointer(-1, -1, 0);
            break;
        }
    }
}
