// The Windows driver: a GUI process with one Unicode window, a 10 ms timer
// and a message pump that runs only while the program waits (and while a
// prompt waits for standard input, so that the window repaints and can be
// closed). It provides the vxd_* operations of vexa.h and the entry point
// WinMain around vxMain, whose status is 1 when the program could not go on
// (no window could be made, or memory ran out: said on standard error).
//
// The image is shown 1:1 at the top-left of the drawing area, the class
// brush around it, unless VEXA_SCALE (1 to 16, or auto) asks for a whole
// enlargement, or F11 or Alt+Enter made the window fullscreen: then it takes
// the largest whole zoom that fits, centred, grey around it in a window and
// black in fullscreen, and the pointer maps back to image pixels.
//
// F12 starts and stops recording the window to NAME-N.gif in the current
// directory, VEXA_RECORD=FILE.gif records from the first frame to the end
// (record.h), each said on standard error.
//
// Keys and the mouse are reported to the library (vx_keyPress, vx_keyChar,
// vx_pointer ...) from the window procedure, and still get the default
// handling, but for the system menu's keyboard mode (see WndProc).
//
// Plain Win32 (USER32, GDI32, KERNEL32) and the standard library only, with
// no compiler extensions, so that the same source builds with MinGW or MSVC.
#include "vexa.h"

#include "record.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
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

    // How the image is shown. Without VEXA_SCALE and outside fullscreen it is
    // 1:1 at the top-left with the class brush around it (zoomed false);
    // else at the largest whole zoom that fits, centred.
    int scale;          // VEXA_SCALE's zoom, 0 when it is not set
    bool fullscreen;    // a borderless window over the monitor
    LONG style;         // the window's style before fullscreen
    WINDOWPLACEMENT placement; // and its place, restored after
    bool zoomed;        // the image is enlarged and centred
    int zoom;           // client pixels per image pixel
    int offX, offY;     // the image's top-left in the client area

    char recPath[MAX_PATH]; // where the recording goes, while one runs
    LARGE_INTEGER t0, freq; // the real clock of the recording's delays

    // Keys and the mouse.
    bool tracking;      // WM_MOUSELEAVE has been asked for since the pointer came in
    bool inside;        // the library was last told the pointer is over the window
    bool dragInside;    // the buttons held went down over the enlarged image
    int wheel;          // wheel delta not yet a whole step
    WPARAM lastKey;     // the virtual key of the latest key press, for WM_CHAR
    wchar_t high;       // the first half of a character beyond 16 bits, or 0
};
VxdWin dw;

// The window title: the program's file name, at most 31 bytes and a zero.
char t[32];

// Builds the title in t from the process command line s: the first word
// (quoted or not), after its last backslash, without a lower-case ".exe".
// Forward slashes are not separators, and bytes from 0x80 up belong to the
// word, so that the rule is a plain byte scan with no code page involved.
void setTitle(const char* s)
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
    if (n > sizeof t - 1)
        n = sizeof t - 1;
    std::memcpy(t, start, n);
    t[n] = 0;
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
    char line[512];
    const int n = std::snprintf(line, sizeof line, "%s: %s\n", t[0] ? t : "vexa", what);
    DWORD written;
    if (n > 0)
        WriteFile(err, line, DWORD(std::min(n, int(sizeof line) - 1)), &written, nullptr);
}

// Ends the program with status 1 because it cannot go on, saying why.
[[noreturn]] void fail(const char* what)
{
    sayWhy(what);
    dw.status = 1;
    dw.ending = true;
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
    return 1000.0 * double(now.QuadPart - dw.t0.QuadPart) / double(dw.freq.QuadPart);
}

void recordStart(const char* path)
{
    std::snprintf(dw.recPath, sizeof dw.recPath, "%s", path);
    char msg[MAX_PATH + 64];
    if (const char* why = vxd_recStart(path, vx_work.xsiz, vx_work.ysiz, realMs()))
        std::snprintf(msg, sizeof msg, "cannot record to %s: %s", path, why);
    else
        std::snprintf(msg, sizeof msg, "recording to %s", path);
    sayWhy(msg);
}

void recordStop()
{
    const char* why = nullptr;
    if (!vxd_recording())
        return;
    const int frames = vxd_recStop(realMs(), why);
    char msg[MAX_PATH + 64];
    if (frames < 0)
        std::snprintf(msg, sizeof msg, "the recording to %s failed: %s", dw.recPath, why);
    else
        std::snprintf(msg, sizeof msg, "recorded %d frame%s to %s", frames, frames == 1 ? "" : "s", dw.recPath);
    sayWhy(msg);
}

// The image as just painted, when a recording runs.
void recordPaint()
{
    if (!vxd_recording())
        return;
    if (const char* why = vxd_recFrame(vx_work.vram, realMs())) {
        char msg[MAX_PATH + 64];
        std::snprintf(msg, sizeof msg, "the recording to %s failed: %s", dw.recPath, why);
        sayWhy(msg);
    }
}

// F12: stops the recording that runs, or starts one to NAME-N.gif, the
// first N whose file does not exist.
void toggleRecording()
{
    if (vxd_recording()) {
        recordStop();
        return;
    }
    char path[MAX_PATH];
    for (int n = 1; n < 100000; ++n) {
        std::snprintf(path, sizeof path, "%s-%d.gif", t[0] ? t : "vexa", n);
        if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
            recordStart(path);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Presentation: the image 1:1, or enlarged by a whole number.

// The zoom VEXA_SCALE asks for: 1 to 16, or "auto", the largest whole number
// that keeps the drawing area within three quarters of the work area; 0 when
// it is not set, which keeps the window as it always was. A value that is
// neither is said on standard error and shown 1:1.
int scaleAsked(int w, int h)
{
    char v[64];
    const DWORD n = GetEnvironmentVariableA("VEXA_SCALE", v, sizeof v);
    if (n == 0)
        return 0;
    if (n >= sizeof v) // not read: no zoom is that long
        std::strcpy(v, "...");
    if (std::strcmp(v, "auto") == 0) {
        RECT wa;
        if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &wa, 0))
            return 1;
        return std::max(1, std::min(int(wa.right - wa.left) * 3 / 4 / w, int(wa.bottom - wa.top) * 3 / 4 / h));
    }
    char* end = nullptr;
    const long z = std::strtol(v, &end, 10);
    if (end == v || *end != 0 || z < 1 || z > 16) {
        char msg[128];
        std::snprintf(msg, sizeof msg, "VEXA_SCALE=%.40s is no zoom (1 to 16, or auto): shown 1:1", v);
        sayWhy(msg);
        return 0;
    }
    return int(z);
}

// Places the image in a drawing area of cw x ch pixels: enlarged (by
// VEXA_SCALE or in fullscreen) at the largest whole zoom that fits, centred;
// at zoom 1 at the top-left when even that does not fit.
void layout(int cw, int ch)
{
    dw.zoomed = dw.scale != 0 || dw.fullscreen;
    dw.zoom = 1;
    dw.offX = dw.offY = 0;
    if (!dw.zoomed)
        return;
    const int w = vx_work.xsiz, h = vx_work.ysiz;
    dw.zoom = std::max(1, std::min(cw / w, ch / h));
    dw.offX = std::max(0, (cw - w * dw.zoom) / 2);
    dw.offY = std::max(0, (ch - h * dw.zoom) / 2);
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
    if (!dw.zoomed) {
        SetDIBitsToDevice(dc, 0, 0, DWORD(w), DWORD(h), 0, 0, 0, UINT(h), vx_work.vram, &dw.bmi, DIB_RGB_COLORS);
    } else {
        const int zw = w * dw.zoom, zh = h * dw.zoom;
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchDIBits(dc, dw.offX, dw.offY, zw, zh, 0, 0, w, h, vx_work.vram, &dw.bmi, DIB_RGB_COLORS, SRCCOPY);
        RECT all;
        GetClientRect(hwnd, &all);
        ExcludeClipRect(dc, dw.offX, dw.offY, dw.offX + zw, dw.offY + zh);
        HBRUSH border = dw.fullscreen ? static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))
                                      : GetSysColorBrush(COLOR_INACTIVEBORDER);
        FillRect(dc, &all, border);
    }
    EndPaint(hwnd, &ps);
    recordPaint();
}

// F11 and Alt+Enter: a borderless window over the whole monitor, or back to
// the style and the place it had before.
void toggleFullscreen(HWND hwnd)
{
    if (!dw.fullscreen) {
        MONITORINFO mi;
        mi.cbSize = sizeof mi;
        dw.placement.length = sizeof dw.placement;
        if (!GetWindowPlacement(hwnd, &dw.placement) ||
            !GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &mi))
            return;
        dw.style = GetWindowLongW(hwnd, GWL_STYLE);
        dw.fullscreen = true;
        SetWindowLongW(hwnd, GWL_STYLE, (dw.style & ~LONG(WS_OVERLAPPEDWINDOW)) | LONG(WS_POPUP));
        const RECT& m = mi.rcMonitor;
        SetWindowPos(hwnd, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                     SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
    } else {
        dw.fullscreen = false;
        SetWindowLongW(hwnd, GWL_STYLE, dw.style);
        SetWindowPlacement(hwnd, &dw.placement);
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
    default: break;
    }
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
        dw.high = wchar_t(u);
        return;
    }
    unsigned ucs = u;
    if (u >= 0xDC00 && u < 0xE000) {
        if (!dw.high)
            return;
        ucs = 0x10000 + ((unsigned(dw.high) - 0xD800) << 10) + (u - 0xDC00);
    }
    dw.high = 0;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
    if (ctrl && !alt) {
        if (dw.lastKey >= 'A' && dw.lastKey <= 'Z')
            vx_keyChar(int(dw.lastKey - 'A' + 1));
        return;
    }
    if (ctrl && ucs < 32)
        return;
    vx_keyChar(int(ucs)); // the font's code, or dropped when it has none
}

// The buttons held, from a mouse message's wParam.
int buttonsOf(WPARAM w)
{
    return (w & MK_LBUTTON ? 1 : 0) | (w & MK_RBUTTON ? 2 : 0) | (w & MK_MBUTTON ? 4 : 0);
}

// a / b rounded down, for b > 0.
int floorDiv(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Reports the pointer at (cx, cy) of the drawing area with buttons b, in
// image pixels. Over the border around an enlarged image it is outside
// (-1), but for a drag that began over the image, which goes on beyond its
// edge as beyond the window's.
void pointerAt(int cx, int cy, int b)
{
    int x = cx, y = cy;
    if (dw.zoomed) {
        x = floorDiv(cx - dw.offX, dw.zoom);
        y = floorDiv(cy - dw.offY, dw.zoom);
        const bool over = x >= 0 && y >= 0 && x < vx_work.xsiz && y < vx_work.ysiz;
        dw.dragInside = b && (dw.dragInside || over);
        if (!over && !dw.dragInside)
            x = y = -1;
    }
    dw.inside = true;
    vx_pointer(x, y, b);
}

// The pointer is no longer over the window.
void pointerGone()
{
    dw.inside = false;
    dw.tracking = false;
    vx_pointer(-1, -1, 0);
}

// Asks for WM_MOUSELEAVE once the pointer is over the drawing area.
void track(HWND hwnd)
{
    if (!dw.tracking) {
        TRACKMOUSEEVENT leave = {sizeof leave, TME_LEAVE, hwnd, 0};
        dw.tracking = TrackMouseEvent(&leave) != 0;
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
    } else if (dw.inside) {
        pointerGone();
    }
}

// Reports a key or mouse message. Each still goes to DefWindowProcW after.
void input(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: // F10 and keys with Alt; every repeat comes again
        dw.lastKey = wParam;
        if (int key = heldKey(wParam))
            vx_keyPress(key); // queues the codes above 255 itself
        // Alt+Enter comes as a system key; a repeat has bit 30 set.
        if (lParam & (LPARAM(1) << 30))
            break;
        if (wParam == VK_F11 || (wParam == VK_RETURN && msg == WM_SYSKEYDOWN))
            toggleFullscreen(hwnd);
        else if (wParam == VK_F12)
            toggleRecording();
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        if (int key = heldKey(wParam))
            if (!otherSideHeld(wParam))
                vx_keyRelease(key);
        break;
    case WM_CHAR: // from TranslateMessage, in UTF-16: the window is a Unicode one
        typed(unsigned(wParam & 0xFFFF));
        break;
    case WM_KILLFOCUS:
        vx_keysUp(); // the keys go to another window now
        break;
    case WM_MOUSEWHEEL: {
        // WHEEL_DELTA a step; a finer wheel sends parts of one, which add up.
        dw.wheel += GET_WHEEL_DELTA_WPARAM(wParam);
        const int steps = dw.wheel / WHEEL_DELTA;
        dw.wheel -= steps * WHEEL_DELTA;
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
        dw.tracking = false;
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
        if (dw.zoomed) // the paint covers the whole area, border and all
            return 1;
        break;
    case WM_SIZE:
        layout(LOWORD(lParam), HIWORD(lParam));
        if (dw.zoomed) // the zoom and the border move with the size
            InvalidateRect(hwnd, nullptr, FALSE);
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
        if (!dw.prompting)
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
            dw.ending = true;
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
    setTitle(GetCommandLineA()); // first: a message of a failed start names the program
    // The jump point is recorded before vx_init, which calls vxd_exit when
    // it cannot allocate the glyph store: that early end then takes the same
    // road as every other and vxMain never runs.
    if (setjmp(dw.env) == 0) {
        vx_init();
        dw.hinst = hInstance;
        vxMain();
        recordStop();
    }
    PostQuitMessage(0);
    vx_exit(); // on the jump path the second call, which finds nothing to release
    return dw.status;
}

void vxd_exit()
{
    // The library says why when it ends the program for a fault of its own.
    if (!dw.ending && vx_exitReason()) {
        dw.ending = true;
        dw.status = 1;
        sayWhy(vx_exitReason());
    }
    if (dw.timer)
        KillTimer(dw.hwnd, 1);
    dw.timer = false;
    recordStop(); // the end of the program is the end of its recording
    vx_exit();
    std::longjmp(dw.env, 1);
}

void vxd_waitStdin()
{
    // What the buffer holds already, a file or a device go ahead at once.
    if (!dw.hwnd || numberBuffered())
        return;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    dw.prompting = true;
    if (GetConsoleMode(in, &mode)) {
        // A console is signalled by events a read would not take: polled.
        while (!lineTyped(in, mode)) {
            MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            pump();
        }
    } else if (GetFileType(in) == FILE_TYPE_PIPE) {
        waitPipe(in);
    }
    dw.prompting = false;
}

int vxd_getSeed()
{
    // The calendar time in seconds, its low 32 bits.
    return static_cast<int>(std::time(nullptr));
}

// ---------------------------------------------------------------------------
// Window, painting and message pump

int vxd_openWin(int w, int h)
{
    // A top-down (negative height) 32-bit BI_RGB image: the colour word
    // 0x00RRGGBB is that pixel as it stands, so vram is handed over as it is.
    BITMAPINFOHEADER& b = dw.bmi.bmiHeader;
    std::memset(&dw.bmi, 0, sizeof dw.bmi);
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
    wc.hInstance = dw.hinst;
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

    // The outer size whose drawing area is the image, enlarged when asked.
    dw.scale = scaleAsked(w, h);
    // (No screen holds 2^24 pixels a side: a larger product asks for 1:1.)
    const long long asked = std::max(1, dw.scale);
    const int z = w * asked < (1 << 24) && h * asked < (1 << 24) ? int(asked) : 1;
    RECT r = {0, 0, w * z, h * z};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);

    // The title's bytes as the ANSI window functions would read them.
    wchar_t title[sizeof t];
    const int n = MultiByteToWideChar(CP_ACP, 0, t, -1, title, int(sizeof t));
    if (n <= 0)
        title[0] = 0;
    dw.hwnd = CreateWindowExW(0, L"WinClass", title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                              r.right - r.left, r.bottom - r.top, nullptr, nullptr, dw.hinst, nullptr);
    if (!dw.hwnd)
        cannotShow("cannot create a window");
    QueryPerformanceFrequency(&dw.freq);
    QueryPerformanceCounter(&dw.t0);
    char record[MAX_PATH];
    const DWORD got = GetEnvironmentVariableA("VEXA_RECORD", record, sizeof record);
    if (got > 0 && got < sizeof record)
        recordStart(record); // from the first paint on
    ShowWindow(dw.hwnd, SW_SHOW);
    UpdateWindow(dw.hwnd); // the first paint, of the image cls has just cleared
    pointerAtRest(dw.hwnd);
    if (!SetTimer(dw.hwnd, 1, 10, nullptr))
        cannotShow("cannot start the window's 10 ms timer");
    dw.timer = true;
    return 1;
}

void vxd_flshWin(int w, int h, int x, int y)
{
    if (!dw.hwnd)
        return;
    if (dw.zoomed) {
        // Clipped to the image first, so that the enlarged edges fit an int.
        const long long xs = vx_work.xsiz, ys = vx_work.ysiz;
        const long long x0 = std::clamp<long long>(x, 0, xs), x1 = std::clamp<long long>((long long)x + w, 0, xs);
        const long long y0 = std::clamp<long long>(y, 0, ys), y1 = std::clamp<long long>((long long)y + h, 0, ys);
        if (x0 >= x1 || y0 >= y1)
            return;
        const RECT r = {LONG(dw.offX + x0 * dw.zoom), LONG(dw.offY + y0 * dw.zoom), LONG(dw.offX + x1 * dw.zoom),
                        LONG(dw.offY + y1 * dw.zoom)};
        InvalidateRect(dw.hwnd, &r, FALSE);
        return;
    }
    // Passed on unclipped (the platform clips to the window). The edges wrap
    // as 32-bit sums, which keeps any int arguments defined.
    RECT r = {x, y, LONG(unsigned(x) + unsigned(w)), LONG(unsigned(y) + unsigned(h))};
    // No erase: a flushed area is repainted, not blanked first.
    InvalidateRect(dw.hwnd, &r, FALSE);
}

void vxd_waitNF()
{
    if (!dw.hwnd) {
        Sleep(2);
        return;
    }
    // A wait for ever needs no ticks: with the timer stopped the pump sleeps
    // until the user does something.
    if (dw.timer && vx_waitsForever()) {
        KillTimer(dw.hwnd, 1);
        dw.timer = false;
    }
    // Sleeps until a message comes, the timer's tick among them, then
    // handles every message and returns: the pump that delivers the tick
    // ending a wait is the last of that wait. Timer periods missed while
    // the program drew merge into one message.
    MsgWaitForMultipleObjectsEx(0, nullptr, dw.timer ? 20 : INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    pump();
}
