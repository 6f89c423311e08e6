// A literal model of the library's per-pixel drawing rules, for tests that
// compare the library's fast drawing with it call by call (the differential
// test, the fuzzer). It draws on an image of its own, a ref::Screen, one
// pixel at a time exactly as the rules are written: every shape pixel through
// ref::setPix with its own bounds test and draw mode, every glyph as 64 plain
// clipped stores, lines in 32-bit fixed point. It is deliberately slow and
// shares no code with the library; only the font table is the library's. The
// per-pixel operations live in a source of their own (reference_pixels.cpp),
// so that every pixel is a real call: the benchmarks use the model as the
// literal per-pixel path.
//
// Plain C++ with no test framework, so that any test program can link it.
//
// Two deliberate reductions keep it usable with any int argument without
// changing what it draws:
// - Loops skip positions that the bounds test would refuse anyway (rows and
//   columns of a rectangle outside the image, line points whose major
//   coordinate lies outside it), so a rectangle of INT_MAX x INT_MAX or a line
//   of 2^32 points costs only the part that can land in the image.
// - Coordinates are summed in 64 bits (x + j of a rectangle, the line's
//   differences), so nothing wraps around into the image.
//
// drawLine follows the 32-bit fixed-point rule literally (int accumulators
// starting at x0 * 1024, one truncating division per line, arithmetic shift
// per point) whenever every value the rule computes fits in 32 bits. For the
// lines whose 32-bit form would overflow it takes the library's documented
// choice instead: the same rule in 64-bit arithmetic, which gives the same
// points wherever the 32-bit form fits.
//
// Text follows the library's documented choices: a glyph index without a
// pattern (outside 0-511, unless a program installed one) draws the cell
// blank in bg; cls draws glyph 32 into every cell, whatever its pattern; vx_putc prints the glyph
// of the low byte of a code outside 0-255; a tab size below 1 counts as 1.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ref {

// The image, the cell grid and the state the drawing calls read, with the
// library's names and its values after vx_init. No window: xsiz is 0.
struct Screen {
    int xsiz = 0, ysiz = 0;   // image size in pixels
    int cxsiz = 0, cysiz = 0; // cell grid size, (xsiz + 7) / 8 x (ysiz + 7) / 8
    std::vector<int> vram;    // xsiz * ysiz colour words, row by row
    std::vector<int> cbuf;    // cxsiz * cysiz glyph indices, row by row
    int cx = 0, cy = 0;       // text cursor: cell column, cell row
    int col = 0x7F7F7F;       // foreground colour word
    int bcol = 0;             // background colour word
    int tabsiz = 8;           // tab interval in columns
    int mod = 20;             // draw-mode word; mode is mod & 7
    // Glyph-store entries a program replaced (vx_work.fptn), by index: the
    // 8 rows of its pattern, or no value for an entry left without one.
    std::map<int, std::optional<std::array<unsigned char, 8>>> installed;
};

// Gives s a w x h image and cleared grid as openWin does (cls in s.bcol).
// The caller passes a size openWin accepts (w >= 160, h >= 1).
void openWin(Screen& s, int w, int h);

// The draw-mode word, as setMode changes it.
void setMode(Screen& s, int m);

// One pixel in the draw mode (4 store, 5 AND, 6 OR, 7 XOR, 0-3 nothing);
// nothing outside the image.
void setPix(Screen& s, long long x, long long y, int c);
// One plain store; nothing outside the image.
void setPix0(Screen& s, long long x, long long y, int c);
// The pixel at (x, y), or -1 outside the image.
int getPix(const Screen& s, long long x, long long y);

// The shapes, in s.col and the draw mode, pixel by pixel.
void fillRect(Screen& s, int w, int h, int x, int y);
void drawRect(Screen& s, int w, int h, int x, int y);
void drawLine(Screen& s, int x0, int y0, int x1, int y1);
// Circles and ellipses (a circle is rx = ry = r), filled or outlined, pixel by
// pixel: every pixel of the bounding box that lies in the image is tested.
void ellipse(Screen& s, int x, int y, int rx, int ry, bool filled);
// The 4-connected region of (x, y)'s colour, found first, then plotted.
void paint(Screen& s, int x, int y);
// Blocks of w x h words, each through getPix or setPix.
void getBlock(const Screen& s, int w, int h, int x, int y, int* buf);
void putBlock(Screen& s, int w, int h, int x, int y, const int* buf, bool keyed, int key);
// The ink of each glyph of text (already formatted), pixel by pixel.
void drawText(Screen& s, int x, int y, const char* text);

// The line rule itself, which drawLine plots and which any test may list:
// n points, one per step of the longer axis; point k lies at
// ((X0 + k * sx) >> 10, (Y0 + k * sy) >> 10), with X0 = x0 * 1024 and
// Y0 = y0 * 1024, the major step +-1024 and the minor one (extent + 1) * 1024
// / n with the extent's sign, truncated. Inline, so that a test that links
// no library can use it too.
struct Line {
    long long n, sx, sy, X0, Y0;
    bool xMajor;  // x is the longer axis (ties included)
    bool literal; // every value of the rule fits 32 bits: it is followed on ints
};
inline Line line(int x0, int y0, int x1, int y1)
{
    auto fits32 = [](long long v) { return v >= -2147483647LL - 1 && v <= 2147483647LL; };
    const long long dx = (long long)x1 - x0, dy = (long long)y1 - y0;
    const long long ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    Line l{};
    l.xMajor = ax >= ay;
    if (l.xMajor) {
        l.n = ax + 1;
        l.sx = x0 <= x1 ? 1024 : -1024;
        l.sy = (y0 <= y1 ? (dy + 1) * 1024 : (dy - 1) * 1024) / l.n;
    } else {
        l.n = ay + 1;
        l.sy = y0 <= y1 ? 1024 : -1024;
        l.sx = (x0 <= x1 ? (dx + 1) * 1024 : (dx - 1) * 1024) / l.n;
    }
    l.X0 = (long long)x0 * 1024;
    l.Y0 = (long long)y0 * 1024;
    l.literal = fits32(l.X0) && fits32(l.Y0) && fits32((long long)x1 * 1024) && fits32((long long)y1 * 1024) &&
                fits32((ax + 1) * 1024) && fits32((ay + 1) * 1024) && fits32(l.X0 + (l.n - 1) * l.sx) &&
                fits32(l.Y0 + (l.n - 1) * l.sy);
    return l;
}
// Point k of l: on 32-bit ints when the rule fits them, as it is written;
// else in 64 bits, which gives the same points wherever 32 bits suffice.
inline std::pair<long long, long long> linePoint(const Line& l, long long k)
{
    if (l.literal) {
        const int X = int(l.X0), Y = int(l.Y0), stepX = int(l.sx), stepY = int(l.sy), i = int(k);
        return {(X + i * stepX) >> 10, (Y + i * stepY) >> 10};
    }
    return {(l.X0 + k * l.sx) >> 10, (l.Y0 + k * l.sy) >> 10};
}
// Every point of a line whose points fit an int, in order, inside an image
// or not.
inline std::vector<std::pair<int, int>> linePoints(int x0, int y0, int x1, int y1)
{
    const Line l = line(x0, y0, x1, y1);
    std::vector<std::pair<int, int>> p;
    for (long long k = 0; k < l.n; ++k) {
        const auto [x, y] = linePoint(l, k);
        p.push_back({int(x), int(y)});
    }
    return p;
}

// Cells and text.
void vx_putchar8b(Screen& s, int column, int row, int index, int fg, int bg);
void cls(Screen& s);
void vx_putc(Screen& s, int ch);
void vx_puts(Screen& s, const char* text);
void locate(Screen& s, int x, int y);

// The pattern that glyph index `index` draws: the top or bottom half of a
// font glyph for 0-511, else 8 zero bytes.
const unsigned char* pattern(int index);
// The pattern that glyph index `index` draws in s: the one a program
// installed, else pattern(index).
const unsigned char* glyph(const Screen& s, int index);
// Records that a program stored pattern rows (8 bytes, copied) for glyph
// index in the glyph store, or no pattern when rows is null.
void installGlyph(Screen& s, int index, const unsigned char* rows);

// Makes s a copy of the library's image, grid and state (vx_work), for
// instance after a call that the reference does not model.
void copyLibrary(Screen& s);

// Compares s with the library's vx_work: image size, every pixel, every cell
// of the grid, and the cursor, colours, tab size and mode. Empty when they
// agree, else a description of the first difference.
std::string diffLibrary(const Screen& s);

// The ellipse rule of the header: pixel (x + dx, y + dy) belongs to the
// filled ellipse of radii rx, ry about (x, y) when (2 dx B)^2 + (2 dy A)^2 <=
// (A B)^2, A = 2 rx + 1, B = 2 ry + 1; exact for any int values.
bool inEllipse(long long dx, long long dy, long long rx, long long ry);

} // namespace ref
