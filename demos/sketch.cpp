// sketch: a small paint program, played with the mouse and the keyboard.
//
//   left button      draws in the chosen colour (drag for strokes)
//   right button     rubs out
//   palette click    picks a colour; Tab and PgUp/PgDn step through them
//   arrow keys       move the pen (the cross) while held, drawing as it goes
//   typing           writes at the pen; Enter starts the next line
//   Home             brings the pen back to the middle; Esc clears the page
//
// The pen is drawn in XOR mode before each wait and taken off after it, so
// the page itself never holds it.
#include "vexa.h"

namespace {

constexpr int W = 320, H = 240;
constexpr int top = 16, bottom = H - 16; // the page: rows top .. bottom - 1
constexpr int swatch = W / 16;           // palette cells, swatch x 16 pixels

int ink = 15;         // palette index of the chosen colour
int penX = W / 2, penY = (top + bottom) / 2;
int lastX = -1, lastY = -1; // where the held button was in the last frame
bool rubbing;               // the stroke under way rubs out
int held;                   // the buttons of the last frame, for the status line

int palette(int i)
{
    static constexpr int t[16] = {
        0x000000, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
        0x5F5F5F, 0x00007F, 0x007F00, 0x007F7F, 0x7F0000, 0x7F007F, 0x7F7F00, 0x7F7F7F,
    };
    return t[i & 15];
}

int clampY(int y)
{
    return y < top ? top : y >= bottom ? bottom - 1 : y;
}

void drawPalette()
{
    for (int i = 0; i < 16; ++i) {
        setCol(palette(i));
        fillRect(swatch, top, i * swatch, 0);
    }
    setCol(0xFFFFFF); // the chosen one framed in white, its inside in black
    drawRect(swatch, top, ink * swatch, 0);
    setCol(0);
    drawRect(swatch - 2, top - 2, ink * swatch + 1, 1);
}

void drawStatus()
{
    setCol(0x202020);
    fillRect(W, H - bottom, 0, bottom);
    color(7, -1);
    setBCol(0x202020);
    locate(0, bottom / 16);
    if (mouseX() >= 0)
        vx_printf("%3d,%3d ", mouseX(), mouseY());
    else
        vx_puts("        ");
    vx_puts(held & 2 ? "rub  " : held ? "draw " : "     ");
    vx_puts("drag, click, type, arrows");
    setBCol(0);
}

void clearPage()
{
    setCol(0);
    fillRect(W, bottom - top, 0, top);
}

// A stroke between two points of the page, width 1 (ink) or 3 (rubbing out).
void stroke(int x0, int y0, int x1, int y1, bool rub)
{
    y0 = clampY(y0), y1 = clampY(y1);
    setCol(rub ? 0 : palette(ink));
    if (!rub) {
        drawLine(x0, y0, x1, y1);
        return;
    }
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            drawLine(x0 + dx, clampY(y0 + dy), x1 + dx, clampY(y1 + dy));
}

void mouse()
{
    int b = mouseB(), x = mouseX(), y = mouseY();
    held = b;
    if (b == 0 || x < 0) {
        // Released since the last frame: the stroke ends where the pointer is.
        if (lastX >= 0 && x >= 0)
            stroke(lastX, lastY, x, y, rubbing);
        lastX = -1;
        return;
    }
    if (y < top && lastX < 0) { // a click on the palette
        if (x >= 0 && x < W)
            ink = x / swatch;
        return;
    }
    if (lastX < 0)
        lastX = x, lastY = y, rubbing = (b & 2) != 0;
    stroke(lastX, lastY, x, y, rubbing);
    lastX = x, lastY = y;
}

void type(int k)
{
    switch (k) {
    case 27:
        clearPage();
        break;
    case 9:
    case vx_keyPgDn:
        ink = (ink + 1) & 15;
        break;
    case vx_keyPgUp:
        ink = (ink + 15) & 15;
        break;
    case vx_keyHome:
        penX = W / 2, penY = (top + bottom) / 2;
        break;
    case 13:
        penX = 8, penY = clampY(penY + 16);
        break;
    default:
        if (k >= 32 && k < 256 && penY - 8 >= top && penY + 8 <= bottom) {
            // A character centred on the pen, then the pen moves on.
            color(-1, 0);
            setCol(palette(ink));
            int cx = (penX - 4) / 8, line = (penY - 8) / 16;
            if (cx >= 0 && cx < W / 8) {
                locate(cx, line);
                // Its cells are drawn whole: the pen's cross is off now.
                vx_putc(k);
            }
            penX += 8;
            if (penX > W - 4)
                penX = 8, penY = clampY(penY + 16);
        }
        break;
    }
}

// The arrows held move the pen a pixel a frame, drawing behind it.
void pen()
{
    int dx = keyDown(vx_keyRight) - keyDown(vx_keyLeft);
    int dy = keyDown(vx_keyDown) - keyDown(vx_keyUp);
    if (dx == 0 && dy == 0)
        return;
    int x = penX + dx, y = clampY(penY + dy);
    x = x < 0 ? 0 : x >= W ? W - 1 : x;
    setCol(palette(ink));
    drawLine(penX, penY, x, y);
    penX = x, penY = y;
}

// The pen's cross, in XOR so that drawing it twice takes it off again.
void cross()
{
    setMode(7);
    setCol(0xFFFFFF);
    fillRect(7, 1, penX - 3, penY);
    fillRect(1, 3, penX, penY - 3);
    fillRect(1, 3, penX, penY + 1);
    setMode(4);
}

} // namespace

void vxMain()
{
    openWin(W, H);
    for (;;) {
        drawPalette();
        drawStatus();
        cross();
        wait(20);
        cross();
        for (int k; (k = inkey()) != 0;)
            type(k);
        mouse();
        pen();
    }
}
