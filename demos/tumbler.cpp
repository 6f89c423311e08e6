// tumbler: a solid cube with six coloured faces, turning about three axes at
// 1, 1.5 and 2 degrees per frame, 20 frames a second.
//
// Faces turned away are dropped by a back-face test, the rest are painted far
// to near, and each is filled span by span by a scan-line filler that walks
// its edges in 16.16 fixed point.
//
// All positions, angles and keys are single-precision floats, but every sum
// and product is worked out in double and rounded to float where it is
// stored. Written out that way, with no fused multiply-add, the program
// computes the same bits, and so draws the same pixels, on every platform.
#include "tumbler.h"

#include "vexa.h"

#include <cmath>
#include <cstdlib>

namespace {

// The corners. Model space: x to the right, y down, z away from the viewer.
const float vertex[8][3] = {
    {100, 100, 100},   {100, 100, -100},   {100, -100, 100},   {100, -100, -100},
    {-100, 100, 100},  {-100, 100, -100},  {-100, -100, 100},  {-100, -100, -100},
};

// The faces' corners: for the first three corners P0, P1, P2 of every face,
// (P1 - P0) x (P2 - P1) points out of the cube.
const unsigned char square[6 * 4] = {
    0, 4, 6, 2, // z = 100
    1, 3, 7, 5, // z = -100
    0, 2, 3, 1, // x = 100
    0, 1, 5, 4, // y = 100
    4, 5, 7, 6, // x = -100
    6, 7, 3, 2, // y = -100
};

const int col[6] = {0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF};

constexpr float twoPi = 6.2831855f;

} // namespace

void setup(Object& obj, View& v)
{
    obj.nface = 6;
    obj.npoint = 8;
    for (int j = 0; j < 6; ++j) {
        Face& f = obj.face[j];
        f.n = 4;
        f.col = col[j];
        for (int k = 0; k < 4; ++k)
            f.p[k] = &obj.point[square[4 * j + k]];
    }
    v.scale = 150.0f;
    v.dist = 400.0f;
    v.ox = 80;
    v.oy = 80;
    v.height = 160;
}

void advance(float& angle, float step)
{
    angle = float(double(angle) + double(step));
    if (angle >= twoPi)
        angle = float(double(angle) - double(twoPi));
}

void rotate(Object& obj, float rx, float ry, float rz)
{
    double c1 = float(std::cos(double(rx))), s1 = float(std::sin(double(rx)));
    double c2 = float(std::cos(double(ry))), s2 = float(std::sin(double(ry)));
    double c3 = float(std::cos(double(rz))), s3 = float(std::sin(double(rz)));
    // Always from the constant corners, so that no error piles up.
    for (int i = 0; i < obj.npoint; ++i) {
        double x = vertex[i][0], y = vertex[i][1], z = vertex[i][2];
        Point& p = obj.point[i];
        double z1 = float(z * c1 + y * s1); // about the x axis
        double y1 = float(y * c1 - z * s1);
        double x2 = float(x * c2 + z1 * s2); // about the y axis
        p.z = float(z1 * c2 - x * s2);
        p.x = float(x2 * c3 - y1 * s3); // about the z axis
        p.y = float(y1 * c3 + x2 * s3);
    }
    for (int j = 0; j < obj.nface; ++j) {
        Face& f = obj.face[j];
        float sum = 0.0f;
        for (int k = 0; k < f.n; ++k)
            sum = float(double(sum) + double(f.p[k]->z));
        f.z = float(double(sum) / f.n);
    }
}

void draw_object(Object& obj, View& v)
{
    for (int i = 0; i < obj.npoint; ++i) {
        Point& p = obj.point[i];
        double f = float(double(v.scale) / (double(v.dist) + double(p.z)));
        p.sx = int(double(p.x) * f) + v.ox; // the conversion drops the fraction toward zero
        p.sy = int(double(p.y) * f) + v.oy;
    }
    ZItem items[6];
    for (int j = 0; j < obj.nface; ++j)
        items[j] = {obj.face[j].z, &obj.face[j]};
    sort_z(obj.nface, items);
    for (int j = 0; j < obj.nface; ++j) {
        const Face& f = *items[j].face;
        // The back-face test, on the rotated corners without perspective: the
        // corners run counter-clockwise in the image (cross < 0) on a face
        // turned towards the viewer, and cross = 0 on one seen edge-on.
        const Point &p0 = *f.p[0], &p1 = *f.p[1], &p2 = *f.p[2];
        double e1x = float(double(p1.x) - double(p0.x)), e1y = float(double(p1.y) - double(p0.y));
        double e2x = float(double(p2.x) - double(p1.x)), e2y = float(double(p2.y) - double(p1.y));
        double cross = e1x * e2y - e1y * e2x;
        if (cross <= 0)
            draw_polygon(f, v);
    }
}

void sort_z(int n, ZItem* items)
{
    for (int m = 0; m < n - 1; ++m) {
        int best = m;
        for (int j = m + 1; j < n; ++j)
            if (items[j].z > items[best].z)
                best = j;
        if (best != m) {
            ZItem t = items[m];
            items[m] = items[best];
            items[best] = t;
        }
    }
}

void draw_polygon(const Face& f, View& v)
{
    int top = 99999, bottom = -1;
    int px = f.p[f.n - 1]->sx, py = f.p[f.n - 1]->sy;
    for (int k = 0; k < f.n; ++k) {
        int cx = f.p[k]->sx, cy = f.p[k]->sy;
        if (cy < top)
            top = cy;
        if (cy > bottom)
            bottom = cy;
        if (py != cy) { // a horizontal edge writes nothing
            // Walk from the upper end down. Edges running down in corner order
            // bound the face on one side, those running up on the other.
            int xa = px, ya = py, xb = cx, yb = cy;
            int* table = v.down_edge;
            if (py > cy) {
                xa = cx, ya = cy, xb = px, yb = py;
                table = v.up_edge;
            }
            int step = ((xb - xa) * 65536) / (yb - ya);
            int x = xa * 65536 + (step >= 0 ? 32768 : -32768);
            if (ya >= 0 && yb < v.height) {
                for (int y = ya; y <= yb; ++y, x += step)
                    table[y] = x >> 16;
            } else { // only an edge that leaves the tables needs the test per row
                for (int y = ya; y <= yb; ++y, x += step)
                    if (y >= 0 && y < v.height)
                        table[y] = x >> 16;
            }
        }
        px = cx;
        py = cy;
    }
    setCol(f.col);
    if (top < 0)
        top = 0;
    if (bottom > v.height - 1)
        bottom = v.height - 1;
    for (int y = top; y <= bottom; ++y) {
        int a = v.down_edge[y], b = v.up_edge[y];
        drawRect(std::abs(a - b) + 1, 1, a < b ? a : b, y);
    }
}

void vxMain()
{
    openWin(160, 160);
    Object obj{};
    View v{}; // the edge tables start at 0
    setup(obj, v);
    float rx = 0, ry = 0, rz = 0;
    for (;;) {
        advance(rx, stepX);
        advance(ry, stepY);
        advance(rz, stepZ);
        rotate(obj, rx, ry, rz);
        setCol(0);
        fillRect(160, 160, 0, 0);
        draw_object(obj, v);
        wait(50);
    }
}
