// The AppKit driver's self-test: a program tests its own window, in-process,
// where nothing outside may send it events or read the screen (a Mac's CI,
// where both need permissions it does not grant). With VEXA_SELFTEST=SCRIPT
// in the environment, the driver plays SCRIPT, in the headless driver's
// input format, into its own event queue (postEvent:atStart:), and after
// each moment's events have settled reads its view back
// (cacheDisplayInRect:toBitmapImageRep:) into VEXA_SELFTEST_RAW=FILE, in the
// headless driver's raw format (a frame for the picture before any event,
// then one per moment, each stamped with that moment's script time). After
// the last frame the window is closed, as by its close button. The frames
// can then be compared with what the headless driver records for the same
// script. A test switch, not a setting: without it nothing here runs.
#include "vexa.h"

#include "../common/zoom.h"
#include "macos.h"
#include "selftest.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct SelfLine {
    int ms;
    std::string verb, rest;
};

struct VxmSelfTest {
    bool on;
    std::vector<SelfLine> lines;
    std::size_t next;       // the first line not yet posted
    long long settleMs;     // when the events posted last have settled: read back then
    int frameMs;            // the script time the next frame is stamped with
    std::vector<unsigned char> raw;
    int frames;
    std::string out;
    NSWindow* win;
    NSView* view;
    NSUInteger flags;       // the modifiers held by the script
    int buttons;            // the buttons held by the script
    int x, y;               // the pointer, in image pixels
};
VxmSelfTest st;

// How long the program is given to take in one moment's events and draw.
constexpr long long settleMs = 300;

void le32(std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        st.raw.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// The view's picture of the image, one colour word per image pixel, read at
// the middle of each pixel's square in the view's bitmap.
void readBack(const VxdLayout& l)
{
    const NSRect b = [st.view bounds];
    NSBitmapImageRep* rep = [st.view bitmapImageRepForCachingDisplayInRect:b];
    [st.view cacheDisplayInRect:b toBitmapImageRep:rep];
    const double px = double([rep pixelsWide]) / b.size.width; // bitmap pixels per point
    const double dev = vxm_backingScale(st.win);               // device pixels per point
    le32(std::uint32_t(st.frameMs));
    for (int y = 0; y < vx_work.ysiz; ++y)
        for (int x = 0; x < vx_work.xsiz; ++x) {
            const double cx = (l.x + (x + 0.5) * l.zoom) / dev * px, cy = (l.y + (y + 0.5) * l.zoom) / dev * px;
            NSUInteger p[4] = {0, 0, 0, 0};
            [rep getPixel:p atX:NSInteger(cx) y:NSInteger(cy)];
            le32(std::uint32_t(p[0] & 0xFF) << 16 | std::uint32_t(p[1] & 0xFF) << 8 | std::uint32_t(p[2] & 0xFF));
        }
    ++st.frames;
}

// The point of the window (its base coordinates) at the middle of image
// pixel (x, y).
NSPoint windowPoint(const VxdLayout& l, int x, int y)
{
    const double dev = vxm_backingScale(st.win);
    const NSRect b = [st.view bounds];
    const NSPoint v = NSMakePoint((l.x + (x + 0.5) * l.zoom) / dev, b.size.height - (l.y + (y + 0.5) * l.zoom) / dev);
    return [st.view convertPoint:v toView:nil];
}

void post(NSEvent* e)
{
    if (e)
        [NSApp postEvent:e atStart:NO];
}

// A key by the script's name: the characters it types, without and with
// the modifiers, and a key code of its own (which the driver only uses to
// pair a release with its press).
struct SelfKey {
    unichar ch;
    NSUInteger flag; // a modifier's flag, or 0
};

SelfKey keyNamed(const std::string& name)
{
    std::string n = name;
    for (char& c : n)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    static const struct {
        const char* name;
        unichar ch;
    } keys[] = {{"enter", '\r'},
                {"backspace", 0x7F},
                {"tab", '\t'},
                {"esc", 0x1B},
                {"space", ' '},
                {"up", NSUpArrowFunctionKey},
                {"down", NSDownArrowFunctionKey},
                {"left", NSLeftArrowFunctionKey},
                {"right", NSRightArrowFunctionKey},
                {"home", NSHomeFunctionKey},
                {"end", NSEndFunctionKey},
                {"pgup", NSPageUpFunctionKey},
                {"pgdn", NSPageDownFunctionKey},
                {"ins", NSInsertFunctionKey},
                {"del", NSDeleteFunctionKey}};
    for (const auto& k : keys)
        if (n == k.name)
            return {k.ch, 0};
    if (n == "shift")
        return {0, vxmShift};
    if (n == "ctrl")
        return {0, vxmControl};
    if (n == "alt")
        return {0, vxmOption};
    if (n.size() >= 2 && n[0] == 'f' && std::atoi(n.c_str() + 1) >= 1 && std::atoi(n.c_str() + 1) <= 12)
        return {unichar(NSF1FunctionKey + std::atoi(n.c_str() + 1) - 1), 0};
    return {unichar(static_cast<unsigned char>(name[0])), 0};
}

void postKey(unichar ch, bool down, const char* text = nullptr)
{
    NSString* chars = text ? [NSString stringWithUTF8String:text] : [NSString stringWithCharacters:&ch length:1];
    NSString* bare = [chars lowercaseString];
    const unichar c0 = [chars length] ? [chars characterAtIndex:0] : ch;
    post([NSEvent keyEventWithType:down ? vxmKeyDown : vxmKeyUp
                          location:NSZeroPoint
                     modifierFlags:st.flags
                         timestamp:0
                      windowNumber:[st.win windowNumber]
                           context:nil
                        characters:chars
       charactersIgnoringModifiers:bare
                         isARepeat:NO
                           keyCode:(unsigned short)(1 + c0 % 250)]);
}

void postModifier(NSUInteger flag, bool down)
{
    st.flags = down ? (st.flags | flag) : (st.flags & ~flag);
    post([NSEvent keyEventWithType:vxmFlagsChanged
                          location:NSZeroPoint
                     modifierFlags:st.flags
                         timestamp:0
                      windowNumber:[st.win windowNumber]
                           context:nil
                        characters:@""
       charactersIgnoringModifiers:@""
                         isARepeat:NO
                           keyCode:0]);
}

void keyLine(const std::string& verb, const std::string& name)
{
    const SelfKey k = keyNamed(name);
    const bool down = verb != "up", up = verb != "down";
    if (k.flag) {
        if (down)
            postModifier(k.flag, true);
        if (up)
            postModifier(k.flag, false);
        return;
    }
    if (down)
        postKey(k.ch, true);
    if (up)
        postKey(k.ch, false);
}

int buttonNamed(const std::string& b)
{
    return b == "right" ? 2 : b == "middle" ? 4 : 1;
}

void postMouse(const VxdLayout& l, int bit, bool down)
{
    const NSPoint p = windowPoint(l, st.x, st.y);
    const NSEventType t = bit == 1 ? (down ? vxmLeftMouseDown : vxmLeftMouseUp)
                          : bit == 2 ? (down ? vxmRightMouseDown : vxmRightMouseUp)
                                     : (down ? vxmOtherMouseDown : vxmOtherMouseUp);
    post(vxm_mouseEvent(t, p, [st.win windowNumber], bit == 1 ? 0 : bit == 2 ? 1 : 2, 0));
    st.buttons = down ? (st.buttons | bit) : (st.buttons & ~bit);
}

void postMove(const VxdLayout& l)
{
    const NSEventType t = st.buttons & 1 ? vxmLeftMouseDragged
                          : st.buttons & 2 ? vxmRightMouseDragged
                          : st.buttons & 4 ? vxmOtherMouseDragged
                                           : vxmMouseMoved;
    post(vxm_mouseEvent(t, windowPoint(l, st.x, st.y), [st.win windowNumber], 0, 0));
}

// Posts the events of one script line.
void postLine(const SelfLine& line, const VxdLayout& l)
{
    std::istringstream in(line.rest);
    if (line.verb == "type") {
        for (std::size_t i = 0; i < line.rest.size();) {
            std::size_t n = 1; // one UTF-8 character
            while (i + n < line.rest.size() && (static_cast<unsigned char>(line.rest[i + n]) & 0xC0) == 0x80)
                ++n;
            const std::string one = line.rest.substr(i, n);
            postKey(0, true, one.c_str());
            postKey(0, false, one.c_str());
            i += n;
        }
    } else if (line.verb == "key" || line.verb == "down" || line.verb == "up") {
        keyLine(line.verb, line.rest);
    } else if (line.verb == "move") {
        in >> st.x >> st.y;
        postMove(l);
    } else if (line.verb == "press" || line.verb == "release") {
        std::string b;
        in >> b;
        if (in >> st.x >> st.y)
            postMove(l);
        postMouse(l, buttonNamed(b), line.verb == "press");
    } else if (line.verb == "click") {
        std::string b = "left";
        in >> st.x >> st.y >> b;
        postMove(l);
        postMouse(l, buttonNamed(b), true);
        postMouse(l, buttonNamed(b), false);
    } else if (line.verb == "wheel") {
        int n = 0;
        in >> n;
        post(vxm_mouseEvent(vxmScrollWheel, windowPoint(l, st.x, st.y), [st.win windowNumber], 0, n));
    } else if (line.verb == "leave") {
        post([NSEvent enterExitEventWithType:vxmMouseExited
                                    location:NSMakePoint(-10, -10)
                               modifierFlags:0
                                   timestamp:0
                                windowNumber:[st.win windowNumber]
                                     context:nil
                                 eventNumber:0
                              trackingNumber:0
                                    userData:nullptr]);
    }
}

bool writeOut()
{
    std::vector<unsigned char> head;
    for (const char* p = "VXR1"; *p; ++p)
        head.push_back(static_cast<unsigned char>(*p));
    std::swap(st.raw, head);
    le32(std::uint32_t(vx_work.xsiz));
    le32(std::uint32_t(vx_work.ysiz));
    le32(std::uint32_t(st.frames));
    le32(std::uint32_t(st.frameMs));
    std::swap(st.raw, head);
    std::ofstream f(st.out, std::ios::binary);
    f.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
    f.write(reinterpret_cast<const char*>(st.raw.data()), std::streamsize(st.raw.size()));
    return bool(f);
}

} // namespace

bool vxm_selfTestStart(NSWindow* win, NSView* view)
{
    const char* script = std::getenv("VEXA_SELFTEST");
    const char* out = std::getenv("VEXA_SELFTEST_RAW");
    if (!script || !*script)
        return true;
    std::ifstream f(script);
    if (!f || !out || !*out) {
        std::fprintf(stderr, "vexa: self-test: cannot read %s, or VEXA_SELFTEST_RAW is not set\n", script);
        return false;
    }
    for (std::string line; std::getline(f, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream in(line);
        SelfLine l;
        if (!(in >> l.ms >> l.verb))
            continue;
        std::getline(in >> std::ws, l.rest);
        if (l.verb == "type") // the text is the rest after one space, spaces kept
            l.rest = line.substr(line.find("type") + 5);
        st.lines.push_back(l);
    }
    st.on = true;
    st.out = out;
    st.win = win;
    st.view = view;
    st.x = st.y = -1;
    st.settleMs = settleMs;
    st.frameMs = 0;
    return true;
}

bool vxm_selfTestPump(long long nowMs, const VxdLayout& l)
{
    if (!st.on || nowMs < st.settleMs)
        return false;
    readBack(l);
    if (st.next >= st.lines.size()) {
        st.on = false;
        if (!writeOut())
            std::fprintf(stderr, "vexa: self-test: cannot write %s\n", st.out.c_str());
        return true; // done: the window closes
    }
    const int ms = st.lines[st.next].ms;
    while (st.next < st.lines.size() && st.lines[st.next].ms == ms)
        postLine(st.lines[st.next++], l);
    st.frameMs = ms;
    st.settleMs = nowMs + settleMs;
    return false;
}
