// The X11 driver's keys (x11.h): what a key press names for keyDown and
// what it types, as the header's typing rule gives them.
//
// A key is named by its keysym in the keyboard group in use at its first
// level (a letter's lower case), except a keypad key, named by what it does
// now (with NumLock on, keypad 7 is the digit 7, not Home). Characters come
// through the X input method as UTF-8 when there is one, else from Xlib's
// own lookup.
#include "x11.h"

#include "../common/typing.h"
#include "../common/utf8.h"
#include "vexa.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

// The vexa code of a key that types no character (or types a control code),
// or 0.
int specialKey(KeySym k)
{
    switch (k) {
    case XK_Return: case XK_KP_Enter: return 13;
    case XK_BackSpace: return 8;
    case XK_Tab: case XK_ISO_Left_Tab: return 9;
    case XK_Escape: return 27;
    case XK_Up: case XK_KP_Up: return vx_keyUp;
    case XK_Down: case XK_KP_Down: return vx_keyDown;
    case XK_Left: case XK_KP_Left: return vx_keyLeft;
    case XK_Right: case XK_KP_Right: return vx_keyRight;
    case XK_Home: case XK_KP_Home: return vx_keyHome;
    case XK_End: case XK_KP_End: return vx_keyEnd;
    case XK_Prior: case XK_KP_Prior: return vx_keyPgUp;
    case XK_Next: case XK_KP_Next: return vx_keyPgDn;
    case XK_Insert: case XK_KP_Insert: return vx_keyIns;
    case XK_Delete: case XK_KP_Delete: return vx_keyDel;
    case XK_Shift_L: case XK_Shift_R: return vx_keyShift;
    case XK_Control_L: case XK_Control_R: return vx_keyCtrl;
    case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: return vx_keyAlt;
    default: break;
    }
    if (k >= XK_F1 && k <= XK_F12)
        return vx_keyF1 + int(k - XK_F1);
    return 0;
}

// The ASCII character a keysym stands for, or 0: the printable Latin-1
// keysyms are their characters, and the keypad's digits and signs theirs.
int asciiOf(KeySym k)
{
    if (k >= 0x20 && k <= 0x7E)
        return int(k);
    if (k >= XK_KP_0 && k <= XK_KP_9)
        return int('0' + (k - XK_KP_0));
    switch (k) {
    case XK_KP_Space: return ' ';
    case XK_KP_Multiply: return '*';
    case XK_KP_Add: return '+';
    case XK_KP_Subtract: return '-';
    case XK_KP_Decimal: return '.';
    case XK_KP_Divide: return '/';
    case XK_KP_Equal: return '=';
    default: return 0;
    }
}

// The keysym of the key in the keyboard group in use (the layout the user
// types with), at its first level: the key without Shift.
KeySym baseKeysym(const XKeyEvent& e)
{
    KeySym k = XkbKeycodeToKeysym(x11.dpy, KeyCode(e.keycode), XkbGroupForCoreState(e.state), 0);
    if (k == NoSymbol)
        k = XkbKeycodeToKeysym(x11.dpy, KeyCode(e.keycode), 0, 0);
    return k;
}

// The keysym of the key with the modifiers as they are (Shift, NumLock ...).
KeySym stateKeysym(XKeyEvent& e)
{
    char buf[8];
    KeySym sym = NoSymbol;
    XLookupString(&e, buf, sizeof buf, &sym, nullptr);
    return sym;
}

// The key as keyDown names it: its special code, or the character it types
// without Shift (a letter's lower case), or 0 for keys vexa does not name. A
// keypad key is named by what it does now: with NumLock on, keypad 7 is the
// digit 7, not Home. sym is the key's keysym with the modifiers applied.
int heldKey(const XKeyEvent& e, KeySym sym)
{
    const KeySym k = IsKeypadKey(sym) ? sym : baseKeysym(e);
    if (int s = specialKey(k))
        return s;
    return asciiOf(k);
}

// Writes character u as UTF-8 (at most 4 bytes); the number of bytes.
int encodeUtf8(int u, char* out)
{
    if (u < 0x80) {
        out[0] = char(u);
        return 1;
    }
    if (u < 0x800) {
        out[0] = char(0xC0 | u >> 6);
        out[1] = char(0x80 | (u & 0x3F));
        return 2;
    }
    if (u < 0x10000) {
        out[0] = char(0xE0 | u >> 12);
        out[1] = char(0x80 | (u >> 6 & 0x3F));
        out[2] = char(0x80 | (u & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | u >> 18);
    out[1] = char(0x80 | (u >> 12 & 0x3F));
    out[2] = char(0x80 | (u >> 6 & 0x3F));
    out[3] = char(0x80 | (u & 0x3F));
    return 4;
}

// The characters a key press types, as UTF-8 in buf (their number of bytes),
// and the press's keysym with the modifiers applied. Through the input
// context when there is one: the input method composes and converts every
// keysym the server knows, old-style ones included; without one, Xlib's own
// lookup gives Latin-1, which is UTF-8 below 0x80 and converted above.
int typedText(XKeyEvent& e, char* buf, int size, KeySym& sym)
{
    sym = NoSymbol;
    if (x11.ic) {
        Status st = 0;
        const int n = Xutf8LookupString(x11.ic, &e, buf, size, &sym, &st);
        if (st == XBufferOverflow)
            return 0; // a composed text longer than any key types
        if (st != XLookupChars && st != XLookupBoth)
            return 0;
        return n;
    }
    char latin[16];
    const int n = XLookupString(&e, latin, sizeof latin, &sym, nullptr);
    if (n == 0 && sym >= 0x01000020 && sym <= 0x0110FFFF) // a Unicode keysym carries its character
        return encodeUtf8(int(sym - 0x01000000), buf);
    int out = 0;
    for (int i = 0; i < n && out + 2 <= size; ++i)
        out += encodeUtf8(static_cast<unsigned char>(latin[i]), buf + out);
    return out;
}

} // namespace

// A key pressed: reported held, and what it types given to the library.
// With Ctrl or Alt what it types is the one typing rule's (typing.h); the
// Alt of X11 keyboards is Mod1, and AltGr is a level of the layout of its
// own, which types through the lookup as Shift does.
void x11KeyPress(XKeyEvent& e)
{
    char buf[64];
    KeySym sym = NoSymbol;
    const int n = typedText(e, buf, sizeof buf, sym);
    if (sym == NoSymbol)
        sym = stateKeysym(e);
    const int key = heldKey(e, sym);
    if (key)
        vx_keyPress(key); // queues the codes above 255 itself
    const VxdMods mods{(e.state & ControlMask) != 0, (e.state & Mod1Mask) != 0, false};
    if (mods.ctrl || mods.alt) {
        const KeySym base = baseKeysym(e);
        const int letter = base >= XK_a && base <= XK_z ? int('a' + (base - XK_a)) : 0;
        if (const int c = vxd_typed(0, letter, mods))
            vx_keyChar(c);
        return;
    }
    const int s = specialKey(sym);
    if (s > 0 && s < 256) {
        vx_keyChar(s);
        return;
    }
    if (s != 0)
        return; // a key above 255 types nothing
    for (std::size_t i = 0; i < std::size_t(n);) {
        const int u = vxd_utf8(buf, std::size_t(n), i);
        if (u >= 0x20 && u != 0x7F)
            vx_keyChar(u);
    }
}

void x11KeyRelease(XKeyEvent& e)
{
    if (int key = heldKey(e, stateKeysym(e)))
        vx_keyRelease(key);
}

// Whether a release is the first half of an auto-repeat: the server then
// sends the next press of the same key at the same time. Only needed when
// the server cannot be asked to leave such releases out.
bool x11IsRepeat(const XKeyEvent& e)
{
    if (XEventsQueued(x11.dpy, QueuedAfterReading) == 0)
        return false;
    XEvent next;
    XPeekEvent(x11.dpy, &next);
    return next.type == KeyPress && next.xkey.keycode == e.keycode && next.xkey.time == e.time;
}
