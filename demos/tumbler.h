// tumbler's records and drawing steps, shared by the program and its test.
#pragma once

// A corner of the cube: its position after this frame's rotation, and where
// it lands in the image.
struct Point {
    float x, y, z;
    int sx, sy;
};

// A face: its corners in an order that turns the same way for every face, so
// that the sign of one cross product tells front from back.
struct Face {
    int n;       // number of corners
    int col;     // colour word
    float z;     // depth key: the mean z of its corners
    Point* p[4]; // its corners, in the object's point table
};

struct Object {
    int nface;
    int npoint;
    Point point[8];
    Face face[6];
};

// Projection and scan conversion. The edge tables hold, per image row, the x
// of a face's boundary on the edges that run down (in corner order) and on
// those that run up.
struct View {
    float scale;
    float dist; // added to z before dividing
    int ox, oy; // where the origin lands in the image
    int height; // rows covered by the edge tables
    int down_edge[160];
    int up_edge[160];
};

struct ZItem {
    float z;
    Face* face;
};

// Builds the cube and the view.
void setup(Object& obj, View& v);
// Advances an angle by step, bringing it back below 2 pi.
void advance(float& angle, float step);
// Rotates the cube's corners by the three angles and sets the depth keys.
void rotate(Object& obj, float rx, float ry, float rz);
// Projects the corners and paints the faces turned towards the viewer, far to near.
void draw_object(Object& obj, View& v);
// Orders n entries by z, largest first (selection sort).
void sort_z(int n, ZItem* items);
// Fills one face from its corners' image positions.
void draw_polygon(const Face& f, View& v);

// The steps of the three angles per frame, in radians: 1, 1.5 and 2 degrees.
constexpr float stepX = 0.017453292f;
constexpr float stepY = 0.02617994f;
constexpr float stepZ = 0.034906585f;
