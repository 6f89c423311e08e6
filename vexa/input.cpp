// Keys and the mouse: the state behind inkey, keyDown, mouseX, mouseY,
// mouseB, mouseW, mouseBX and mouseBY, filled by the driver's pump through
// vx_keyChar, vx_keyPress, vx_keyRelease, vx_keysUp, vx_pointer and vx_wheel. Portable: the drivers turn their
// platform's events into these calls, and everything after that (the queue,
// the font's character set, held and latched state) is decided here once.
#include "vexa.h"

namespace {

// Keys are numbered 0 .. keyCount - 1: characters, then the codes above 255.
constexpr int keyCount = vx_keyAlt + 1;

// The input state: a second record beside vx_work, zero before vx_init.
struct VxInput {
    int queue[vx_keyQueue]; // typed codes, oldest at head
    int head, count;
    unsigned char held[keyCount];    // down now
    unsigned char pressed[keyCount]; // went down since keyDown last read it
    bool over;      // the pointer is over the window
    int x, y;       // its position, when over
    int buttons;    // held now
    int clicked;    // went down since mouseB last read them
    int wheel;      // steps turned since mouseW last read them
    int pressX[3], pressY[3]; // where each button last went down; -1 before
};
VxInput input;

// The font's codes 0x80-0xDF as Unicode: accented letters, signs, shades,
// box drawing and blocks, in the classic PC character set's order.
constexpr unsigned short upper[96] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
};

// The font code of a typed character, or -1 when the font has none. NUL
// (Ctrl+Space on some keyboards) would read as "no key", and DEL (0x7F) is
// no character: the Delete key is vx_keyDel.
int fontCode(int ucs)
{
    if (ucs > 0 && ucs < 0x7F)
        return ucs;
    for (int i = 0; i < 96; ++i)
        if (upper[i] == ucs)
            return 0x80 + i;
    return -1;
}

void push(int code)
{
    if (input.count == vx_keyQueue)
        return; // full: the oldest are kept
    input.queue[(input.head + input.count) % vx_keyQueue] = code;
    ++input.count;
}

// The key's index, upper-case letters read as their keys; -1 for no key.
int keyIndex(int key)
{
    if (key >= 'A' && key <= 'Z')
        key += 'a' - 'A';
    return key > 0 && key < keyCount ? key : -1;
}

} // namespace

// Called by vx_init: nothing typed, nothing held, no pointer.
void vx_inputInit()
{
    input = VxInput{};
    for (int i = 0; i < 3; ++i)
        input.pressX[i] = input.pressY[i] = -1;
}

// The slot of a single button bit (1, 2 or 4), or -1.
static int buttonSlot(int b)
{
    return b == 1 ? 0 : b == 2 ? 1 : b == 4 ? 2 : -1;
}

// ---------------------------------------------------------------------------
// What the program reads

int inkey()
{
    if (input.count == 0)
        return 0;
    int code = input.queue[input.head];
    input.head = (input.head + 1) % vx_keyQueue;
    --input.count;
    return code;
}

int keyDown(int code)
{
    int k = keyIndex(code);
    if (k < 0)
        return 0;
    int down = input.held[k] | input.pressed[k];
    input.pressed[k] = 0;
    return down;
}

int mouseX()
{
    return input.over ? input.x : -1;
}

int mouseY()
{
    return input.over ? input.y : -1;
}

int mouseB()
{
    int b = input.buttons | input.clicked;
    input.clicked = 0;
    return b;
}

int mouseW()
{
    int w = input.wheel;
    input.wheel = 0;
    return w;
}

int mouseBX(int b)
{
    int i = buttonSlot(b);
    return i < 0 ? -1 : input.pressX[i];
}

int mouseBY(int b)
{
    int i = buttonSlot(b);
    return i < 0 ? -1 : input.pressY[i];
}

// ---------------------------------------------------------------------------
// What the drivers report

void vx_keyChar(int ucs)
{
    int c = fontCode(ucs);
    if (c >= 0)
        push(c);
}

void vx_keyPress(int key)
{
    int k = keyIndex(key);
    if (k < 0)
        return;
    input.held[k] = input.pressed[k] = 1;
    if (k > 255 && k < vx_keyShift) // modifiers are never typed
        push(k);
}

void vx_keyRelease(int key)
{
    int k = keyIndex(key);
    if (k >= 0)
        input.held[k] = 0;
}

void vx_keysUp()
{
    for (unsigned char& h : input.held)
        h = 0;
}

void vx_pointer(int x, int y, int buttons)
{
    buttons &= 7;
    const int down = buttons & ~input.buttons;
    for (int i = 0; i < 3; ++i)
        if (down & (1 << i)) {
            input.pressX[i] = x;
            input.pressY[i] = y;
        }
    input.clicked |= down;
    input.buttons = buttons;
    input.over = !(x == -1 && y == -1);
    input.x = x;
    input.y = y;
}

void vx_wheel(int steps)
{
    // Saturates: a program that never reads the wheel never overflows it.
    const long long w = (long long)input.wheel + steps;
    input.wheel = w > 1000000 ? 1000000 : w < -1000000 ? -1000000 : int(w);
}
