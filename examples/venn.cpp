// A painted drawing: three circles drawn as outlines, each region between
// them painted in a colour of its own, and labels at pixel positions.
//
// paint floods the region of pixels of one colour around a point, up to
// any pixel of another colour: the outlines are the walls. drawText puts a
// label at any pixel and draws only its ink, so it sits on the paint.
#include "vexa.h"

void vxMain()
{
    openWin(320, 240);
    setCol(rgb(250, 250, 245));
    fillRect(320, 240, 0, 0);

    // The walls: three circle outlines, which overlap in seven regions.
    setCol(rgb(30, 30, 30));
    drawCircle(125, 100, 70);
    drawCircle(195, 100, 70);
    drawCircle(160, 160, 70);

    // One point in each region, and its colour.
    const struct {
        int x, y, colour;
    } regions[] = {
        {90, 80, rgb(255, 170, 170)},  {230, 80, rgb(170, 200, 255)}, {160, 205, rgb(170, 235, 170)},
        {160, 70, rgb(220, 170, 240)}, {120, 150, rgb(250, 220, 140)}, {200, 150, rgb(150, 230, 230)},
        {160, 125, rgb(255, 255, 255)},
    };
    for (const auto& r : regions) {
        setCol(r.colour);
        paint(r.x, r.y);
    }

    setCol(rgb(30, 30, 30));
    drawText(62, 62, "red");
    drawText(222, 62, "blue");
    drawText(140, 208, "green");
    drawText(148, 120, "all");
    drawText(4, 4, "paint, circles and labels");
    wait(-1);
}
