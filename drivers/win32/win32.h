// What the Windows driver's own files share (not part of the API): the
// driver's record and the functions one of its files gives the others.
//
//   drvwin32.cpp  the entry: WinMain, the vxd_* operations, ending with a reason
//   winwindow.cpp the window: its layout and painting, fullscreen, the
//                 pointer, the window procedure and the message pump
//   winkeys.cpp   keys: what a key press names and what it types
//   winrecord.cpp recording the window (F12, VEXA_RECORD)
//   winstdin.cpp  a prompt's wait for standard input, with the window alive
#pragma once

#include "recorder.h"
#include "winfile.h"
#include "zoom.h"

#include <windows.h>

#include <csetjmp>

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

    char title[32]; // the program's file name, at most 31 bytes and a zero
    char asked[32]; // the title the program asked for (setTitle), UTF-8; "": the file name
};
extern VxdWin vxd_win;

// In drvwin32.cpp: writes "TITLE: what" and a line end to standard error.
void winSayWhy(const char* what);
// The window's title as wide characters.
void winWideTitle(wchar_t (&wide)[32]);

// In winwindow.cpp: the zoom a new window opens at, within the monitor's
// work area.
int winOpeningZoom(int w, int h);
// The window procedure of the window's class.
LRESULT CALLBACK winWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Reports where the pointer is, when it is at rest over the window.
void winPointerAtRest(HWND hwnd);
// Handles every message waiting; the quit message ends the program.
void winPump();

// In winkeys.cpp: the key as keyDown names it, or 0.
int winHeldKey(WPARAM vk);
// Whether the other side still holds a modifier whose key went up.
bool winOtherSideHeld(WPARAM vk);
// A UTF-16 unit of WM_CHAR, typed under the one rule for Ctrl and Alt.
void winTyped(unsigned u);

// In winrecord.cpp: starts recording to path, saying so or why not.
void winRecordStart(const char* path);
// Ends the recording that runs, if one does, saying so or why it failed.
void winRecordStop();
// The image as just painted, when a recording runs.
void winRecordPaint();
// F12: stops the recording that runs, or starts one to NAME-N.gif.
void winToggleRecording();

// In winstdin.cpp: whether standard input's buffer holds something, beyond
// white space, for the read of a number.
bool winNumberBuffered();
// Whether a line was typed at the console.
bool winLineTyped(HANDLE in, DWORD mode);
// Waits, with the window alive, until the pipe has a byte or is at its end.
void winWaitPipe(HANDLE in);
