// Reports what the program reads of the keys and the mouse, one line for
// each change seen at a frame (every wait(10)), so that a test can check the
// reads themselves rather than a picture of them:
//   "p X Y B"     mouseX, mouseY and mouseB, when any of them changed
//   "d BX BY"     mouseBX(1) and mouseBY(1), when they changed
//   "w N"         mouseW, when not 0
//   "m S C A"     keyDown of Shift, Ctrl and Alt, when any changed
//   "h CHARS"     the keypad's characters (digits and * + - . /) keyDown
//                 reports held, when they changed ("h" alone: none)
//   "k CODE"      each code inkey gives
// The window is 160x100, mid grey, so that its border can be told apart.
#include "probe.h"
#include "vexa.h"

#include <cstring>

void vxMain()
{
    openWin(160, 100);
    setCol(0x808080);
    fillRect(160, 100, 0, 0);
    int x = -2, y = -2, b = -1, bx = -2, by = -2, mods = 0;
    static const char pad[] = "0123456789*+-./";
    static char held[sizeof pad] = "";
    for (;;) {
        wait(10);
        const int nx = mouseX(), ny = mouseY(), nb = mouseB();
        if (nx != x || ny != y || nb != b)
            probeLine("p %d %d %d", x = nx, y = ny, b = nb);
        const int nbx = mouseBX(1), nby = mouseBY(1);
        if (nbx != bx || nby != by)
            probeLine("d %d %d", bx = nbx, by = nby);
        if (int w = mouseW())
            probeLine("w %d", w);
        const int s = keyDown(vx_keyShift), c = keyDown(vx_keyCtrl), a = keyDown(vx_keyAlt);
        const int now = s | (c << 1) | (a << 2);
        if (now != mods) {
            mods = now;
            probeLine("m %d %d %d", s, c, a);
        }
        char now2[sizeof pad];
        int n = 0;
        for (const char* c = pad; *c; ++c)
            if (keyDown(*c))
                now2[n++] = *c;
        now2[n] = 0;
        if (std::strcmp(now2, held) != 0) {
            std::strcpy(held, now2);
            probeLine(n ? "h %s" : "h", held);
        }
        for (int k; (k = inkey()) != 0;)
            probeLine("k %d", k);
    }
}
