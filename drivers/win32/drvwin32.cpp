// The Windows driver: a GUI process with one Unicode window, a 10 ms timer
// and a message pump that runs only while the program waits (and while a
// prompt waits for standard input, so that the window repaints and can be
// closed). It provides the vxd_* operations of vexa.h and the entry point
// WinMain around vxMain, whose status is 1 when the program could not go on
// (no window could be made, or memory ran out: said on standard error).
//
// This file is the entry, the vxd_* operations and ending with a reason;
// the window, its painting and its messages are winwindow.cpp, keys
// winkeys.cpp, recording winrecord.cpp, a prompt's wait winstdin.cpp
// (win32.h).
//
// The window opens at the zoom VEXA_SCALE asks for (auto when it is not set:
// zoom.h), and at any size, and in fullscreen (F11 or Alt+Enter), shows
// the image at the largest whole zoom that fits, centred, grey around it in
// a window and black in fullscreen; the pointer maps back to image pixels.
//
// F12 starts and stops recording the window to NAME-N.gif in the current
// directory, VEXA_RECORD=FILE.gif records from the first frame to the end
// (the common recorder, into winfile.h's file), each said on standard
// error; a recording that failed makes the exit status 1.
//
// Plain Win32 (USER32, GDI32, KERNEL32) and the standard library only, with
// no compiler extensions, so that the same source builds with MinGW or MSVC.
#include "win32.h"

#include "vexa.h"
#include "zoom.h"

#include <windows.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifdef _MSC_VER
// MSVC's /W4 warns of any setjmp in C++ (C4611). The frames that longjmp
// leaves hold nothing to destroy, which is what makes the jump safe here.
#pragma warning(disable : 4611)
#endif

VxdWin vxd_win;

namespace {

// Builds the title from the process command line s: the first word
// (quoted or not), after its last backslash, without a lower-case ".exe".
// Forward slashes are not separators, and bytes from 0x80 up belong to the
// word, so that the rule is a plain byte scan with no code page involved.
void titleFromCommandLine(const char* s)
{
    const char* start = s;
    const char* end = s;
    if (*end == '"') {
        start = end = s + 1;
        while (*end != 0 && *end != '"') {
            if (*end == '\\')
                start = end + 1;
            ++end;
        }
    } else {
        while (static_cast<unsigned char>(*end) > 0x20) {
            if (*end == '\\')
                start = end + 1;
            ++end;
        }
    }
    // Only a name longer than the extension loses it; "EXE" is kept.
    if (end - start > 4 && std::memcmp(end - 4, ".exe", 4) == 0)
        end -= 4;
    std::size_t n = static_cast<std::size_t>(end - start);
    if (n > sizeof vxd_win.title - 1)
        n = sizeof vxd_win.title - 1;
    std::memcpy(vxd_win.title, start, n);
    vxd_win.title[n] = 0;
}

// Ends the program with status 1 because it cannot go on, saying why.
[[noreturn]] void fail(const char* what)
{
    winSayWhy(what);
    vxd_win.status = 1;
    vxd_win.ending = true;
    vxd_exit();
}

// Ends the program because no window could be made, with the system's error.
[[noreturn]] void cannotShow(const char* what)
{
    char msg[200];
    std::snprintf(msg, sizeof msg, "%s (Windows error %lu)", what, static_cast<unsigned long>(GetLastError()));
    fail(msg);
}

} // namespace

// ---------------------------------------------------------------------------
// Ending with a reason.

// Writes "TITLE: what" and a line end to standard error. A GUI program has
// one when its starter gave it one (a redirection, or Wine's own standard
// error); else it writes to the console of the program that started it, if
// there is one.
void winSayWhy(const char* what)
{
    static HANDLE err = GetStdHandle(STD_ERROR_HANDLE); // looked for once
    if ((err == nullptr || err == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS))
        err = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          0, nullptr);
    if (err == nullptr || err == INVALID_HANDLE_VALUE)
        return;
    char line[1200];
    const int n = std::snprintf(line, sizeof line, "%s: %s\n", vxd_win.title[0] ? vxd_win.title : "vexa", what);
    DWORD written;
    if (n > 0)
        WriteFile(err, line, DWORD(std::min(n, int(sizeof line) - 1)), &written, nullptr);
}

// The window's title as wide characters: the program's, from UTF-8, or the
// file name's bytes as the ANSI window functions would read them.
void winWideTitle(wchar_t (&wide)[32])
{
    const int n = vxd_win.asked[0] ? MultiByteToWideChar(CP_UTF8, 0, vxd_win.asked, -1, wide, 32)
                           : MultiByteToWideChar(CP_ACP, 0, vxd_win.title, -1, wide, 32);
    if (n <= 0)
        wide[0] = 0;
}

// ---------------------------------------------------------------------------
// Entry and exit

// hPrevInstance, lpCmdLine and nCmdShow are not used: the title is read again
// through GetCommandLineA, and the window is always shown with SW_SHOW.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int)
{
    titleFromCommandLine(GetCommandLineA()); // first: a message of a failed start names the program
    // The jump point is recorded before vx_init, which calls vxd_exit when
    // it cannot allocate the glyph store: that early end then takes the same
    // road as every other and vxMain never runs.
    if (setjmp(vxd_win.env) == 0) {
        vx_init();
        vxd_win.hinst = hInstance;
        vxMain();
        winRecordStop();
    }
    PostQuitMessage(0);
    vx_exit(); // on the jump path the second call, which finds nothing to release
    return vxd_win.status;
}

void vxd_exit()
{
    // The library says why when it ends the program for a fault of its own.
    if (!vxd_win.ending && vx_exitReason()) {
        vxd_win.ending = true;
        vxd_win.status = 1;
        winSayWhy(vx_exitReason());
    }
    if (vxd_win.timer)
        KillTimer(vxd_win.hwnd, 1);
    vxd_win.timer = false;
    winRecordStop(); // the end of the program is the end of its recording
    vx_exit();
    std::longjmp(vxd_win.env, 1);
}

void vxd_waitStdin()
{
    // What the buffer holds already, a file or a device go ahead at once.
    if (!vxd_win.hwnd || winNumberBuffered())
        return;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    vxd_win.prompting = true;
    if (GetConsoleMode(in, &mode)) {
        // A console is signalled by events a read would not take: polled.
        while (!winLineTyped(in, mode)) {
            MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            winPump();
        }
    } else if (GetFileType(in) == FILE_TYPE_PIPE) {
        winWaitPipe(in);
    }
    vxd_win.prompting = false;
}

int vxd_getSeed()
{
    // The calendar time in seconds, its low 32 bits.
    return static_cast<int>(std::time(nullptr));
}

void vxd_setTitle(const char* title)
{
    std::snprintf(vxd_win.asked, sizeof vxd_win.asked, "%s", title);
    if (vxd_win.hwnd) {
        wchar_t wide[32];
        winWideTitle(wide);
        SetWindowTextW(vxd_win.hwnd, wide);
    }
}

// ---------------------------------------------------------------------------
// Window, painting and message pump

int vxd_openWin(int w, int h)
{
    // A top-down (negative height) 32-bit BI_RGB image: the colour word
    // 0x00RRGGBB is that pixel as it stands, so vram is handed over as it is.
    BITMAPINFOHEADER& b = vxd_win.bmi.bmiHeader;
    std::memset(&vxd_win.bmi, 0, sizeof vxd_win.bmi);
    b.biSize = 40;
    b.biWidth = w;
    b.biHeight = -h;
    b.biPlanes = 1;
    b.biBitCount = 32;
    b.biCompression = BI_RGB;

    // A Unicode window, so that WM_CHAR brings characters as they are, not
    // through the ANSI code page. The shared system icon and arrow are
    // resource 32512 (IDI_APPLICATION, IDC_ARROW).
    WNDCLASSEXW wc;
    std::memset(&wc, 0, sizeof wc);
    wc.cbSize = sizeof(WNDCLASSEXW);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = winWndProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = vxd_win.hinst;
    wc.hIcon = static_cast<HICON>(
        LoadImageW(nullptr, MAKEINTRESOURCEW(32512), IMAGE_ICON, 0, 0, LR_SHARED | LR_DEFAULTSIZE));
    wc.hIconSm = wc.hIcon;
    wc.hCursor = static_cast<HCURSOR>(
        LoadImageW(nullptr, MAKEINTRESOURCEW(32512), IMAGE_CURSOR, 0, 0, LR_SHARED | LR_DEFAULTSIZE));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(INT_PTR(COLOR_INACTIVEBORDER + 1));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = L"WinClass";
    if (!RegisterClassExW(&wc))
        cannotShow("cannot register the window class");

    // The outer size whose drawing area is the image at its opening zoom.
    // (No screen holds 2^24 pixels a side: a larger product opens 1:1.)
    const long long opening = winOpeningZoom(w, h);
    const int z = w * opening < (1 << 24) && h * opening < (1 << 24) ? int(opening) : 1;
    RECT r = {0, 0, w * z, h * z};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);

    wchar_t wide[32];
    winWideTitle(wide);
    vxd_win.shown = VxdLayout{1, 0, 0}; // until the first WM_SIZE lays it out
    vxd_win.hwnd = CreateWindowExW(0, L"WinClass", wide, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                               r.right - r.left, r.bottom - r.top, nullptr, nullptr, vxd_win.hinst, nullptr);
    if (!vxd_win.hwnd)
        cannotShow("cannot create a window");
    QueryPerformanceFrequency(&vxd_win.freq);
    QueryPerformanceCounter(&vxd_win.t0);
    // Read whole, so that a name too long for a file is said, not ignored.
    static char record[32768];
    const DWORD got = GetEnvironmentVariableA("VEXA_RECORD", record, sizeof record);
    if (got > 0 && got < sizeof record)
        winRecordStart(record); // from the first paint on
    ShowWindow(vxd_win.hwnd, SW_SHOW);
    UpdateWindow(vxd_win.hwnd); // the first paint, of the image cls has just cleared
    winPointerAtRest(vxd_win.hwnd);
    if (!SetTimer(vxd_win.hwnd, 1, 10, nullptr))
        cannotShow("cannot start the window's 10 ms timer");
    vxd_win.timer = true;
    return 1;
}

void vxd_flshWin(int w, int h, int x, int y)
{
    if (!vxd_win.hwnd)
        return;
    // Clipped to the image first, so that the enlarged edges fit an int.
    const long long xs = vx_work.xsiz, ys = vx_work.ysiz;
    const long long x0 = std::clamp<long long>(x, 0, xs), x1 = std::clamp<long long>((long long)x + w, 0, xs);
    const long long y0 = std::clamp<long long>(y, 0, ys), y1 = std::clamp<long long>((long long)y + h, 0, ys);
    if (x0 >= x1 || y0 >= y1)
        return;
    const VxdLayout& l = vxd_win.shown;
    const RECT r = {LONG(l.x + x0 * l.zoom), LONG(l.y + y0 * l.zoom), LONG(l.x + x1 * l.zoom),
                    LONG(l.y + y1 * l.zoom)};
    // No erase: a flushed area is repainted, not blanked first.
    InvalidateRect(vxd_win.hwnd, &r, FALSE);
}

void vxd_waitNF()
{
    if (!vxd_win.hwnd) {
        Sleep(2);
        return;
    }
    // A wait for ever needs no ticks: with the timer stopped the pump sleeps
    // until the user does something.
    if (vxd_win.timer && vx_waitsForever()) {
        KillTimer(vxd_win.hwnd, 1);
        vxd_win.timer = false;
    }
    // Sleeps until a message comes, the timer's tick among them, then
    // handles every message and returns: the pump that delivers the tick
    // ending a wait is the last of that wait. Timer periods missed while
    // the program drew merge into one message.
    MsgWaitForMultipleObjectsEx(0, nullptr, vxd_win.timer ? 20 : INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    winPump();
}
