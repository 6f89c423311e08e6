// savePng for the X11 driver: the image through the shared encoder
// (drivers/common/pngencode.h), written under a temporary name beside its place
// and renamed there, so that the file appears whole or not at all.
#include "pngencode.h"
#include "vexa.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Writes the bytes to path by a rename from beside it: "" or why not.
std::string writeWhole(const char* path, const VxdBytes& b)
{
    if (b.failed)
        return "out of memory";
    std::string temp = std::string(path) + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return std::strerror(errno);
    // A new file as any other: mkstemp's 0600 widened by the umask's leave.
    const mode_t mask = umask(0);
    umask(mask);
    std::string why;
    if (fchmod(fd, 0666 & ~mask) != 0)
        why = std::strerror(errno);
    for (std::size_t done = 0; why.empty() && done < b.size;) {
        const ssize_t n = write(fd, b.data + done, b.size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            why = std::strerror(n < 0 ? errno : ENOSPC);
        else
            done += std::size_t(n);
    }
    if (why.empty() && fsync(fd) != 0)
        why = std::strerror(errno);
    if (close(fd) != 0 && why.empty())
        why = std::strerror(errno);
    if (why.empty() && std::rename(temp.c_str(), path) != 0)
        why = std::strerror(errno);
    if (!why.empty())
        unlink(temp.c_str());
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
