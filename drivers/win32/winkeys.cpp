// The Windows driver's keys (win32.h): what a key press names for keyDown
// and what WM_CHAR types, as the header's typing rule gives them.
//
// A key is named by its virtual key: a special key by its vexa code, any
// other by the character it types without Shift (a letter's lower case),
// the keypad with NumLock on by its digit or sign.
#include "win32.h"

#include "typing.h"
#include "vexa.h"

namespace {

// The vexa code of a virtual key that types no character, or 0.
int specialKey(WPARAM vk)
{
    switch (vk) {
    case VK_UP: return vx_keyUp;
    case VK_DOWN: return vx_keyDown;
    case VK_LEFT: return vx_keyLeft;
    case VK_RIGHT: return vx_keyRight;
    case VK_HOME: return vx_keyHome;
    case VK_END: return vx_keyEnd;
    case VK_PRIOR: return vx_keyPgUp;
    case VK_NEXT: return vx_keyPgDn;
    case VK_INSERT: return vx_keyIns;
    case VK_DELETE: return vx_keyDel;
    case VK_SHIFT: return vx_keyShift; // the messages name either side so
    case VK_CONTROL: return vx_keyCtrl;
    case VK_MENU: return vx_keyAlt;
    default: break;
    }
    if (vk >= VK_F1 && vk <= VK_F12)
        return vx_keyF1 + int(vk - VK_F1);
    return 0;
}

} // namespace

// The key as keyDown names it: its special code, or the character it types
// without Shift (a letter's lower case), or 0 for keys vexa does not name.
int winHeldKey(WPARAM vk)
{
    if (int s = specialKey(vk))
        return s;
    switch (vk) {
    case VK_RETURN: return 13;
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_ESCAPE: return 27;
    case VK_SPACE: return 32;
    // The keypad with NumLock on: its digits and signs, which have no
    // character of their own for MapVirtualKey.
    case VK_MULTIPLY: return '*';
    case VK_ADD: return '+';
    case VK_SUBTRACT: return '-';
    case VK_DECIMAL: return '.';
    case VK_DIVIDE: return '/';
    default: break;
    }
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        return '0' + int(vk - VK_NUMPAD0);
    // The unshifted character, letters in upper case; dead keys carry the top bit.
    const UINT c = MapVirtualKeyW(UINT(vk), MAPVK_VK_TO_CHAR) & 0x7FFFFFFFu;
    if (c >= 'A' && c <= 'Z')
        return int(c) + 'a' - 'A';
    return c > 32 && c < 127 ? int(c) : 0;
}

// Whether the other side still holds a modifier whose key went up: it is up
// for keyDown only when both are.
bool winOtherSideHeld(WPARAM vk)
{
    switch (vk) {
    case VK_SHIFT: return GetKeyState(VK_LSHIFT) < 0 || GetKeyState(VK_RSHIFT) < 0;
    case VK_CONTROL: return GetKeyState(VK_LCONTROL) < 0 || GetKeyState(VK_RCONTROL) < 0;
    case VK_MENU: return GetKeyState(VK_LMENU) < 0 || GetKeyState(VK_RMENU) < 0;
    default: return false;
    }
}

// A UTF-16 unit of WM_CHAR, under the one rule for Ctrl and Alt: Ctrl with a
// letter types its control character, whatever the layout makes of it; Ctrl
// with any other key types nothing. Alt with a key brings WM_SYSCHAR, which
// types nothing; Ctrl and Alt together are how AltGr comes, and type the
// layout's characters.
void winTyped(unsigned u)
{
    if (u >= 0xD800 && u < 0xDC00) { // the first half of a pair
        vxd_win.high = wchar_t(u);
        return;
    }
    unsigned ucs = u;
    if (u >= 0xDC00 && u < 0xE000) {
        if (!vxd_win.high)
            return;
        ucs = 0x10000 + ((unsigned(vxd_win.high) - 0xD800) << 10) + (u - 0xDC00);
    }
    vxd_win.high = 0;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
    const int letter = vxd_win.lastKey >= 'A' && vxd_win.lastKey <= 'Z' ? int(vxd_win.lastKey - 'A') + 'a' : 0;
    if (const int c = vxd_typed(int(ucs), letter, VxdMods{ctrl, alt, ctrl && alt}))
        vx_keyChar(c); // the font's code, or dropped when it has none
}
