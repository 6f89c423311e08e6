// Prompts feeding a bar chart: reads five numbers from standard input, then
// draws them as bars. The answers can be typed or piped in:
//
//   printf '3 7 5 9 4\n' | tools/run examples/bars.cpp
//
// Each prompt shows in the window before the program waits for its answer.
// What is typed is not echoed into the window, so the program prints it.
#include "vexa.h"

void vxMain()
{
    openWin(320, 240);
    int value[5];
    for (int i = 0; i < 5; ++i) {
        locate(1, i);                        // text line i
        value[i] = inptInt("value %d of 5 (0-10)? ", i + 1);
        if (value[i] < 0)
            value[i] = 0;
        if (value[i] > 10)
            value[i] = 10;
        vx_printf("%d", value[i]);
    }

    setCol(rgb(128, 128, 128));
    drawLine(20, 229, 300, 229);             // the base line
    for (int i = 0; i < 5; ++i) {
        int h = value[i] * 12;
        setCol(rgb(60 + 40 * i, 220 - 30 * i, 255 - 40 * i));
        fillRect(40, h, 30 + 56 * i, 229 - h);   // (w, h, x, y): size first
    }
    wait(-1);
}
