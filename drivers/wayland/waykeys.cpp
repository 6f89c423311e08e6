// The Wayland driver's keys (wayland.h): the keyboard's listener, what a key
// press names for keyDown and what it types, the repeats the driver makes,
// and F11 (fullscreen) and F12 (recording).
//
// Key codes go through the keymap the compositor sends; the character a
// press types comes from the keymap's state under the typing rule
// (typing.h); the key held is named by the key's first level, or by the
// keypad's symbol as typed. The compositor sends no repeats: they are made
// in the pump, at the rate and after the delay of repeat_info, as presses
// without releases. Losing the keyboard releases every key.
#include "wayland.h"

#include "../common/typing.h"
#include "../x11/x11record.h"
#include "vexa.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// Keys.

int specialKey(xkb_keysym_t k)
{
    switch (k) {
    case XKB_KEY_Return: case XKB_KEY_KP_Enter: return 13;
    case XKB_KEY_BackSpace: return 8;
    case XKB_KEY_Tab: case XKB_KEY_ISO_Left_Tab: return 9;
    case XKB_KEY_Escape: return 27;
    case XKB_KEY_Up: case XKB_KEY_KP_Up: return vx_keyUp;
    case XKB_KEY_Down: case XKB_KEY_KP_Down: return vx_keyDown;
    case XKB_KEY_Left: case XKB_KEY_KP_Left: return vx_keyLeft;
    case XKB_KEY_Right: case XKB_KEY_KP_Right: return vx_keyRight;
    case XKB_KEY_Home: case XKB_KEY_KP_Home: return vx_keyHome;
    case XKB_KEY_End: case XKB_KEY_KP_End: return vx_keyEnd;
    case XKB_KEY_Prior: case XKB_KEY_KP_Prior: return vx_keyPgUp;
    case XKB_KEY_Next: case XKB_KEY_KP_Next: return vx_keyPgDn;
    case XKB_KEY_Insert: case XKB_KEY_KP_Insert: return vx_keyIns;
    case XKB_KEY_Delete: case XKB_KEY_KP_Delete: return vx_keyDel;
    case XKB_KEY_Shift_L: case XKB_KEY_Shift_R: return vx_keyShift;
    case XKB_KEY_Control_L: case XKB_KEY_Control_R: return vx_keyCtrl;
    case XKB_KEY_Alt_L: case XKB_KEY_Alt_R: case XKB_KEY_Meta_L: case XKB_KEY_Meta_R: return vx_keyAlt;
    default: break;
    }
    if (k >= XKB_KEY_F1 && k <= XKB_KEY_F12)
        return vx_keyF1 + int(k - XKB_KEY_F1);
    return 0;
}

int asciiOf(xkb_keysym_t k)
{
    if (k >= 0x20 && k <= 0x7E)
        return int(k);
    if (k >= XKB_KEY_KP_0 && k <= XKB_KEY_KP_9)
        return int('0' + (k - XKB_KEY_KP_0));
    switch (k) {
    case XKB_KEY_KP_Space: return ' ';
    case XKB_KEY_KP_Multiply: return '*';
    case XKB_KEY_KP_Add: return '+';
    case XKB_KEY_KP_Subtract: return '-';
    case XKB_KEY_KP_Decimal: return '.';
    case XKB_KEY_KP_Divide: return '/';
    case XKB_KEY_KP_Equal: return '=';
    default: return 0;
    }
}

bool isKeypad(xkb_keysym_t k)
{
    return k >= XKB_KEY_KP_Space && k <= XKB_KEY_KP_Equal;
}

// The key's symbol without modifiers: its first level in the layout in use.
xkb_keysym_t baseSym(std::uint32_t code)
{
    const xkb_layout_index_t layout = xkb_state_key_get_layout(vxd_wayland.state, code);
    const xkb_keysym_t* syms = nullptr;
    if (layout != XKB_LAYOUT_INVALID && xkb_keymap_key_get_syms_by_level(vxd_wayland.keymap, code, layout, 0, &syms) > 0)
        return syms[0];
    return XKB_KEY_NoSymbol;
}

// The name keyDown knows the key by: a keypad key as typed (a digit with
// NumLock), any other by its first level.
int heldKey(std::uint32_t code)
{
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(vxd_wayland.state, code);
    const xkb_keysym_t k = isKeypad(sym) ? sym : baseSym(code);
    if (int s = specialKey(k))
        return s;
    return asciiOf(k);
}

bool modActive(const char* name)
{
    return xkb_state_mod_name_is_active(vxd_wayland.state, name, XKB_STATE_MODS_EFFECTIVE) > 0;
}

// The character the key gives with the modifiers as they are: Enter,
// Backspace, Tab and Esc their control codes, the other keys above 255
// nothing, any other key the layout's character (AltGr's level included).
int layoutChar(std::uint32_t code)
{
    const int s = specialKey(xkb_state_key_get_one_sym(vxd_wayland.state, code));
    if (s != 0)
        return s < 256 ? s : 0;
    const std::uint32_t u = xkb_state_key_get_utf32(vxd_wayland.state, code);
    return u >= 0x20 && u != 0x7F && u <= 0x10FFFF ? int(u) : 0;
}

// A press, or a repeat of one: the key held and what it types, under the
// one rule for Ctrl and Alt (typing.h). AltGr is the layout's third level,
// never Ctrl or Alt under xkb: it only changes the character.
void keyTyped(std::uint32_t code)
{
    if (int key = heldKey(code))
        vx_keyPress(key); // queues the codes above 255 itself
    const xkb_keysym_t base = baseSym(code);
    const int letter = base >= XKB_KEY_a && base <= XKB_KEY_z ? int(base - XKB_KEY_a) + 'a' : 0;
    const VxdMods m{modActive(XKB_MOD_NAME_CTRL), modActive(XKB_MOD_NAME_ALT), false};
    if (int c = vxd_typed(layoutChar(code), letter, m))
        vx_keyChar(c);
}

void stopRepeat()
{
    vxd_wayland.repeatCode = 0;
}

void kbdKeymap(void*, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size)
{
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        close(fd);
        return;
    }
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED)
        return;
    xkb_keymap* km = xkb_keymap_new_from_buffer(vxd_wayland.xkb, static_cast<const char*>(map),
                                                std::strlen(static_cast<const char*>(map)), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(map, size);
    if (!km)
        return;
    xkb_state* st = xkb_state_new(km);
    if (!st) {
        xkb_keymap_unref(km);
        return;
    }
    if (vxd_wayland.state)
        xkb_state_unref(vxd_wayland.state);
    if (vxd_wayland.keymap)
        xkb_keymap_unref(vxd_wayland.keymap);
    vxd_wayland.keymap = km;
    vxd_wayland.state = st;
    stopRepeat();
}

void kbdEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}

} // namespace

void wayKbdLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*)
{
    stopRepeat();
    vxd_wayland.f11Held = vxd_wayland.f12Held = false;
    vx_keysUp(); // the keys go to another window now
}

namespace {

void toggleFullscreen()
{
    if (vxd_wayland.fullscreen)
        libdecor_frame_unset_fullscreen(vxd_wayland.frame);
    else
        libdecor_frame_set_fullscreen(vxd_wayland.frame, nullptr);
}

void toggleRecording()
{
    if (vxd_recording()) {
        vxd_recordStop(wayNow());
        return;
    }
    char path[64];
    const auto taken = [](const char* name) { return access(name, F_OK) == 0; };
    if (!vxd_recordName(path, sizeof path, vxd_wayland.title, taken)) {
        std::fprintf(stderr, "%s: no free name to record to\n", vxd_wayland.title);
        return;
    }
    if (vxd_recordStart(vxd_wayland.title, path, vx_work.xsiz, vx_work.ysiz, wayNow()))
        wayMarkAll(); // the first frame: the image as it is now
}

void kbdKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t st)
{
    if (!vxd_wayland.state)
        return;
    const std::uint32_t code = key + 8; // evdev to xkb
    const xkb_keysym_t base = baseSym(code);
    if (st == WL_KEYBOARD_KEY_STATE_RELEASED) {
        if (code == vxd_wayland.repeatCode)
            stopRepeat();
        if (base == XKB_KEY_F11)
            vxd_wayland.f11Held = false;
        if (base == XKB_KEY_F12)
            vxd_wayland.f12Held = false;
        if (int k = heldKey(code))
            vx_keyRelease(k);
        return;
    }
    if (base == XKB_KEY_F11 && !vxd_wayland.f11Held) {
        vxd_wayland.f11Held = true;
        toggleFullscreen(); // and the program sees F11 as always
    }
    if (base == XKB_KEY_F12 && !vxd_wayland.f12Held) {
        vxd_wayland.f12Held = true;
        toggleRecording(); // likewise F12
    }
    keyTyped(code);
    if (vxd_wayland.repeatRate > 0 && xkb_keymap_key_repeats(vxd_wayland.keymap, code)) {
        vxd_wayland.repeatCode = code;
        vxd_wayland.repeatNext = waySinceStart() + (long long)vxd_wayland.repeatDelay * 1'000'000;
    } else {
        stopRepeat();
    }
}

void kbdModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t dep, std::uint32_t lat, std::uint32_t lock,
                  std::uint32_t group)
{
    if (vxd_wayland.state)
        xkb_state_update_mask(vxd_wayland.state, dep, lat, lock, 0, 0, group);
}

void kbdRepeat(void*, wl_keyboard*, std::int32_t rate, std::int32_t delay)
{
    vxd_wayland.repeatRate = std::max(0, std::min(rate, 1000));
    vxd_wayland.repeatDelay = std::max(0, delay);
    if (vxd_wayland.repeatRate == 0)
        stopRepeat();
}

} // namespace

const wl_keyboard_listener wayKeyboardListener = {kbdKeymap, kbdEnter, wayKbdLeave, kbdKey, kbdModifiers, kbdRepeat};

// The repeats that fell due, each a press again; a program that did not
// wait for a long time gets one, not a burst.
void wayRepeatKeys()
{
    if (!vxd_wayland.repeatCode || !vxd_wayland.state)
        return;
    const long long now = waySinceStart(), period = 1'000'000'000 / vxd_wayland.repeatRate;
    if (now < vxd_wayland.repeatNext)
        return;
    keyTyped(vxd_wayland.repeatCode);
    vxd_wayland.repeatNext = std::max(vxd_wayland.repeatNext + period, now - period + 1);
}
