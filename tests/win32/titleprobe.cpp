// Reports the title that the driver gave its window: opens the window (the
// driver builds the title from GetCommandLineA), reads it back with
// GetWindowTextA and writes "COUNT\nTITLE", COUNT being the number of this
// thread's windows of the class "WinClass" (1 when all is well).
#include "probe.h"
#include "vexa.h"

#include <windows.h>

void vxMain()
{
    openWin(160, 1);
    HWND found;
    int count = probeWindows(found);
    char title[256] = {};
    if (found)
        GetWindowTextA(found, title, sizeof title);
    char report[300];
    wsprintfA(report, "%d\n%s", count, title);
    probeWrite(report);
}
