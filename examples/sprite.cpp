// A sprite moved with GET and PUT in XOR over a background: the ship is a
// PNG made in an editor (ship.png, beside the program), loaded once.
//
// XOR drawing is its own undo: putBlock in XOR mode draws the ship, the same
// putBlock again takes it away and leaves the background as it was, so
// nothing needs saving. For that the ship's transparent pixels must be 0
// (XOR with 0 changes nothing): it is drawn once on black with putBlockKey,
// which skips them, and read back with getBlock.
#include "vexa.h"

#include <cstdlib>

void vxMain()
{
    int w, h;
    int* png = loadImage("ship.png", &w, &h);
    if (!png)
        return; // loadImage said why on standard error
    openWin(320, 200);

    // GET: the ship on black, read back as a block whose clear pixels are 0.
    static int ship[64 * 64];
    putBlockKey(w, h, 0, 0, png, vx_transparent);
    getBlock(w, h, 0, 0, ship);
    std::free(png);

    // The background: a night sky of stars, the planet and its name.
    setCol(0);
    fillRect(320, 200, 0, 0);
    for (int i = 0; i < 120; ++i) // stars at places of a fixed pattern: the same sky every run
        setPix(i * 97 % 320, i * 53 % 200, rgb(200, 200, 255));
    setCol(rgb(40, 90, 160));
    fillCircle(250, 150, 70);
    setCol(rgb(20, 50, 110));
    fillEllipse(230, 130, 30, 12);
    setCol(rgb(255, 255, 255));
    drawText(8, 8, "GET and PUT in XOR");

    setMode(vx_xor);
    int x = -w, y = 60;
    for (int t = 0;; ++t) {
        putBlock(w, h, x, y, ship); // PUT: the ship appears
        wait(20);
        putBlock(w, h, x, y, ship); // PUT again: gone, the sky restored
        x = x > 320 ? -w : x + 2;
        y = 50 + (t / 2 % 80 < 40 ? t / 2 % 40 : 40 - t / 2 % 40); // up and down, over the planet too
    }
}
