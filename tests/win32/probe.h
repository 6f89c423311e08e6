// Reporting for the Windows test programs. A GUI program under Wine has no
// usable standard output, so each report is appended to the file named by the
// environment variable VEXA_PROBE_OUT, opened and closed for every write so
// that what was written survives however the process ends.
#pragma once

#include <windows.h>

// Appends the NUL-terminated bytes s. Does nothing without VEXA_PROBE_OUT.
void probeWrite(const char* s);
// Appends a printf-formatted line.
void probeLine(const char* fmt, ...);
// This thread's windows of the class "WinClass": how many, and the last one.
int probeWindows(HWND& found);
