// The Windows window's GIF recorder (record.h): Win32 files, the standard
// library and the encoder of drivers/common.
#include "record.h"

#include "bytes.h"
#include "gif.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct VxdRec {
    bool on;
    int w, h;
    VxdGif gif;
    VxdBytes out;          // what the encoder appended since the last write
    HANDLE file;           // the temporary file
    char path[MAX_PATH];   // the target
    char temp[MAX_PATH];   // the temporary file's name, beside it
    std::uint32_t* prev;   // the frame waiting for its delay
    bool havePrev;
    double prevMs;         // when it was painted
    int frames;
};
VxdRec rec;

// The temporary name of path: ".NAME.PID" in its directory, so that a
// rename puts it in place on the same volume.
bool tempName(const char* path, char* temp)
{
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    const int n = std::snprintf(temp, MAX_PATH, "%.*s.%s.%lu", int(name - path), path, name,
                                static_cast<unsigned long>(GetCurrentProcessId()));
    return n > 0 && n < MAX_PATH;
}

// Drops the recording and its temporary file; returns why.
const char* drop(const char* why)
{
    if (rec.file != INVALID_HANDLE_VALUE && rec.file != nullptr)
        CloseHandle(rec.file);
    DeleteFileA(rec.temp);
    vxd_gifFree(rec.gif);
    vxd_bytesFree(rec.out);
    std::free(rec.prev);
    rec = VxdRec{};
    return why;
}

// Writes what the encoder appended; null or why not.
const char* flush()
{
    if (rec.out.failed)
        return "out of memory";
    DWORD written = 0;
    if (rec.out.size && (!WriteFile(rec.file, rec.out.data, DWORD(rec.out.size), &written, nullptr) ||
                         written != rec.out.size))
        return "cannot write the file";
    rec.out.size = 0;
    return nullptr;
}

// The waiting frame goes out, shown until ms.
const char* emit(double ms)
{
    const double delay = ms - rec.prevMs;
    vxd_gifFrame(rec.gif, rec.out, rec.prev, delay < 10 ? 10 : (long long)(delay + 0.5));
    ++rec.frames;
    return flush();
}

} // namespace

const char* vxd_recStart(const char* path, int w, int h, double ms)
{
    if (rec.on)
        return "a recording runs already";
    rec = VxdRec{};
    std::snprintf(rec.path, sizeof rec.path, "%s", path);
    if (!tempName(path, rec.temp))
        return "the file name is too long";
    rec.w = w;
    rec.h = h;
    rec.prevMs = ms;
    // The byte count in size_t, which is 32 bits in a 32-bit program.
    const std::size_t n = std::size_t(w) * std::size_t(h);
    rec.prev = n <= SIZE_MAX / 4 ? static_cast<std::uint32_t*>(std::malloc(n * 4)) : nullptr;
    if (!rec.prev)
        return drop("out of memory");
    rec.file = CreateFileA(rec.temp, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (rec.file == INVALID_HANDLE_VALUE) {
        rec.temp[0] = 0; // not ours to delete
        return drop("cannot create the file");
    }
    if (const char* why = vxd_gifBegin(rec.gif, rec.out, w, h))
        return drop(why);
    if (const char* why = flush())
        return drop(why);
    rec.on = true;
    return nullptr;
}

bool vxd_recording()
{
    return rec.on;
}

const char* vxd_recFrame(const int* px, double ms)
{
    if (!rec.on)
        return nullptr;
    const std::size_t bytes = std::size_t(rec.w) * std::size_t(rec.h) * 4;
    if (rec.havePrev && std::memcmp(rec.prev, px, bytes) == 0)
        return nullptr; // the same picture: the waiting frame is shown longer
    if (rec.havePrev)
        if (const char* why = emit(ms))
            return drop(why);
    std::memcpy(rec.prev, px, bytes);
    rec.havePrev = true;
    rec.prevMs = ms;
    return nullptr;
}

int vxd_recStop(double ms, const char*& why)
{
    why = nullptr;
    if (!rec.on)
        return 0;
    if (rec.havePrev)
        why = emit(ms);
    if (!why) {
        vxd_gifFinish(rec.gif, rec.out);
        why = flush();
    }
    if (!why && !CloseHandle(rec.file))
        why = "cannot write the file";
    rec.file = nullptr;
    if (!why && !MoveFileExA(rec.temp, rec.path, MOVEFILE_REPLACE_EXISTING))
        why = "cannot put the file in place";
    if (why) {
        drop(why);
        return -1;
    }
    const int frames = rec.frames;
    rec.temp[0] = 0;
    drop(nullptr);
    return frames;
}
