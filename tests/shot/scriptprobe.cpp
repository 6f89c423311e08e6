// A program for the input script's tests that says what it reads: after
// each wait, one line on standard output of every read that gave something
// (the codes inkey gave, the keys keyDown reports, mouseW, mouseB with where
// the left button last went down, the pointer when it moved), stamped with
// the clock; "nothing" when no read gave anything. A frame that reads the
// same as the frame before prints nothing.
#include "vexa.h"

#include <cstdio>
#include <string>

void vxMain()
{
    openWin(320, 200);
    static const struct {
        int code;
        const char* name;
    } keys[] = {{vx_keyShift, "shift"}, {vx_keyCtrl, "ctrl"}, {vx_keyAlt, "alt"}, {'1', "1"},
                {'a', "a"},           {'/', "/"},          {'c', "c"},        {vx_keyLeft, "left"}};
    static char line[512], before[512] = " nothing";
    static int lastX = -1, lastY = -1;
    for (;;) {
        wait(10);
        int n = 0;
        const char* sep = "";
        for (int k; (k = inkey()) != 0; sep = ",")
            n += std::snprintf(line + n, sizeof line - std::size_t(n), "%s%d", n ? sep : " keys=", k);
        sep = " down=";
        for (const auto& k : keys)
            if (keyDown(k.code)) {
                n += std::snprintf(line + n, sizeof line - std::size_t(n), "%s%s", sep, k.name);
                sep = ",";
            }
        if (int w = mouseW())
            n += std::snprintf(line + n, sizeof line - std::size_t(n), " wheel=%d", w);
        if (int b = mouseB())
            n += std::snprintf(line + n, sizeof line - std::size_t(n), " buttons=%d at=%d,%d", b, mouseBX(1),
                               mouseBY(1));
        if (mouseX() != lastX || mouseY() != lastY) {
            lastX = mouseX(), lastY = mouseY();
            n += std::snprintf(line + n, sizeof line - std::size_t(n), " pointer=%d,%d", lastX, lastY);
        }
        if (!n)
            std::snprintf(line, sizeof line, " nothing");
        if (std::string(line) != before)
            std::printf("%d%s\n", vx_clock(), line);
        std::snprintf(before, sizeof before, "%s", line);
    }
}
