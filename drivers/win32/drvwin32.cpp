// The Windows driver: a GUI process with one window, a 10 ms timer and
// a message pump that runs only while the program waits. It provides the five
// vxd_* operations of vexa.h and the entry point WinMain around vxMain.
//
// Keys and the mouse are reported to the library (vx_keyPress, vx_keyChar,
// vx_pointer ...) from the window procedure, and still get the default
// handling.
//
// Plain Win32 (USER32, GDI32, KERNEL32) and the standard library only, with
// no compiler extensions, so that the same source builds with MinGW or MSVC.
#include "vexa.h"

#include <windows.h>

#include <csetjmp>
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
    BITMAPINFO bmi;   // describes vram to SetDIBitsToDevice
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
// Keys and the mouse, reported to the library as the messages come.

// Whether WM_MOUSELEAVE has been asked for since the pointer came in.
bool tracking;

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
    const UINT c = MapVirtualKeyA(UINT(vk), MAPVK_VK_TO_CHAR) & 0x7FFFFFFFu;
    if (c >= 'A' && c <= 'Z')
        return int(c) + 'a' - 'A';
    return c > 32 && c < 127 ? int(c) : 0;
}

// The buttons held, from a mouse message's wParam.
int buttonsOf(WPARAM w)
{
    return (w & MK_LBUTTON ? 1 : 0) | (w & MK_RBUTTON ? 2 : 0) | (w & MK_MBUTTON ? 4 : 0);
}

// Reports a key or mouse message. Each still goes to DefWindowProcA after.
void input(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: // F10 and keys with Alt; every repeat comes again
        if (int key = heldKey(wParam))
            vx_keyPress(key); // queues the codes above 255 itself
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        if (int key = heldKey(wParam))
            vx_keyRelease(key);
        break;
    case WM_CHAR: { // from TranslateMessage: a byte of the ANSI code page
        const char b = char(wParam & 0xFF);
        wchar_t u = 0;
        if (MultiByteToWideChar(CP_ACP, 0, &b, 1, &u, 1) == 1)
            vx_keyChar(int(u));
        break;
    }
    case WM_KILLFOCUS:
        vx_keysUp(); // the keys go to another window now
        break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: {
        const int b = buttonsOf(wParam);
        // Held buttons keep the pointer reported beyond the window, as on X11.
        if (b && GetCapture() != hwnd)
            SetCapture(hwnd);
        else if (!b && GetCapture() == hwnd)
            ReleaseCapture();
        if (!tracking) {
            TRACKMOUSEEVENT leave = {sizeof leave, TME_LEAVE, hwnd, 0};
            tracking = TrackMouseEvent(&leave) != 0;
        }
        vx_pointer(short(LOWORD(lParam)), short(HIWORD(lParam)), b);
        break;
    }
    case WM_MOUSELEAVE:
        tracking = false;
        vx_pointer(-1, -1, 0);
        break;
    default:
        break;
    }
}

// Paints the whole image on each WM_PAINT (the update region clips it),
// counts timer 1's ticks into the clock and ends the message loop when the
// window is destroyed. Keys and the mouse are reported to the library;
// they and everything else then get the default handling, so the window can
// be moved, resized and closed as usual.
LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    input(hwnd, msg, wParam, lParam);
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(dw.hwnd, &ps);
        SetDIBitsToDevice(dc, 0, 0, DWORD(vx_work.xsiz), DWORD(vx_work.ysiz), 0, 0, 0,
                          UINT(vx_work.ysiz), vx_work.vram, &dw.bmi, DIB_RGB_COLORS);
        EndPaint(dw.hwnd, &ps);
        // Goes on to DefWindowProcA, which finds nothing left to paint.
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    if (msg == WM_TIMER && wParam == 1) {
        // The clock wraps, as the library expects; unsigned addition keeps
        // that defined.
        vx_work.clk = int(unsigned(vx_work.clk) + 10u);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

} // namespace

// ---------------------------------------------------------------------------
// Entry and exit

// hPrevInstance, lpCmdLine and nCmdShow are not used: the title is read again
// through GetCommandLineA, and the window is always shown with SW_SHOW.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int)
{
    // The jump point is recorded before vx_init, which calls vxd_exit when
    // it cannot allocate the glyph store: that early end then takes the same
    // road as every other (vx_exit, status 0) and vxMain never runs.
    if (setjmp(dw.env) == 0) {
        vx_init();
        dw.hinst = hInstance;
        vxMain();
    }
    PostQuitMessage(0);
    vx_exit(); // on the jump path the second call, which finds nothing to release
    return 0;
}

void vxd_exit()
{
    // xsiz is set before the window exists, so the timer may not be there;
    // KillTimer then fails harmlessly.
    if (vx_work.xsiz != 0)
        KillTimer(dw.hwnd, 1);
    vx_exit();
    std::longjmp(dw.env, 1);
}

// The read blocks the pump for now.
void vxd_waitStdin()
{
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

    // The shared system icon and arrow are resource 32512 (IDI_APPLICATION,
    // IDC_ARROW), written in their ANSI form so that this builds whether or
    // not UNICODE is defined.
    WNDCLASSEXA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.cbSize = sizeof(WNDCLASSEXA);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = WndProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = dw.hinst;
    wc.hIcon = static_cast<HICON>(
        LoadImageA(nullptr, MAKEINTRESOURCEA(32512), IMAGE_ICON, 0, 0, LR_SHARED | LR_DEFAULTSIZE));
    wc.hIconSm = static_cast<HICON>(
        LoadImageA(nullptr, MAKEINTRESOURCEA(32512), IMAGE_ICON, 0, 0, LR_SHARED | LR_DEFAULTSIZE));
    wc.hCursor = static_cast<HCURSOR>(
        LoadImageA(nullptr, MAKEINTRESOURCEA(32512), IMAGE_CURSOR, 0, 0, LR_SHARED | LR_DEFAULTSIZE));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(INT_PTR(COLOR_INACTIVEBORDER + 1));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = "WinClass";
    if (!RegisterClassExA(&wc))
        return 0;

    // The outer size whose drawing area is exactly w x h.
    RECT r = {0, 0, w, h};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);

    setTitle(GetCommandLineA());

    dw.hwnd = CreateWindowExA(0, "WinClass", t, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                              r.right - r.left, r.bottom - r.top, nullptr, nullptr, dw.hinst, nullptr);
    if (!dw.hwnd)
        return 0;
    ShowWindow(dw.hwnd, SW_SHOW);
    UpdateWindow(dw.hwnd); // the first paint, of the image cls has just cleared
    return int(SetTimer(dw.hwnd, 1, 10, nullptr));
}

void vxd_flshWin(int w, int h, int x, int y)
{
    // Passed on unclipped (the platform clips to the window). The edges wrap
    // as 32-bit sums, which keeps any int arguments defined.
    RECT r = {x, y, LONG(unsigned(x) + unsigned(w)), LONG(unsigned(y) + unsigned(h))};
    // No erase: a flushed area is repainted, not blanked first.
    if (dw.hwnd)
        InvalidateRect(dw.hwnd, &r, FALSE);
}

void vxd_waitNF()
{
    // Empties the queue, then sleeps so that a waiting program does not
    // occupy a whole processor. WM_PAINT and WM_TIMER are made as the queue
    // is read, timer periods missed while drawing merging into one message.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) // the quit message, or an error
            vxd_exit();
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    Sleep(2);
}
