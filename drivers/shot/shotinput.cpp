// The headless driver's input script: reads --input FILE once, before the
// program starts, into a list of the calls a window's pump would make, each
// at its virtual time, and makes them from the pump when their time comes.
//
// The format (also in the driver's --help and the README): one event a line,
// "TIME COMMAND ARGUMENTS", TIME in ms of virtual time, never less than the
// line before; blank lines and lines starting with # are ignored.
//   type TEXT       types TEXT (UTF-8, the rest of the line after one space)
//   key NAME        presses and releases a key (typing its character)
//   down NAME       presses a key and holds it; again while held, a repeat
//   up NAME         releases it
//   move X Y        the pointer to (X, Y), in image pixels
//   press BUTTON    left, right or middle goes down at the pointer
//   release BUTTON
//   click X Y [BUTTON]   move, press and release (default left)
//   leave           the pointer leaves the window
//   wheel N         the wheel turns N steps, positive away from the user
// NAME is a character, or Enter, Backspace, Tab, Esc, Space, Up, Down, Left,
// Right, Home, End, PgUp, PgDn, Ins, Del, F1 .. F12, Shift, Ctrl, Alt (any case).
#include "shotinput.h"

#include "vexa.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

enum Op { Char, Press, Release, Pointer, Leave, Wheel };

struct Event {
    long long t;
    Op op;
    int a, b, c; // Char: code point; Press, Release: key; Pointer: x, y, buttons; Wheel: steps
};

// The script, read once before the program starts.
struct ShotScript {
    std::vector<Event> events;
    std::size_t next; // the first event not yet delivered
};
ShotScript ss;

const struct {
    const char* name;
    int key;  // as keyDown names it
    int ch;   // the character it types, or 0
} named[] = {
    {"enter", 13, 13},          {"backspace", 8, 8},       {"tab", 9, 9},
    {"esc", 27, 27},            {"escape", 27, 27},        {"space", 32, 32},
    {"up", vx_keyUp, 0},        {"down", vx_keyDown, 0},   {"left", vx_keyLeft, 0},
    {"right", vx_keyRight, 0},  {"home", vx_keyHome, 0},   {"end", vx_keyEnd, 0},
    {"pgup", vx_keyPgUp, 0},    {"pgdn", vx_keyPgDn, 0},   {"ins", vx_keyIns, 0},
    {"del", vx_keyDel, 0},      {"shift", vx_keyShift, 0}, {"ctrl", vx_keyCtrl, 0},
    {"alt", vx_keyAlt, 0},
};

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

// The key a character is typed with: a letter's key is its lower case.
int keyOf(int ch)
{
    return ch >= 'A' && ch <= 'Z' ? ch + 'a' - 'A' : ch;
}

bool number(const std::string& s, long long lo, long long hi, long long& out)
{
    if (s.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno || *end || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// A key by name or character: its key and the character it types.
bool keyName(const std::string& s, int& key, int& ch)
{
    std::string low;
    for (char c : s)
        low += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    for (const auto& n : named)
        if (low == n.name) {
            key = n.key;
            ch = n.ch;
            return true;
        }
    if (low.size() >= 2 && low[0] == 'f') {
        long long f = 0;
        if (number(low.substr(1), 1, 12, f)) {
            key = vx_keyF1 + int(f) - 1;
            ch = 0;
            return true;
        }
    }
    std::size_t i = 0;
    int u = s.empty() ? -1 : utf8(s, i);
    if (u <= 32 || i != s.size())
        return false;
    key = u < 128 ? keyOf(u) : 0; // keys beyond ASCII type but are not held
    ch = u;
    return true;
}

bool button(const std::string& s, int& bit)
{
    bit = s == "left" ? 1 : s == "right" ? 2 : s == "middle" ? 4 : 0;
    return bit != 0;
}

} // namespace

bool shotInputLoad(const char* path, std::string& why)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        why = std::string("cannot read the input script ") + path + ": " + std::strerror(errno);
        return false;
    }
    ss.events.clear();
    ss.next = 0;
    long long last = 0;
    int x = -1, y = -1, buttons = 0; // the pointer as the script has left it
    bool over = false;
    std::string line;
    for (int n = 1; std::getline(f, line); ++n) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string at = std::string(path) + ":" + std::to_string(n) + ": ";
        std::istringstream in(line);
        std::string time, cmd;
        in >> time >> cmd;
        const std::streamoff afterCmd = in.tellg(); // -1 when the line ends there
        if (time.empty() || time[0] == '#')
            continue;
        long long t = 0;
        if (!number(time, 0, 0xFFFFFFFFLL, t)) {
            why = at + "'" + time + "' is not a time in ms (a line is TIME COMMAND ...)";
            return false;
        }
        if (t < last) {
            why = at + "time " + time + " is before the line above's " + std::to_string(last);
            return false;
        }
        last = t;
        if (cmd.empty())
            return why = at + "a time with no command (a line is TIME COMMAND ...)", false;
        std::vector<std::string> args;
        for (std::string a; in >> a;)
            args.push_back(a);
        auto add = [&](Op op, int a, int b = 0, int c = 0) { ss.events.push_back({t, op, a, b, c}); };
        auto bad = [&](const std::string& what) {
            why = at + what;
            return false;
        };
        if (cmd == "type") {
            // The text is the rest of the line after the command and one space.
            const std::size_t p = afterCmd < 0 ? line.size() : std::size_t(afterCmd);
            std::string text = p < line.size() ? line.substr(p + 1) : "";
            if (text.empty())
                return bad("type needs the text to type");
            for (std::size_t i = 0; i < text.size();) {
                int u = utf8(text, i);
                if (u < 0)
                    return bad("the text to type is not valid UTF-8");
                int key = u < 128 ? keyOf(u) : 0;
                add(Press, key);
                add(Char, u);
                add(Release, key);
            }
        } else if (cmd == "key" || cmd == "down" || cmd == "up") {
            int key = 0, ch = 0;
            if (args.size() != 1 || !keyName(args[0], key, ch))
                return bad(cmd + " needs one key: a character, or Enter, Backspace, Tab, Esc, Space, Up, Down, "
                                 "Left, Right, Home, End, PgUp, PgDn, Ins, Del, F1 .. F12, Shift, Ctrl, Alt" +
                           (args.empty() ? std::string() : ", not '" + args[0] + "'"));
            if (cmd != "up") {
                add(Press, key);
                if (ch)
                    add(Char, ch);
            }
            if (cmd != "down")
                add(Release, key);
        } else if (cmd == "move" || cmd == "click") {
            long long px = 0, py = 0;
            int bit = 1;
            bool ok = (args.size() == 2 || (cmd == "click" && args.size() == 3)) &&
                      number(args[0], -32768, 32767, px) && number(args[1], -32768, 32767, py) &&
                      (args.size() == 2 || button(args[2], bit));
            if (!ok)
                return bad(cmd == "move" ? "move needs X Y, whole numbers of pixels"
                                         : "click needs X Y and may name a button: left, right or middle");
            x = int(px), y = int(py), over = true;
            add(Pointer, x, y, buttons);
            if (cmd == "click") {
                add(Pointer, x, y, buttons | bit);
                add(Pointer, x, y, buttons & ~bit);
                buttons &= ~bit;
            }
        } else if (cmd == "press" || cmd == "release") {
            int bit = 0;
            if (args.size() != 1 || !button(args[0], bit))
                return bad(cmd + " needs a button: left, right or middle");
            if (!over)
                return bad(cmd + " with the pointer outside the window: move it in first");
            buttons = cmd == "press" ? buttons | bit : buttons & ~bit;
            add(Pointer, x, y, buttons);
        } else if (cmd == "leave") {
            if (!args.empty())
                return bad("leave takes nothing more");
            over = false;
            buttons = 0;
            add(Leave, 0);
        } else if (cmd == "wheel") {
            long long steps = 0;
            if (args.size() != 1 || !number(args[0], -1000000, 1000000, steps) || steps == 0)
                return bad("wheel needs the steps, a nonzero whole number (positive away from the user)");
            add(Wheel, int(steps));
        } else {
            return bad("unknown command '" + cmd +
                       "' (type, key, down, up, move, press, release, click, leave, wheel)");
        }
    }
    return true;
}

void shotInputDeliver(long long now)
{
    for (; ss.next < ss.events.size() && ss.events[ss.next].t <= now; ++ss.next) {
        const Event& e = ss.events[ss.next];
        switch (e.op) {
        case Char: vx_keyChar(e.a); break;
        case Press: vx_keyPress(e.a); break;
        case Release: vx_keyRelease(e.a); break;
        case Pointer: vx_pointer(e.a, e.b, e.c); break;
        case Leave: vx_pointer(-1, -1, 0); break;
        case Wheel: vx_wheel(e.a); break;
        }
    }
}
