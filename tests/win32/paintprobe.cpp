// Paints in steps that the test drives: opens a black 160x100 window, then
// waits (pumping) until the file named by VEXA_PROBE_GO exists, so that the
// test has seen the first picture; then fills the whole image red but flushes
// only two rectangles, one of them partly outside the image, and waits until
// the window is closed. Reports:
//   "brush RRGGBB"  the system colour of the class background brush
//   "flushed"       once the red image has been flushed
#include "probe.h"
#include "vexa.h"

#include <windows.h>

void vxMain()
{
    COLORREF c = GetSysColor(COLOR_INACTIVEBORDER); // 0x00BBGGRR
    probeLine("brush %02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
    openWin(160, 100);
    char go[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("VEXA_PROBE_GO", go, sizeof go);
    if (n == 0 || n >= sizeof go)
        return;
    while (GetFileAttributesA(go) == INVALID_FILE_ATTRIBUTES)
        waitNF(10);
    setCol(0xFF0000);
    fillRect(160, 100, 0, 0);
    flshWin(10, 10, 0, 0);
    flshWin(20, 20, 150, 90);
    probeWrite("flushed\n");
    waitNF(-1); // no flush of its own: only the two rectangles are repainted
}
