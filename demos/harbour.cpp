// harbour: a drawing built from the shape verbs, with gulls flying over it.
//
// The hills are outlines filled by paint, the sun and the boats are circles
// and ellipses, the labels are drawText over the picture. Each gull is a
// sprite from gull.png: before it is drawn, getBlock saves what lies under
// it and putBlockKey draws it with its clear pixels skipped; after the frame
// is shown, putBlock puts the saved pixels back. The harbour's clock counts
// the seconds in its corner.
#include "vexa.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int W = 480, H = 300, sea = 200;

void scene()
{
    setCol(rgb(140, 190, 235));
    fillRect(W, sea, 0, 0);
    setCol(rgb(255, 230, 120));
    fillCircle(380, 70, 34);
    setCol(rgb(255, 245, 190));
    drawCircle(380, 70, 40);
    drawCircle(380, 70, 46);

    // Two hills: their outlines in one colour, then painted inside; where
    // they overlap the nearer one's outline is the wall between them.
    setCol(rgb(40, 110, 50));
    drawEllipse(120, sea, 150, 70);
    drawEllipse(300, sea, 110, 45);
    setCol(rgb(30, 60, 120));
    fillRect(W, H - sea, 0, sea); // the sea cuts the hills at the horizon
    setCol(rgb(80, 160, 70));
    paint(60, sea - 20);
    setCol(rgb(110, 180, 80));
    paint(330, sea - 10);
    setCol(rgb(60, 140, 60));
    paint(240, sea - 10); // where the two overlap

    // Boats: a hull of half an ellipse, a mast and a sail.
    for (int b = 0; b < 3; ++b) {
        const int x = 90 + b * 140, y = sea + 30 + b * 18;
        setCol(rgb(120, 60, 30));
        fillEllipse(x, y, 26, 8);
        setCol(rgb(30, 60, 120));
        fillRect(60, 9, x - 30, y - 9); // only the lower half stays
        setCol(rgb(240, 240, 230));
        drawLine(x, y - 1, x, y - 40);
        fillEllipse(x + 8, y - 20, 7, 17);
    }
    setCol(rgb(255, 255, 255));
    drawText(8, H - 20, "harbour");
}

struct Gull {
    int x, y, dx, phase;
    int drawnY;        // where it is drawn this frame
    int under[16 * 8]; // what it covers there, saved by getBlock
};

} // namespace

void vxMain()
{
    // The picture, copied to static storage: the program ends by a jump when
    // its window closes, and memory it holds then would never be freed.
    int gw, gh;
    int* png = loadImage("gull.png", &gw, &gh);
    if (!png || gw > 16 || gh > 8) {
        std::free(png);
        return; // loadImage said why on standard error, or the picture is too big
    }
    static int gull[16 * 8];
    std::memcpy(gull, png, sizeof(int) * std::size_t(gw * gh));
    std::free(png);
    openWin(W, H);
    scene();
    static Gull gulls[5];
    for (int i = 0; i < 5; ++i)
        gulls[i] = {i * 173 % W, 20 + 26 * i, 1 + i % 3, i * 11, 0, {}};
    for (int frame = 0;; ++frame) {
        for (Gull& g : gulls) { // save what is under each gull, then draw it
            const int bob = (frame + g.phase) / 4 % 8;
            g.x = g.x > W ? -gw : g.x + g.dx;
            g.drawnY = g.y + (bob < 4 ? bob : 8 - bob);
            getBlock(gw, gh, g.x, g.drawnY, g.under);
            putBlockKey(gw, gh, g.x, g.drawnY, gull, vx_transparent);
        }
        setCol(rgb(30, 60, 120));
        fillRect(48, 16, W - 52, H - 20);
        setCol(rgb(255, 255, 255));
        drawText(W - 48, H - 20, "%02d:%02d", frame / 3000, frame / 50 % 60);
        wait(20);
        for (int i = 4; i >= 0; --i) // the background back, the last gull drawn first
            putBlock(gw, gh, gulls[i].x, gulls[i].drawnY, gulls[i].under);
    }
}
