// The AppKit driver's keys (macdriver.h): what a key press names for
// keyDown and what it types, as the header's typing rule gives them, and
// the modifiers as keys of their own.
//
// Keys are read from characters, never from key codes (GNUstep's are the X
// server's): Ctrl with a letter types 1-26, from charactersIgnoringModifiers
// and the Control flag (GNUstep gives Ctrl+letter no characters at all);
// Alt and Command type nothing. The function keys come as AppKit's
// private-use characters 0xF700 on. F11 and F12 also toggle fullscreen and
// recording (macwindow.mm), and reach the program as always.
#include "macdriver.h"

#include "../common/typing.h"
#include "vexa.h"

#include <cstring>

namespace {

// The vexa code of an AppKit key character that types no character of the
// font (or types a control code), or 0.
int specialKey(unichar c)
{
    switch (c) {
    case '\r': case 0x03: return 13; // Return, the keypad's Enter
    case 0x7F: case 0x08: return 8;  // Backspace
    case '\t': case 0x19: return 9;  // Tab, Shift+Tab
    case 0x1B: return 27;
    case NSUpArrowFunctionKey: return vx_keyUp;
    case NSDownArrowFunctionKey: return vx_keyDown;
    case NSLeftArrowFunctionKey: return vx_keyLeft;
    case NSRightArrowFunctionKey: return vx_keyRight;
    case NSHomeFunctionKey: return vx_keyHome;
    case NSEndFunctionKey: return vx_keyEnd;
    case NSPageUpFunctionKey: return vx_keyPgUp;
    case NSPageDownFunctionKey: return vx_keyPgDn;
    case NSInsertFunctionKey: case NSHelpFunctionKey: return vx_keyIns; // a Mac keyboard's Help is where Insert is
    case NSDeleteFunctionKey: return vx_keyDel;
    default: break;
    }
    if (c >= NSF1FunctionKey && c <= NSF12FunctionKey)
        return vx_keyF1 + int(c - NSF1FunctionKey);
    return 0;
}

// The key as keyDown names it, from the character it types without the
// modifiers: its special code, a letter's lower case, another printable
// ASCII character; 0 for keys vexa does not name.
int keyName(NSEvent* e)
{
    NSString* s = [e charactersIgnoringModifiers];
    if ([s length] == 0)
        return 0;
    const unichar c = [s characterAtIndex:0];
    if (int k = specialKey(c))
        return k;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 'a';
    return c >= 0x20 && c < 0x7F ? int(c) : 0;
}

// The characters a press types, by the one rule of drivers/common/typing.h:
// Ctrl with a letter its control character (the letter from
// charactersIgnoringModifiers: GNUstep gives Ctrl+letter no characters);
// Alt (and Command) nothing; Return, Backspace, Tab and Escape their codes;
// the function keys nothing (vx_keyPress queues them); the rest as they come.
void typeKey(NSEvent* e)
{
    const NSUInteger flags = [e modifierFlags];
    NSString* bare = [e charactersIgnoringModifiers];
    const unichar b = [bare length] ? [bare characterAtIndex:0] : 0;
    const int letter = b >= 'a' && b <= 'z' ? b : b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : 0;
    const VxdMods m{(flags & vxmControl) != 0, (flags & (vxmOption | vxmCommand)) != 0, false};
    if (m.ctrl || m.alt) {
        if (int c = vxd_typed(b, letter, m))
            vx_keyChar(c);
        return;
    }
    if (int s = specialKey(b)) {
        if (s < 256)
            vx_keyChar(s);
        return;
    }
    NSString* chars = [e characters];
    const NSUInteger n = [chars length];
    for (NSUInteger i = 0; i < n; ++i) {
        int u = [chars characterAtIndex:i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < n) { // a pair of UTF-16 surrogates
            const int lo = [chars characterAtIndex:i + 1];
            if (lo >= 0xDC00 && lo < 0xE000) {
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        if (u >= 0x20 && u != 0x7F && !(u >= 0xF700 && u < 0xF900))
            vx_keyChar(u);
    }
}

// The modifiers as keys: a change of the flags presses or releases them.
void modifier(bool held, bool& was, int key)
{
    if (held && !was)
        vx_keyPress(key);
    else if (!held && was)
        vx_keyRelease(key);
    was = held;
}

} // namespace

void macKeyDown(NSEvent* e)
{
    const int name = keyName(e);
    const unsigned code = [e keyCode] & 0xFF;
    if (![e isARepeat]) {
        if (name == vx_keyF1 + 10 && !vxd_mac.f11Held) {
            vxd_mac.f11Held = true;
            macToggleFullscreen(); // and the program sees F11 as always
        }
        if (name == vx_keyF1 + 11 && !vxd_mac.f12Held) {
            vxd_mac.f12Held = true;
            macToggleRecording(); // likewise F12
        }
    }
    // A repeat is the key that went down, however the modifiers changed since.
    const int key = [e isARepeat] && vxd_mac.keyOf[code] ? vxd_mac.keyOf[code] : name;
    if (key) {
        vxd_mac.keyOf[code] = key;
        vx_keyPress(key); // queues the codes above 255 itself
    }
    typeKey(e);
}

void macKeyUp(NSEvent* e)
{
    const unsigned code = [e keyCode] & 0xFF;
    const int key = vxd_mac.keyOf[code] ? vxd_mac.keyOf[code] : keyName(e);
    vxd_mac.keyOf[code] = 0;
    if (key == vx_keyF1 + 10)
        vxd_mac.f11Held = false;
    if (key == vx_keyF1 + 11)
        vxd_mac.f12Held = false;
    if (key)
        vx_keyRelease(key);
}

void macFlags(NSEvent* e)
{
    const NSUInteger f = [e modifierFlags];
    modifier(f & vxmShift, vxd_mac.shift, vx_keyShift);
    modifier(f & vxmControl, vxd_mac.ctrl, vx_keyCtrl);
    modifier(f & vxm_altFlags(), vxd_mac.alt, vx_keyAlt);
}

void macKeysUp()
{
    vx_keysUp();
    std::memset(vxd_mac.keyOf, 0, sizeof vxd_mac.keyOf);
    vxd_mac.shift = vxd_mac.ctrl = vxd_mac.alt = false;
    vxd_mac.f11Held = vxd_mac.f12Held = false;
}
