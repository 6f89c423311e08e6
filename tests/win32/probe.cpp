/*
 * Formatted lines go through the plain writer, which keeps no state between calls, while the
 * window count is gathered by an enumeration callback into a struct on the caller's stack.
 */
#include "probe.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

void probeWrite(const char* s)
{
    char path[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("VEXA_PROBE_OUT", path, sizeof path);
    // A path that does not fit returns the size it needs, so n >= sizeof path means the buffer
    // holds no usable name.
    if (n == 0 || n >= sizeof path)
        return;
    HANDLE f = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return;
    DWORD written;
    WriteFile(f, s, DWORD(std::strlen(s)), &written, nullptr);
    CloseHandle(f);
}

void probeLine(const char* fmt, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    // Holding back one byte leaves room for the newline: at most 510 characters, then the newline
    // and the NUL fill all 512.
    std::vsnprintf(line, sizeof line - 1, fmt, ap);
    va_end(ap);
    std::strcat(line, "\n");
    probeWrite(line);
}

namespace {

struct Found {
    HWND hwnd;
    int count;
};

BOOL CALLBACK visit(HWND hwnd, LPARAM lParam)
{
    Found& f = *reinterpret_cast<Found*>(lParam);
    char cls[64];
    if (GetClassNameA(hwnd, cls, sizeof cls) && std::strcmp(cls, "WinClass") == 0) {
        f.hwnd = hwnd;
        ++f.count;
    }
    // TRUE keeps the enumeration going, so count covers every match and hwnd ends as the last.
    return TRUE;
}

} // namespace

int probeWindows(HWND& found)
{
    Found f = {nullptr, 0};
    EnumThreadWindows(GetCurrentThreadId(), visit, reinterpret_cast<LPARAM>(&f));
    found = f.hwnd;
    return f.count;
}
