// The Windows driver's window (win32.h): laying the image out in it and
// painting it, fullscreen, the pointer, the window procedure and the
// message pump.
//
// The window opens at the zoom VEXA_SCALE asks for (auto when it is not set:
// zoom.h), and at any size, and in fullscreen (F11 or Alt+Enter), shows
// the image at the largest whole zoom that fits, centred, grey around it in
// a window and black in fullscreen; the pointer maps back to image pixels
// (-1 over the border, but for a drag).
//
// Keys and the mouse are reported to the library (vx_keyPress, vx_keyChar,
// vx_pointer ...) from the window procedure, and still get the default
// handling, but for the system menu's keyboard mode (see winWndProc).
#include "win32.h"

#include "vexa.h"
#include "zoom.h"

namespace {

// Places the image in a drawing area of cw x ch pixels.
void layout(int cw, int ch)
{
    vxd_win.shown = vxd_fit(vx_work.xsiz, vx_work.ysiz, cw, ch, 0);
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
    const VxdLayout& l = vxd_win.shown;
    const int zw = w * l.zoom, zh = h * l.zoom;
    if (l.zoom == 1) {
        SetDIBitsToDevice(dc, l.x, l.y, DWORD(w), DWORD(h), 0, 0, 0, UINT(h), vx_work.vram, &vxd_win.bmi, DIB_RGB_COLORS);
    } else {
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchDIBits(dc, l.x, l.y, zw, zh, 0, 0, w, h, vx_work.vram, &vxd_win.bmi, DIB_RGB_COLORS, SRCCOPY);
    }
    RECT all;
    GetClientRect(hwnd, &all);
    ExcludeClipRect(dc, l.x, l.y, l.x + zw, l.y + zh);
    HBRUSH border = vxd_win.fullscreen ? static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))
                                   : GetSysColorBrush(COLOR_INACTIVEBORDER);
    FillRect(dc, &all, border);
    EndPaint(hwnd, &ps);
    winRecordPaint();
}

// F11 and Alt+Enter: a borderless window over the whole monitor, or back to
// the style and the place it had before.
void toggleFullscreen(HWND hwnd)
{
    if (!vxd_win.fullscreen) {
        MONITORINFO mi;
        mi.cbSize = sizeof mi;
        vxd_win.placement.length = sizeof vxd_win.placement;
        if (!GetWindowPlacement(hwnd, &vxd_win.placement) ||
            !GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &mi))
            return;
        vxd_win.style = GetWindowLongW(hwnd, GWL_STYLE);
        vxd_win.fullscreen = true;
        SetWindowLongW(hwnd, GWL_STYLE, (vxd_win.style & ~LONG(WS_OVERLAPPEDWINDOW)) | LONG(WS_POPUP));
        const RECT& m = mi.rcMonitor;
        SetWindowPos(hwnd, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                     SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
    } else {
        vxd_win.fullscreen = false;
        SetWindowLongW(hwnd, GWL_STYLE, vxd_win.style);
        SetWindowPlacement(hwnd, &vxd_win.placement);
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
    RECT c;
    GetClientRect(hwnd, &c);
    layout(c.right, c.bottom);
    InvalidateRect(hwnd, nullptr, FALSE);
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
    const VxdPoint p = vxd_pointerAt(vxd_win.drag, vxd_win.shown, vx_work.xsiz, vx_work.ysiz, cx, cy, b);
    vxd_win.inside = true;
    vx_pointer(p.x, p.y, b);
}

// The pointer is no longer over the window.
void pointerGone()
{
    vxd_win.inside = false;
    vxd_win.tracking = false;
    vx_pointer(-1, -1, 0);
}

// Asks for WM_MOUSELEAVE once the pointer is over the drawing area.
void track(HWND hwnd)
{
    if (!vxd_win.tracking) {
        TRACKMOUSEEVENT leave = {sizeof leave, TME_LEAVE, hwnd, 0};
        vxd_win.tracking = TrackMouseEvent(&leave) != 0;
    }
}

bool overArea(HWND hwnd, POINT p)
{
    RECT c;
    return GetClientRect(hwnd, &c) && PtInRect(&c, p);
}

} // namespace

// The zoom a new window opens at (zoom.h), within the monitor's work area.
int winOpeningZoom(int w, int h)
{
    // The environment's longest value is 32767 characters.
    static char v[32768];
    const DWORD n = GetEnvironmentVariableA("VEXA_SCALE", v, sizeof v);
    int scale = n == 0 || n >= sizeof v ? vxd_scaleAuto : vxd_scaleOf(v);
    if (scale == vxd_scaleBad) {
        char msg[128];
        vxd_scaleWarning(msg, sizeof msg, v);
        winSayWhy(msg);
    }
    RECT wa;
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &wa, 0))
        wa = RECT{0, 0, 0, 0};
    return vxd_windowZoom(scale, w, h, int(wa.right - wa.left), int(wa.bottom - wa.top), 0);
}

// Reports where the pointer is when the window appears, moves or changes
// size under a pointer at rest, which brings no message of the pointer's.
void winPointerAtRest(HWND hwnd)
{
    POINT s;
    if (GetCapture() == hwnd || !IsWindowVisible(hwnd) || !GetCursorPos(&s))
        return;
    POINT p = s;
    ScreenToClient(hwnd, &p);
    if (overArea(hwnd, p) && WindowFromPoint(s) == hwnd) {
        pointerAt(int(p.x), int(p.y), 0);
        track(hwnd);
    } else if (vxd_win.inside) {
        pointerGone();
    }
}

namespace {

// Reports a key or mouse message. Each still goes to DefWindowProcW after.
void input(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: // F10 and keys with Alt; every repeat comes again
        vxd_win.lastKey = wParam;
        if (int key = winHeldKey(wParam)) {
            vx_keyPress(key); // queues the codes above 255 itself
            vxd_win.pressedAs[(lParam >> 16) & 0x1FF] = key;
        }
        // Alt+Enter comes as a system key; a repeat has bit 30 set.
        if (lParam & (LPARAM(1) << 30))
            break;
        if (wParam == VK_F11 || (wParam == VK_RETURN && msg == WM_SYSKEYDOWN))
            toggleFullscreen(hwnd);
        else if (wParam == VK_F12)
            winToggleRecording();
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        int& as = vxd_win.pressedAs[(lParam >> 16) & 0x1FF];
        if (int key = as ? as : winHeldKey(wParam))
            if (!winOtherSideHeld(wParam))
                vx_keyRelease(key);
        as = 0;
        break;
    }
    case WM_CHAR: // from TranslateMessage, in UTF-16: the window is a Unicode one
        winTyped(unsigned(wParam & 0xFFFF));
        break;
    case WM_KILLFOCUS:
        vx_keysUp(); // the keys go to another window now
        break;
    case WM_MOUSEWHEEL: {
        // WHEEL_DELTA a step; a finer wheel sends parts of one, which add up.
        vxd_win.wheel += GET_WHEEL_DELTA_WPARAM(wParam);
        const int steps = vxd_win.wheel / WHEEL_DELTA;
        vxd_win.wheel -= steps * WHEEL_DELTA;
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
        vxd_win.tracking = false;
        if (GetCapture() != hwnd)
            pointerGone();
        break;
    default:
        break;
    }
}

} // namespace

// Paints on each WM_PAINT, counts timer 1's ticks into the clock and ends
// the message loop when the window is destroyed. Keys and the mouse are
// reported to the library; they and everything else then get the default
// handling, so the window can be moved, resized and closed as usual.
LRESULT CALLBACK winWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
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
        winPointerAtRest(hwnd);
        break;
    case WM_MOVE:
        winPointerAtRest(hwnd);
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
        if (!vxd_win.prompting)
            vx_work.clk = int(unsigned(vx_work.clk) + 10u);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Handles every message waiting. The quit message (the window was
// destroyed) ends the program.
void winPump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            vxd_win.ending = true;
            vxd_exit();
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}
