// savePng for the Windows driver: the image through the shared encoder
// (drivers/common/pngencode.h), written under a temporary name beside its place
// and moved there, so that the file appears whole or not at all.
#include "pngencode.h"
#include "vexa.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>

namespace {

// Writes the bytes to path (the platform's ANSI code page, as the C library
// reads names) by a move from beside it: null, or why not.
const char* writeWhole(const char* path, const VxdBytes& b)
{
    if (b.failed)
        return "out of memory";
    char temp[MAX_PATH];
    if (std::snprintf(temp, sizeof temp, "%s.%lu.tmp", path, GetCurrentProcessId()) >= int(sizeof temp))
        return "the name is too long";
    HANDLE f = CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return "cannot create it";
    DWORD wrote = 0;
    const bool ok = WriteFile(f, b.data, DWORD(b.size), &wrote, nullptr) && wrote == b.size && FlushFileBuffers(f);
    CloseHandle(f);
    if (ok && MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return nullptr;
    DeleteFileA(temp);
    return ok ? "cannot put it in place" : "cannot write it";
}

} // namespace

int vxd_savePng(const char* path)
{
    VxdBytes png{};
    vxd_pngEncode(png, reinterpret_cast<const std::uint32_t*>(vx_work.vram), vx_work.xsiz, vx_work.ysiz);
    const char* why = writeWhole(path, png);
    vxd_bytesFree(png);
    if (why)
        std::fprintf(stderr, "savePng: %s: %s (Windows error %lu)\n", path, why, GetLastError());
    return why == nullptr;
}
