// rosette: straight lines between every pair of fifteen points on a ring,
// coloured by how far apart the two points lie along the ring and plotted in
// OR mode, so that crossing lines mix their colours.
#include "vexa.h"

namespace {

struct Pt {
    int x, y;
};

// Fifteen points near a circle of radius 96 about (100, 100), 24 degrees
// apart, counter-clockwise from the rightmost; the sixteenth repeats the first.
const Pt t[16] = {
    {196, 100}, {187, 61},  {164, 29},  {129, 9},  {90, 5},    {53, 17},   {23, 44},   {7, 81},
    {7, 119},   {23, 156},  {53, 183},  {90, 195}, {129, 191}, {164, 171}, {187, 139}, {196, 100},
};

// Colour by ring distance d = 1 .. 7, at index 8 - d: white for neighbours,
// red for the points farthest apart.
const int c[8] = {0x000000, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

} // namespace

void vxMain()
{
    openWin(200, 200);
    setMode(6); // OR
    for (int i = 0; i < 15; ++i)
        for (int j = i + 1; j < 16; ++j) {
            int d = j - i;
            if (d > 7)
                d = 15 - d; // the shorter way round
            if (d == 0)
                continue; // the first point and its repeat
            setCol(c[8 - d]);
            // Always from the point with the smaller x, so that a chord drawn
            // twice plots the same pixels both times.
            if (t[j].x < t[i].x)
                drawLine(t[j].x, t[j].y, t[i].x, t[i].y);
            else
                drawLine(t[i].x, t[i].y, t[j].x, t[j].y);
        }
    wait(-1);
}
