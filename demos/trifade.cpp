// trifade: a triangle grown row by row from one pixel by an XOR rule, its two
// colours swapped by one XOR fill, and its cells then shown in a colour that
// steps through eight colours, one step every half second.
//
// Everything happens on the pixel image itself: the pattern is read back
// with getPix while it grows, and a cell is any pixel that is not the grey.
#include "vexa.h"

namespace {

// The colour cycle of the cells.
const int c[8] = {0x000000, 0xBF0000, 0x00BF00, 0xBFBF00, 0x0000BF, 0xBF00BF, 0x00BFBF, 0xFFFFFF};

constexpr int grey = 0xC6C6C6; // the seed, and after the swap the ground

} // namespace

void vxMain()
{
    openWin(160, 48); // black: the background is left at its initial colour
    setPix(79, 0, grey);

    // Rule 90: each pixel of the next row is the XOR of its two neighbours in
    // the finished row above. The widest row spans columns 32 to 126, so the
    // columns 31 to 128 hold the whole pattern.
    for (int y = 0; y <= 46; ++y)
        for (int x = 31; x <= 128; ++x)
            setPix(x, y + 1, getPix(x - 1, y) ^ getPix(x + 1, y));

    // XOR with the grey: grey becomes black and black grey.
    setMode(7);
    setCol(grey);
    fillRect(160, 48, 0, 0);
    setMode(4);

    for (int k = 0;; k = (k + 1) & 7) {
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 160; ++x)
                if (getPix(x, y) != grey)
                    setPix(x, y, c[k]);
        wait(500);
    }
}
