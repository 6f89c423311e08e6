// The headless driver's input script (--input FILE): reads the script once,
// before the program starts, into a list of events, each at its virtual
// time, and makes the calls a window's pump would make for them when their
// time comes. The format is docs/headless.md's "Input scripts"; the tests
// check the commands below (which an unknown command's message lists) and
// the driver's --help against it.
//
// Keys are those of a US keyboard, as a desktop driver reports them: a
// character that needs Shift there (A, !, ?) is typed with Shift held and
// its key named as keyDown names it ('a', '1', '/'). What a key types
// depends on the modifiers held, as on that keyboard: Shift gives the
// shifted character, Ctrl with a letter its control character, and Ctrl
// with any other key, or Alt with any key, nothing.
#include "script.h"

#include "typing.h"
#include "utf8.h"
#include "vexa.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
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
struct Script {
    std::vector<Event> events;
    std::string text; // the text of every type command, one after another
    std::size_t next; // the first event not yet delivered
    bool shift, ctrl, alt; // held by down
    unsigned char shiftFor[128]; // the keys (below 128) whose press also pressed Shift
    int shiftsFor;               // how many of them are held
    int x, y;                    // the pointer as the events delivered have left it
    int held;                    // the buttons the program was told are held: a drag that began over the image
};
Script script;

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
    int u = s.empty() ? -1 : vxd_utf8(s.data(), s.size(), i);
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

// One line of the script, as a command reads it.
struct Line {
    long long t;
    const std::string& cmd;
    std::vector<std::string> args;
    std::string rest; // the line after the command and one space: type's text
};

// The pointer as the lines so far have left it.
struct Reading {
    bool over;   // over the window
    int buttons; // held
};

void add(const Line& l, Op op, int a, int b = 0, int c = 0)
{
    script.events.push_back({l.t, op, a, b, c});
}

// Whole numbers of pixels at args[i] and args[i + 1].
bool place(const Line& l, std::size_t i, int& x, int& y)
{
    long long px = 0, py = 0;
    bool ok = number(l.args[i], -32768, 32767, px) && number(l.args[i + 1], -32768, 32767, py);
    x = int(px), y = int(py);
    return ok;
}

// Each command lists its events, or says what is wrong with its line.
std::string typeText(const Line& l, Reading&)
{
    if (l.rest.empty())
        return "type needs the text to type";
    for (std::size_t i = 0; i < l.rest.size();)
        if (vxd_utf8(l.rest.data(), l.rest.size(), i) < 0)
            return "the text to type is not valid UTF-8";
    add(l, Type, int(script.text.size()), int(l.rest.size()));
    script.text += l.rest;
    return "";
}

std::string keyEvent(const Line& l, Reading&)
{
    Event k{};
    if (l.args.size() != 1 || !keyName(l.args[0], k))
        return l.cmd +
               " needs one key: a character, or Enter, Backspace, Tab, Esc, Space, Up, Down, Left, Right, "
               "Home, End, PgUp, PgDn, Ins, Del, F1 .. F12, Shift, Ctrl, Alt" +
               (l.args.empty() ? std::string() : ", not '" + l.args[0] + "'");
    add(l, l.cmd == "key" ? Tap : l.cmd == "down" ? Down : Up, k.a, k.b, k.c);
    return "";
}

std::string movePointer(const Line& l, Reading& r)
{
    int x = 0, y = 0;
    if (l.args.size() != 2 || !place(l, 0, x, y))
        return "move needs X Y, whole numbers of pixels";
    r.over = true;
    add(l, Pointer, x, y, r.buttons);
    return "";
}

std::string click(const Line& l, Reading& r)
{
    int x = 0, y = 0, bit = 1;
    if ((l.args.size() != 2 && l.args.size() != 3) || !place(l, 0, x, y) ||
        (l.args.size() == 3 && !button(l.args[2], bit)))
        return "click needs X Y and may name a button: left, right or middle";
    r.over = true;
    add(l, Pointer, x, y, r.buttons);
    add(l, Pointer, x, y, r.buttons | bit);
    add(l, Pointer, x, y, r.buttons & ~bit);
    r.buttons &= ~bit;
    return "";
}

std::string pressOrRelease(const Line& l, Reading& r)
{
    int bit = 0, x = 0, y = 0;
    if ((l.args.size() != 1 && l.args.size() != 3) || !button(l.args[0], bit) ||
        (l.args.size() == 3 && !place(l, 1, x, y)))
        return l.cmd + " needs a button: left, right or middle, and may give X Y";
    if (l.args.size() == 3) {
        r.over = true;
        add(l, Pointer, x, y, r.buttons); // moved there first, as the hand does
    }
    if (!r.over)
        return l.cmd + " with the pointer outside the window: move it in first";
    r.buttons = l.cmd == "press" ? r.buttons | bit : r.buttons & ~bit;
    add(l, Buttons, r.buttons);
    return "";
}

std::string wheel(const Line& l, Reading& r)
{
    long long steps = 0;
    if (l.args.size() != 1 || !number(l.args[0], -1000000, 1000000, steps) || steps == 0)
        return "wheel needs a number of steps: positive away from the user, negative towards";
    if (!r.over)
        return "wheel with the pointer outside the window: move it in first";
    add(l, Wheel, int(steps));
    return "";
}

std::string leave(const Line& l, Reading& r)
{
    if (!l.args.empty())
        return "leave takes nothing more";
    r.over = false;
    r.buttons = 0;
    add(l, Leave, 0);
    return "";
}

// The commands, in docs/headless.md's order.
const struct {
    const char* name;
    std::string (*read)(const Line&, Reading&);
} commands[] = {
    {"type", typeText},
    {"key", keyEvent},
    {"down", keyEvent},
    {"up", keyEvent},
    {"move", movePointer},
    {"press", pressOrRelease},
    {"release", pressOrRelease},
    {"click", click},
    {"wheel", wheel},
    {"leave", leave},
};

// What a line of an unknown command is told: every command there is.
std::string unknown(const std::string& cmd)
{
    std::string why = "unknown command '" + cmd + "' (";
    for (const auto& c : commands) {
        if (&c != commands)
            why.append(", ");
        why.append(c.name);
    }
    return why.append(")");
}

// Checks the script's lines and lists their events; "" or why not.
std::string parse(const std::string& path, const std::string& data)
{
    long long last = 0;
    Reading reading{false, 0};
    std::size_t lineStart = 0;
    for (int n = 1; lineStart < data.size(); ++n) {
        std::size_t lineEnd = data.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = data.size();
        const std::string at = path + ":" + std::to_string(n) + ": ";
        if (lineEnd - lineStart > maxLine)
            return at + "the line is longer than the " + std::to_string(maxLine) + " bytes a line may have";
        std::string text = data.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        std::istringstream in(text);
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
        Line line{t, cmd, {}, ""};
        for (std::string a; in >> a;)
            line.args.push_back(a);
        const std::size_t p = afterCmd < 0 ? text.size() : std::size_t(afterCmd);
        if (p < text.size())
            line.rest = text.substr(p + 1);
        const auto* c = std::find_if(std::begin(commands), std::end(commands),
                                     [&](const auto& k) { return cmd == k.name; });
        const std::string why = c == std::end(commands) ? unknown(cmd) : c->read(line, reading);
        if (!why.empty())
            return at + why;
    }
    return "";
}

// ---------------------------------------------------------------------------
// Delivery: the keyboard's state decides what each key types.

bool shiftHeld()
{
    return script.shift || script.shiftsFor > 0;
}

// What key (typing ch unmodified) types with the modifiers held: Shift
// here, Ctrl and Alt by the rule of every driver (typing.h).
int typed(int key, int ch)
{
    if (ch == 0)
        return 0;
    if (shiftHeld()) {
        if (ch >= 'a' && ch <= 'z')
            ch = ch - 'a' + 'A';
        else if (const char* p = ch > 0 && ch < 128 ? std::strchr(unshifted, ch) : nullptr)
            ch = shifted[p - unshifted];
    }
    return vxd_typed(ch, key >= 'a' && key <= 'z' ? key : 0, VxdMods{script.ctrl, script.alt, false});
}

bool* modifier(int key)
{
    return key == vx_keyShift ? &script.shift : key == vx_keyCtrl ? &script.ctrl : key == vx_keyAlt ? &script.alt : nullptr;
}

void press(int key, int ch, bool needsShift)
{
    if (bool* m = modifier(key)) {
        *m = true;
        vx_keyPress(key);
        return;
    }
    if (needsShift && key > 0 && key < 128 && !script.shiftFor[key]) {
        if (!shiftHeld())
            vx_keyPress(vx_keyShift);
        script.shiftFor[key] = 1;
        ++script.shiftsFor;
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
    if (key > 0 && key < 128 && script.shiftFor[key]) {
        script.shiftFor[key] = 0;
        if (--script.shiftsFor == 0 && !script.shift)
            vx_keyRelease(vx_keyShift);
    }
}

// The pointer at (x, y) with these buttons, as a window the size of the
// image sees it: beyond the image it is outside the window, where no press
// or position reaches the program, but for a drag that began over the image,
// which goes on beyond it (the window holds the pointer) until its release.
void pointerAt(int x, int y, int buttons)
{
    script.x = x, script.y = y;
    const bool over = x >= 0 && y >= 0 && x < vx_work.xsiz && y < vx_work.ysiz;
    if (!over)
        buttons &= script.held; // a press out there is another window's
    script.held = over || script.held ? buttons : 0;
    if (over || buttons)
        vx_pointer(x, y, buttons);
    else
        vx_pointer(-1, -1, 0);
}

// The wheel turns for the window under the pointer, or the one that holds it.
bool wheelReaches()
{
    return script.held || (script.x >= 0 && script.y >= 0 && script.x < vx_work.xsiz && script.y < vx_work.ysiz);
}

} // namespace

int shotScriptLoad(const char* path, std::string& why)
{
    script = Script{};
    script.x = script.y = -1;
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
        script.events.shrink_to_fit();
    } catch (const std::bad_alloc&) {
        script.events = {};
        script.text = {};
        why = std::string("out of memory for the input script ") + path;
        return 1;
    }
    return 0;
}

void shotScriptDeliver(long long now)
{
    for (; script.next < script.events.size() && script.events[script.next].t <= now; ++script.next) {
        const Event& e = script.events[script.next];
        switch (e.op) {
        case Tap:
            press(e.a, e.b, e.c);
            release(e.a);
            break;
        case Down: press(e.a, e.b, e.c); break;
        case Up: release(e.a); break;
        case Type:
            for (std::size_t i = std::size_t(e.a); i < std::size_t(e.a) + std::size_t(e.b);) {
                Event k = keyFor(vxd_utf8(script.text.data(), script.text.size(), i));
                press(k.a, k.b, k.c);
                release(k.a);
            }
            break;
        case Pointer: pointerAt(e.a, e.b, e.c); break;
        case Buttons: pointerAt(script.x, script.y, e.a); break;
        case Wheel:
            if (wheelReaches())
                vx_wheel(e.a);
            break;
        case Leave:
            script.x = script.y = -1;
            script.held = 0;
            vx_pointer(-1, -1, 0);
            break;
        }
    }
}
