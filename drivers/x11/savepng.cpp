// savePng for the X11 driver: the image through the shared encoder
// (drivers/common/pngencode.h), written by the rules of every output
// (drivers/common/outfile.h): a regular file appears whole or not at all, a
// device or FIFO is written through and never replaced, links are followed
// and modes kept.
#include "outfile.h"
#include "pngencode.h"
#include "vexa.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Writes the bytes to path: "" or why not.
std::string writeWhole(const char* path, const VxdBytes& b)
{
    if (b.failed)
        return "out of memory";
    VxdOutFile f;
    std::string why = vxd_outOpen(f, path); // released again when it fails
    f.option = "savePng";
    if (why.empty())
        why = vxd_outWrite(f, b.data, b.size);
    if (why.empty())
        return vxd_outFinish(f, true);
    vxd_outDiscard(f);
    return why;
}

} // namespace

int vxd_savePng(const char* path)
{
    VxdBytes png{};
    vxd_pngEncode(png, reinterpret_cast<const std::uint32_t*>(vx_work.vram), vx_work.xsiz, vx_work.ysiz);
    const std::string why = writeWhole(path, png);
    vxd_bytesFree(png);
    if (!why.empty())
        std::fprintf(stderr, "savePng: %s: %s\n", path, why.c_str());
    return why.empty();
}
