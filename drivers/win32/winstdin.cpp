// The Windows driver's wait for standard input (win32.h), for a prompt:
// what standard input's buffer holds already, a line typed at a console,
// and the first byte of a pipe, each waited for while the window is
// pumped, so that it repaints and can be closed.
#include "win32.h"

#include <cctype>
#include <cstdio>

namespace {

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

} // namespace

// Takes the white space at the front of standard input's buffer, which the
// read of a number skips anyway; whether something else is left there for
// it. White space alone leaves the read waiting for more from the system.
bool winNumberBuffered()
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
bool winLineTyped(HANDLE in, DWORD mode)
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

// Waits, with the window alive, until the pipe has a byte or is at its end.
// A pipe is no handle to wait on, and Wine cannot peek at one, so a thread
// reads its first byte, which goes back into standard input's buffer: the
// library's read then takes the same bytes it would have.
void winWaitPipe(HANDLE in)
{
    ahead = {in, 0, 0};
    HANDLE reader = CreateThread(nullptr, 0, readAhead, nullptr, 0, nullptr);
    if (!reader)
        return;
    DWORD woke;
    while ((woke = MsgWaitForMultipleObjectsEx(1, &reader, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE)) ==
           WAIT_OBJECT_0 + 1)
        winPump(); // repaints; a close ends the program here
    if (woke != WAIT_OBJECT_0)
        WaitForSingleObject(reader, INFINITE);
    CloseHandle(reader);
    if (ahead.got == 1)
        std::ungetc(ahead.byte, stdin);
}
