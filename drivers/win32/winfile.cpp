// The Windows recording's file (winfile.h): Win32 files only.
#include "winfile.h"

#include <cstdio>

namespace {

// The temporary name of path: ".NAME.PID" in its directory, so that a
// rename puts it in place on the same volume.
bool tempName(const char* path, char* temp)
{
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    // The precision copies just the directory part: for "out\a.gif" and process 12, name - path is
    // 4 and the result is "out\.a.gif.12". Without a separator it is 0.
    const int n = std::snprintf(temp, MAX_PATH, "%.*s.%s.%lu", int(name - path), path, name,
                                static_cast<unsigned long>(GetCurrentProcessId()));
    return n > 0 && n < MAX_PATH;
}

} // namespace

const char* winFileOpen(WinFile& f, const char* path)
{
    f = WinFile{};
    const int n = std::snprintf(f.path, sizeof f.path, "%s", path);
    if (n < 0 || n >= int(sizeof f.path) || !tempName(path, f.temp))
        return "the file name is too long";
    // CREATE_NEW fails when the temporary name already exists, so another file is never
    // overwritten.
    f.handle = CreateFileA(f.temp, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f.handle == INVALID_HANDLE_VALUE) {
        f = WinFile{}; // the name was not ours to delete
        return "cannot create the file";
    }
    return nullptr;
}

const char* winFilePut(void* to, const unsigned char* p, std::size_t n)
{
    WinFile& f = *static_cast<WinFile*>(to);
    while (n > 0) {
        // WriteFile counts in 32 bits, so a larger size_t goes in parts: 5 GiB takes at least five
        // writes.
        const DWORD part = n > 0x40000000 ? 0x40000000 : DWORD(n);
        DWORD written = 0;
        // A write that succeeds with 0 bytes counts as failure, else the loop would never end.
        if (!WriteFile(f.handle, p, part, &written, nullptr) || written == 0)
            return "cannot write the file";
        p += written;
        n -= written;
    }
    return nullptr;
}

const char* winFileFinish(WinFile& f)
{
    const char* why = nullptr;
    if (!CloseHandle(f.handle))
        why = "cannot write the file";
    // Cleared even when closing failed, so that winFileDiscard below deletes the file without
    // closing the handle twice.
    f.handle = nullptr;
    if (!why && !MoveFileExA(f.temp, f.path, MOVEFILE_REPLACE_EXISTING))
        why = "cannot put the file in place";
    if (why)
        winFileDiscard(f);
    // This wipes the path too; winRecordStop copies it beforehand for its message.
    f = WinFile{};
    return why;
}

void winFileDiscard(WinFile& f)
{
    if (f.handle && f.handle != INVALID_HANDLE_VALUE)
        CloseHandle(f.handle);
    // An empty name means nothing is open, so discarding twice is harmless.
    if (f.temp[0])
        DeleteFileA(f.temp);
    f = WinFile{};
}
