// The Windows driver: a GUI process with one Unicode window, a 10 ms timer
// and a message pump that runs only while the program waits (and while a
// prompt waits for standard input, so that the window repaints and can be
// closed). It provides the vxd_* operations of vexa.h and the entry point
// WinMain around vxMain, whose status is 1 when the program could not go on
// (no window could be made, or memory ran out: said on standard error).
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
// Keys and the mouse are reported to the library (vx_keyPress, vx_keyChar,
// vx_pointer ...) from the window procedure, and still get the default
// handling, but for the system menu's keyboard mode (see WndProc).
//
// Plain Win32 (USER32, GDI32, KERNEL32) and the standard library only, with
// no compiler extensions, so that the same source builds with MinGW or MSVC.
#include "vexa.h"

#include "recorder.h"
#include "typing.h"
#include "zoom.h"
#include "winfile.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cmath>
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

namespace {

// The driver's state. Everything else it reads (image size, image, clock)
// lives in vx_work.
struct VxdWin {
    std::jmp_buf env; // where vxd_exit returns to, in WinMain
    HINSTANCE hinst;  // the program's instance, for the class and the window
    HWND hwnd;        // the window; null until vxd_openWin has created it
    BITMAPINFO bmi;   // describes vram to SetDIBitsToDevice and StretchDIBits
    int status;       // WinMain's exit status: 1 when the program could not go on
    bool ending;      // the end is known (the window closed, or said why not)
    bool timer;       // timer 1 runs; stopped for a wait for ever
    bool prompting;   // in vxd_waitStdin: a prompt is no wait, its ticks not counted

    // How the image is shown: at the largest whole zoom that fits, centred.
    bool fullscreen;    // a borderless window over the monitor
    LONG style;         // the window's style before fullscreen
    WINDOWPLACEMENT placement; // and its place, restored after
    VxdLayout shown;    // the zoom and the image's top-left in the client area

    VxdRecorder recorder;   // F12 or VEXA_RECORD, while one runs
    WinFile recordFile;     // where its bytes go
    LARGE_INTEGER t0, freq; // the real clock of the recording's delays

    // Keys and the mouse.
    bool tracking;      // WM_MOUSELEAVE has been asked for since the pointer came in
    bool inside;        // the library was last told the pointer is over the window
    VxdDrag drag;       // whether the buttons held went down over the image
    int wheel;          // wheel delta not yet a whole step
    WPARAM lastKey;     // the virtual key of the latest key press, for WM_CHAR
    int pressedAs[512]; // by scan code (and the extended bit): the key its press reported, so that its release
                        // releases that key though NumLock changed what it is meanwhile
    wchar_t high;       // the first half of a character beyond 16 bits, or 0
};
VxdWin win;

// The window title: the program's file name, at most 31 bytes and a zero.
char title[32];
// The title the program asked for (setTitle), UTF-8; "": the file name.
char asked[32];

// The window's title as wide characters: the program's, from UTF-8, or the
// file name's bytes as the ANSI window functions would read them.
void wideTitle(wchar_t (&wide)[32])
{
    const int n = asked[0] ? MultiByteToWideChar(CP_UTF8, 0, asked, -1, wide, 32)
                           : MultiByteToWideChar(CP_ACP, 0, title, -1, wide, 32);
    if (n <= 0)
        wide[0] = 0;
}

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
    if (n > sizeof title - 1)
        n = sizeof title - 1;
    std::memcpy(title, start, n);
    title[n] = 0;
}

// ---------------------------------------------------------------------------
// Ending with a reason.

// Writes "TITLE: what" and a line end to standard error. A GUI program has
// one when its starter gave it one (a redirection, or Wine's own standard
// error); else it writes to the console of the program that started it, if
// there is one.
void sayWhy(const char* what)
{
    static HANDLE err = GetStdHandle(STD_ERROR_HANDLE); // looked for once
    if ((err == nullptr || err == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS))
        err = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          0, nullptr);
    if (err == nullptr || err == INVALID_HANDLE_VALUE)
        return;
    char line[1200];
    const int n = std::snprintf(line, sizeof line, "%s: %s\n", title[0] ? title : "vexa", what);
    DWORD written;
    if (n > 0)
        WriteFile(err, line, DWORD(std::min(n, int(sizeof line) - 1)), &written, nullptr);
}

// Ends the program with status 1 because it cannot go on, saying why.
[[noreturn]] void fail(const char* what)
{
    sayWhy(what);
    win.status = 1;
    win.ending = true;
    vxd_exit();
}

// Ends the program because no window could be made, with the system's error.
[[noreturn]] void cannotShow(const char* what)
{
    char msg[200];
    std::snprintf(msg, sizeof msg, "%s (Windows error %lu)", what, static_cast<unsigned long>(GetLastError()));
    fail(msg);
}

// ---------------------------------------------------------------------------
// Recording.

// Real time in ms since the window opened.
double realMs()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return 1000.0 * double(now.QuadPart - win.t0.QuadPart) / double(win.freq.QuadPart);
}

// Says why a recording failed; the exit status will not claim success.
void recordFailed(const char* path, const char* why)
{
    char msg[1100];
    std::snprintf(msg, sizeof msg, "cannot record to %.1000s: %s", path, why);
    sayWhy(msg);
    win.status = 1;
}

void recordStart(const char* path)
{
    const char* why = winFileOpen(win.recordFile, path);
    if (!why) {
        why = vxd_recStart(win.recorder, vx_work.xsiz, vx_work.ysiz, std::llround(realMs()), winFilePut,
                           &win.recordFile);
        if (why)
            winFileDiscard(win.recordFile);
    }
    if (why) {
        recordFailed(path, why);
        return;
    }
    char msg[MAX_PATH + 64];
    std::snprintf(msg, sizeof msg, "recording to %s", path);
    sayWhy(msg);
}

void recordStop()
{
    if (!win.recorder.on)
        return;
    char path[MAX_PATH];
    std::snprintf(path, sizeof path, "%s", win.recordFile.path);
    const char* why = vxd_recStop(win.recorder, std::llround(realMs()));
    if (why)
        winFileDiscard(win.recordFile);
    else
        why = winFileFinish(win.recordFile);
    if (why) {
        recordFailed(path, why);
        return;
    }
    const int frames = win.recorder.frames;
    char msg[MAX_PATH + 64];
    std::snprintf(msg, sizeof msg, "recorded %d frame%s to %s", frames, frames == 1 ? "" : "s", path);
    sayWhy(msg);
}

// The image as just painted, when a recording runs.
void recordPaint()
{
    if (win.recorder.on)
        vxd_recFrame(win.recorder, vx_work.vram, std::llround(realMs()));
}

bool fileExists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// F12: stops the recording that runs, or starts one to NAME-N.gif, the
// first N whose file does not exist.
void toggleRecording()
{
    if (win.recorder.on) {
        recordStop();
        return;
    }
    char path[MAX_PATH];
    if (vxd_recordName(path, sizeof path, title, fileExists))
        recordStart(path);
}

// ---------------------------------------------------------------------------
// Presentation: the image 1:1, or enlarged by a whole number.

// The zoom a new window opens at (zoom.h), within the monitor's work area.
int openingZoom(int w, int h)
{
    // The environment's longest value is 32767 characters.
    static char v[32768];
    const DWORD n = GetEnvironmentVariableA("VEXA_SCALE", v, sizeof v);
    int scale = n == 0 || n >= sizeof v ? vxd_scaleAuto : vxd_scaleOf(v);
    if (scale == vxd_scaleBad) {
        char msg[128];
        vxd_scaleWarning(msg, sizeof msg, v);
        sayWhy(msg);
    }
    RECT wa;
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &wa, 0))
        wa = RECT{0, 0, 0, 0};
    return vxd_windowZoom(scale, w, h, int(wa.right - wa.left), int(wa.bottom - wa.top), 0);
}

// Places the image in a drawing area of cw x ch pixels.
void layout(int cw, int ch)
{
    win.shown = vxd_fit(vx_work.xsiz, vx_work.ysiz, cw, ch, 0);
}

// Paints the image, clipped by the update region. Enlarged, the platform
// repeats each pixel: COLORONCOLOR never blends neighbours, and at a whole
// zoom it drops none either. The border is grey (the class brush) in a
// window, black in fullscreen.
void paint(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    const int w = vx_work.xsiz, h = vx_work.ysiz;
    const VxdLayout& l = win.shown;
    const int zw = w * l.zoom, zh = h * l.zoom;
    if (l.zoom == 1) {
        SetDIBitsToDevice(dc, l.x, l.y, DWORD(w), DWORD(h), 0, 0, 0, UINT(h), vx_work.vram, &win.bmi, DIB_RGB_COLORS);
    } else {
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchDIBits(dc, l.x, l.y, zw, zh, 0, 0, w, h, vx_work.vram, &win.bmi, DIB_RGB_COLORS, SRCCOPY);
    }
    RECT all;
    GetClientRect(hwnd, &all);
    ExcludeClipRect(dc, l.x, l.y, l.x + zw, l.y + zh);
    HBRUSH border = win.fullscreen ? static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))
                                   : GetSysColorBrush(COLOR_INACTIVEBORDER);
    FillRect(dc, &all, border);
    EndPaint(hwnd, &ps);
    recordPaint();
}

// F11 and Alt+Enter: a borderless window over the whole monitor, or back to
// the style and the place it had before.
void toggleFullscreen(HWND hwnd)
{
    if (!win.fullscreen) {
        MONITORINFO mi;
        mi.cbSize = sizeof mi;
        win.placement.length = sizeof win.placement;
        if (!GetWindowPlacement(hwnd, &win.placement) ||
            !GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &mi))
            return;
        win.style = GetWindowLongW(hwnd, GWL_STYLE);
        win.fullscreen = true;
        SetWindowLongW(hwnd, GWL_STYLE, (win.style & ~LONG(WS_OVERLAPPEDWINDOW)) | LONG(WS_POPUP));
        const RECT& m = mi.rcMonitor;
        SetWindowPos(hwnd, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                     SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
    } else {
        win.fullscreen = false;
        SetWindowLongW(hwnd, GWL_STYLE, win.style);
        SetWindowPlacement(hwnd, &win.placement);
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
    RECT c;
    GetClientRect(hwnd, &c);
    layout(c.right, c.bottom);
    InvalidateRect(hwnd, nullptr, FALSE);
}

// ---------------------------------------------------------------------------
// Keys and the mouse, reported to the library as the messages come.

// The vexa code of a virtual key that types no character, or 0.
int specialKey(WPARAM vk)
{
    switch (vk) {
    case VK_UP: return vx_keyUp;
    case VK_DOWN: return vx_keyDown;
    case VK_LEFT: return vx_keyLeft;
    case VK_RIGHT: return vx_keyRight;
    case VK_HOME: return vx_keyHome;
    case VK_END: return vx_keyEnd;
    case VK_PRIOR: return vx_keyPgUp;
    case VK_NEXT: return vx_keyPgDn;
    case VK_INSERT: return vx_keyIns;
    case VK_DELETE: return vx_keyDel;
    case VK_SHIFT: return vx_keyShift; // the messages name either side so
    case VK_CONTROL: return vx_keyCtrl;
    case VK_MENU: return vx_keyAlt;
    default: break;
    }
    if (vk >= VK_F1 && vk <= VK_F12)
        return vx_keyF1 + int(vk - VK_F1);
    return 0;
}

// The key as keyDown names it: its special code, or the character it types
// without Shift (a letter's lower case), or 0 for keys vexa does not name.
int heldKey(WPARAM vk)
{
    if (int s = specialKey(vk))
        return s;
    switch (vk) {
    case VK_RETURN: return 13;
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_ESCAPE: return 27;
    case VK_SPACE: return 32;
    // The keypad with NumLock on: its digits and signs, which have no
    // character of their own for MapVirtualKey.
    case VK_MULTIPLY: return '*';
    case VK_ADD: return '+';
    case VK_SUBTRACT: return '-';
    case VK_DECIMAL: return '.';
    case VK_DIVIDE: return '/';
    default: break;
    }
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        return '0' + int(vk - VK_NUMPAD0);
    // The unshifted character, letters in upper case; dead keys carry the top bit.
    const UINT c = MapVirtualKeyW(UINT(vk), MAPVK_VK_TO_CHAR) & 0x7FFFFFFFu;
    if (c >= 'A' && c <= 'Z')
        return int(c) + 'a' - 'A';
    return c > 32 && c < 127 ? int(c) : 0;
}

// Whether the other side still holds a modifier whose key went up: it is up
// for keyDown only when both are.
bool otherSideHeld(WPARAM vk)
{
    switch (vk) {
    case VK_SHIFT: return GetKeyState(VK_LSHIFT) < 0 || GetKeyState(VK_RSHIFT) < 0;
    case VK_CONTROL: return GetKeyState(VK_LCONTROL) < 0 || GetKeyState(VK_RCONTROL) < 0;
    case VK_MENU: return GetKeyState(VK_LMENU) < 0 || GetKeyState(VK_RMENU) < 0;
    default: return false;
    }
}

// A UTF-16 unit of WM_CHAR, under the one rule for Ctrl and Alt: Ctrl with a
// letter types its control character, whatever the layout makes of it; Ctrl
// with any other key types nothing. Alt with a key brings WM_SYSCHAR, which
// types nothing; Ctrl and Alt together are how AltGr comes, and type the
// layout's characters.
void typed(unsigned u)
{
    if (u >= 0xD800 && u < 0xDC00) { // the first half of a pair
        win.high = wchar_t(u);
        return;
    }
    unsigned ucs = u;
    if (u >= 0xDC00 && u < 0xE000) {
        if (!win.high)
            return;
        ucs = 0x10000 + ((unsigned(win.high) - 0xD800) << 10) + (u - 0xDC00);
    }
    win.high = 0;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
    const int letter = win.lastKey >= 'A' && win.lastKey <= 'Z' ? int(win.lastKey - 'A') + 'a' : 0;
    if (const int c = vxd_typed(int(ucs), letter, VxdMods{ctrl, alt, ctrl && alt}))
        vx_keyChar(c); // the font's code, or dropped when it has none
}

// The buttons held, from a mouse message's wParam.
int buttonsOf(WPARAM w)
{
    return (w & MK_LBUTTON ? 1 : 0) | (w & MK_RBUTTON ? 2 : 0) | (w & MK_MBUTTON ? 4 : 0);
}

// Reports the pointer at (cx, cy) of the drawing area with buttons b, in
// image pixels (zoom.h: -1 over the border, but for a drag).
void pointerAt(int cx, int cy, int b)
{
    const VxdPoint p = vxd_pointerAt(win.drag, win.shown, vx_work.xsiz, vx_work.ysiz, cx, cy, b);
    win.inside = true;
    vx_pointer(p.x, p.y, b);
}

// The pointer is no longer over the window.
void pointerGone()
{
    win.inside = false;
    win.tracking = false;
    vx_pointer(-1, -1, 0);
}

// Asks for WM_MOUSELEAVE once the pointer is over the drawing area.
void track(HWND hwnd)
{
    if (!win.tracking) {
        TRACKMOUSEEVENT leave = {sizeof leave, TME_LEAVE, hwnd, 0};
        win.tracking = TrackMouseEvent(&leave) != 0;
    }
}

bool overArea(HWND hwnd, POINT p)
{
    RECT c;
    return GetClientRect(hwnd, &c) && PtInRect(&c, p);
}

// Reports where the pointer is when the window appears, moves or changes
// size under a pointer at rest, which brings no message of the pointer's.
void pointerAtRest(HWND hwnd)
{
    POINT s;
    if (GetCapture() == hwnd || !IsWindowVisible(hwnd) || !GetCursorPos(&s))
        return;
    POINT p = s;
    ScreenToClient(hwnd, &p);
    if (overArea(hwnd, p) && WindowFromPoint(s) == hwnd) {
        pointerAt(int(p.x), int(p.y), 0);
        track(hwnd);
    } else if (win.inside) {
        pointerGone();
    }
}

// Reports a key or mouse message. Each still goes to DefWindowProcW after.
void input(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: // F10 and keys with Alt; every repeat comes again
        win.lastKey = wParam;
        if (int key = heldKey(wParam)) {
            vx_keyPress(key); // queues the codes above 255 itself
            win.pressedAs[(lParam >> 16) & 0x1FF] = key;
        }
        // Alt+Enter comes as a system key; a repeat has bit 30 set.
        if (lParam & (LPARAM(1) << 30))
            break;
        if (wParam == VK_F11 || (wParam == VK_RETURN && msg == WM_SYSKEYDOWN))
            toggleFullscreen(hwnd);
        else if (wParam == VK_F12)
            toggleRecording();
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        int& as = win.pressedAs[(lParam >> 16) & 0x1FF];
        if (int key = as ? as : heldKey(wParam))
            if (!otherSideHeld(wParam))
                vx_keyRelease(key);
        as = 0;
        break;
    }
    case WM_CHAR: // from TranslateMessage, in UTF-16: the window is a Unicode one
        typed(unsigned(wParam & 0xFFFF));
        break;
    case WM_KILLFOCUS:
        vx_keysUp(); // the keys go to another window now
        break;
    case WM_MOUSEWHEEL: {
        // WHEEL_DELTA a step; a finer wheel sends parts of one, which add up.
        win.wheel += GET_WHEEL_DELTA_WPARAM(wParam);
        const int steps = win.wheel / WHEEL_DELTA;
        win.wheel -= steps * WHEEL_DELTA;
        if (steps)
            vx_wheel(steps);
        break;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: {
        const int b = buttonsOf(wParam);
        const POINT p = {short(LOWORD(lParam)), short(HIWORD(lParam))};
        // Held buttons keep the pointer reported beyond the window, as on X11.
        if (b && GetCapture() != hwnd)
            SetCapture(hwnd);
        pointerAt(int(p.x), int(p.y), b);
        if (!b && GetCapture() == hwnd)
            ReleaseCapture();
        if (overArea(hwnd, p))
            track(hwnd);
        else if (!b) // let go beyond the window: it is not over it
            pointerGone();
        break;
    }
    case WM_MOUSELEAVE:
        // During a drag the pointer is captured and still reported; its
        // leaving counts once the buttons are let go, beyond the window.
        win.tracking = false;
        if (GetCapture() != hwnd)
            pointerGone();
        break;
    default:
        break;
    }
}

// Paints on each WM_PAINT, counts timer 1's ticks into the clock and ends
// the message loop when the window is destroyed. Keys and the mouse are
// reported to the library; they and everything else then get the default
// handling, so the window can be moved, resized and closed as usual.
LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    input(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_PAINT:
        paint(hwnd);
        return 0;
    case WM_ERASEBKGND:
        return 1; // the paint covers the whole area, border and all
    case WM_SIZE:
        layout(LOWORD(lParam), HIWORD(lParam));
        InvalidateRect(hwnd, nullptr, FALSE); // the zoom and the border move with the size
        pointerAtRest(hwnd);
        break;
    case WM_MOVE:
        pointerAtRest(hwnd);
        break;
    case WM_SYSCOMMAND:
        // Alt, F10 and Alt with a key would open the system menu's keyboard
        // mode, which takes the next keys from the program; Alt+Space still
        // opens the menu, and Alt+F4 closes the window as always.
        if ((wParam & 0xFFF0) == SC_KEYMENU && lParam != ' ')
            return 0;
        break;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_TIMER:
        if (wParam != 1)
            break;
        // The clock wraps, as the library expects; unsigned addition keeps
        // that defined. A prompt is no wait: its ticks are not the clock's.
        if (!win.prompting)
            vx_work.clk = int(unsigned(vx_work.clk) + 10u);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Handles every message waiting. The quit message (the window was
// destroyed) ends the program.
void pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            win.ending = true;
            vxd_exit();
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The bytes standard input's own buffer holds already (read ahead, or put
// back): a read takes those before it asks the system for more.
int stdinBuffered()
{
#if defined(_UCRT) || defined(_MSC_VER)
    int* count = nullptr;
    if (_get_stream_buffer_pointers(stdin, nullptr, nullptr, &count) == 0 && count)
        return *count;
    return 0;
#else
    return stdin->_cnt;
#endif
}

// Takes the white space at the front of standard input's buffer, which the
// read of a number skips anyway; whether something else is left there for
// it. White space alone leaves the read waiting for more from the system.
bool numberBuffered()
{
    while (stdinBuffered() > 0) {
        const int c = std::getc(stdin);
        if (!std::isspace(c)) {
            std::ungetc(c, stdin);
            return true;
        }
    }
    return false;
}

// Whether a line was typed at the console, which a console read takes
// whole (a read of a console not in line mode goes ahead at once).
bool lineTyped(HANDLE in, DWORD mode)
{
    INPUT_RECORD rec[128];
    DWORD n = 0;
    if (!(mode & ENABLE_LINE_INPUT) || !PeekConsoleInputW(in, rec, 128, &n) || n == 128)
        return true;
    for (DWORD i = 0; i < n; ++i)
        if (rec[i].EventType == KEY_EVENT && rec[i].Event.KeyEvent.bKeyDown &&
            rec[i].Event.KeyEvent.uChar.UnicodeChar == L'\r')
            return true;
    return false;
}

// A byte of a pipe, read by the thread that waits for it.
struct ReadAhead {
    HANDLE in;
    unsigned char byte;
    DWORD got; // 1 with the byte; 0 at the pipe's end or on an error
};
ReadAhead ahead;

DWORD WINAPI readAhead(void*)
{
    if (!ReadFile(ahead.in, &ahead.byte, 1, &ahead.got, nullptr))
        ahead.got = 0;
    return 0;
}

// Waits, with the window alive, until the pipe has a byte or is at its end.
// A pipe is no handle to wait on, and Wine cannot peek at one, so a thread
// reads its first byte, which goes back into standard input's buffer: the
// library's read then takes the same bytes it would have.
void waitPipe(HANDLE in)
{
    ahead = {in, 0, 0};
    HANDLE reader = CreateThread(nullptr, 0, readAhead, nullptr, 0, nullptr);
    if (!reader)
        return;
    DWORD woke;
    while ((woke = MsgWaitForMultipleObjectsEx(1, &reader, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE)) ==
           WAIT_OBJECT_0 + 1)
        pump(); // repaints; a close ends the program here
    if (woke != WAIT_OBJECT_0)
        WaitForSingleObject(reader, INFINITE);
    CloseHandle(reader);
    if (ahead.got == 1)
        std::ungetc(ahead.byte, stdin);
}

} // namespace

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
    if (setjmp(win.env) == 0) {
        vx_init();
        win.hinst = hInstance;
        vxMain();
        recordStop();
    }
    PostQuitMessage(0);
    vx_exit(); // on the jump path the second call, which finds nothing to release
    return win.status;
}

void vxd_exit()
{
    // The library says why when it ends the program for a fault of its own.
    if (!win.ending && vx_exitReason()) {
        win.ending = true;
        win.status = 1;
        sayWhy(vx_exitReason());
    }
    if (win.timer)
        KillTimer(win.hwnd, 1);
    win.timer = false;
    recordStop(); // the end of the program is the end of its recording
    vx_exit();
    std::longjmp(win.env, 1);
}

void vxd_waitStdin()
{
    // What the buffer holds already, a file or a device go ahead at once.
    if (!win.hwnd || numberBuffered())
        return;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    win.prompting = true;
    if (GetConsoleMode(in, &mode)) {
        // A console is signalled by events a read would not take: polled.
        while (!lineTyped(in, mode)) {
            MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            pump();
        }
    } else if (GetFileType(in) == FILE_TYPE_PIPE) {
        waitPipe(in);
    }
    win.prompting = false;
}

int vxd_getSeed()
{
    // The calendar time in seconds, its low 32 bits.
    return static_cast<int>(std::time(nullptr));
}

void vxd_setTitle(const char* title)
{
    std::snprintf(asked, sizeof asked, "%s", title);
    if (win.hwnd) {
        wchar_t wide[32];
        wideTitle(wide);
        SetWindowTextW(win.hwnd, wide);
    }
}

// ---------------------------------------------------------------------------
// Window, painting and message pump

int vxd_openWin(int w, int h)
{
    // A top-down (negative height) 32-bit BI_RGB image: the colour word
    // 0x00RRGGBB is that pixel as it stands, so vram is handed over as it is.
    BITMAPINFOHEADER& b = win.bmi.bmiHeader;
    std::memset(&win.bmi, 0, sizeof win.bmi);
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
    wc.lpfnWndProc = WndProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = win.hinst;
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
    const long long opening = openingZoom(w, h);
    const int z = w * opening < (1 << 24) && h * opening < (1 << 24) ? int(opening) : 1;
    RECT r = {0, 0, w * z, h * z};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);

    wchar_t wide[32];
    wideTitle(wide);
    win.shown = VxdLayout{1, 0, 0}; // until the first WM_SIZE lays it out
    win.hwnd = CreateWindowExW(0, L"WinClass", wide, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                               r.right - r.left, r.bottom - r.top, nullptr, nullptr, win.hinst, nullptr);
    if (!win.hwnd)
        cannotShow("cannot create a window");
    QueryPerformanceFrequency(&win.freq);
    QueryPerformanceCounter(&win.t0);
    // Read whole, so that a name too long for a file is said, not ignored.
    static char record[32768];
    const DWORD got = GetEnvironmentVariableA("VEXA_RECORD", record, sizeof record);
    if (got > 0 && got < sizeof record)
        recordStart(record); // from the first paint on
    ShowWindow(win.hwnd, SW_SHOW);
    UpdateWindow(win.hwnd); // the first paint, of the image cls has just cleared
    pointerAtRest(win.hwnd);
    if (!SetTimer(win.hwnd, 1, 10, nullptr))
        cannotShow("cannot start the window's 10 ms timer");
    win.timer = true;
    return 1;
}

void vxd_flshWin(int w, int h, int x, int y)
{
    if (!win.hwnd)
        return;
    // Clipped to the image first, so that the enlarged edges fit an int.
    const long long xs = vx_work.xsiz, ys = vx_work.ysiz;
    const long long x0 = std::clamp<long long>(x, 0, xs), x1 = std::clamp<long long>((long long)x + w, 0, xs);
    const long long y0 = std::clamp<long long>(y, 0, ys), y1 = std::clamp<long long>((long long)y + h, 0, ys);
    if (x0 >= x1 || y0 >= y1)
        return;
    const VxdLayout& l = win.shown;
    const RECT r = {LONG(l.x + x0 * l.zoom), LONG(l.y + y0 * l.zoom), LONG(l.x + x1 * l.zoom),
                    LONG(l.y + y1 * l.zoom)};
    // No erase: a flushed area is repainted, not blanked first.
    InvalidateRect(win.hwnd, &r, FALSE);
}

void vxd_waitNF()
{
    if (!win.hwnd) {
        Sleep(2);
        return;
    }
    // A wait for ever needs no ticks: with the timer stopped the pump sleeps
    // until the user does something.
    if (win.timer && vx_waitsForever()) {
        KillTimer(win.hwnd, 1);
        win.timer = false;
    }
    // Sleeps until a message comes, the timer's tick among them, then
    // handles every message and returns: the pump that delivers the tick
    // ending a wait is the last of that wait. Timer periods missed while
    // the program drew merge into one message.
    MsgWaitForMultipleObjectsEx(0, nullptr, win.timer ? 20 : INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    pump();
}
