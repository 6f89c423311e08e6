// The file a recording of the Windows window goes to: written under a
// temporary name beside the target (".NAME.PID", on the same volume), and
// put in place over it only when the recording ended well, so that the file
// appears whole or not at all; a recording that fails leaves nothing.
#pragma once

#include <windows.h>

#include <cstddef>

struct WinFile {
    HANDLE handle;        // the temporary file; null when none is open
    char path[MAX_PATH];  // the target
    char temp[MAX_PATH];  // the temporary name beside it
};

// Creates the temporary file for path. Null, or why not ("the file name is
// too long", "cannot create the file").
const char* winFileOpen(WinFile& f, const char* path);
// Writes n bytes (a VxdRecPut, to = the WinFile). Null, or why not.
const char* winFilePut(void* to, const unsigned char* p, std::size_t n);
// Closes the file and puts it in place. Null, or why not (then nothing is left).
const char* winFileFinish(WinFile& f);
// Closes and removes the temporary file: nothing appears.
void winFileDiscard(WinFile& f);
