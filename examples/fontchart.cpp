// fontchart: the whole built-in font as a 16x16 chart. The row label is the
// high hex digit of a code and the column label its low digit, so the glyph
// of code 0x41 stands in row 4, column 1.
#include "vexa.h"

namespace {

const char hexDigit[] = "0123456789ABCDEF";

// Text positions of the chart: glyph (row r, column c) sits at text column
// left + 2c of text line top + r, so that each glyph is seen on its own.
constexpr int left = 26;
constexpr int top = 4;

// Box-drawing pieces of the frame.
constexpr int hLine = 0xC4, vLine = 0xB3;
constexpr int topLeft = 0xDA, topRight = 0xBF, bottomLeft = 0xC0, bottomRight = 0xD9;

void frameLine(int line, int leftEnd, int rightEnd)
{
    locate(left - 2, line);
    vx_putc(leftEnd);
    for (int x = left - 1; x < left + 32; ++x) vx_putc(hLine);
    vx_putc(rightEnd);
}

} // namespace

void vxMain()
{
    openWin(640, 400);

    color(6, 0);
    locate(left - 2, 1);
    vx_puts("vexa: the built-in 8x16 font");

    color(3, 0);
    for (int c = 0; c < 16; ++c) {
        locate(left + 2 * c, top - 2);
        vx_putc(hexDigit[c]);
    }
    for (int r = 0; r < 16; ++r) {
        locate(left - 4, top + r);
        vx_putc(hexDigit[r]);
    }

    color(8, 0);
    frameLine(top - 1, topLeft, topRight);
    frameLine(top + 16, bottomLeft, bottomRight);
    for (int r = 0; r < 16; ++r) {
        locate(left - 2, top + r);
        vx_putc(vLine);
        locate(left + 32, top + r);
        vx_putc(vLine);
    }

    // The glyphs go straight into their cells rather than through vx_putc,
    // which would take 9, 10 and 13 as cursor movements.
    color(7, 0);
    for (int code = 0; code < 256; ++code) {
        const int column = left + 2 * (code % 16);
        const int cellRow = 2 * (top + code / 16);
        vx_putchar8b(column, cellRow, code, vx_work.col, vx_work.bcol);
        vx_putchar8b(column, cellRow + 1, code + 256, vx_work.col, vx_work.bcol);
    }

    color(15, 0);
    locate(left - 2, top + 18);
    vx_puts("code = row * 16 + column");

    wait(-1);
}
