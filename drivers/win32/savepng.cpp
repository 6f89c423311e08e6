// savePng for the Windows driver: the image through the shared encoder
// (drivers/common/pngencode.h), written as the recordings are (winfile.h):
// under a temporary name beside its place and moved there, so that the file
// appears whole or not at all.
#include "pngencode.h"
#include "vexa.h"
#include "winfile.h"

#include <cstdint>
#include <cstdio>

namespace {

// Writes the bytes to path: null, or why not.
const char* writeWhole(const char* path, const VxdBytes& b)
{
    if (b.failed)
        return "out of memory";
    WinFile f{};
    if (const char* why = winFileOpen(f, path))
        return why;
    if (const char* why = winFilePut(&f, b.data, b.size)) {
        winFileDiscard(f);
        return why;
    }
    return winFileFinish(f);
}

} // namespace

int vxd_savePng(const char* path)
{
    VxdBytes png{};
    vxd_pngEncode(png, reinterpret_cast<const std::uint32_t*>(vx_work.vram), vx_work.xsiz, vx_work.ysiz);
    const char* why = writeWhole(path, png);
    vxd_bytesFree(png);
    if (why)
        std::fprintf(stderr, "savePng: %s: %s\n", path, why);
    return why == nullptr;
}
