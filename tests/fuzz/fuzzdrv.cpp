// The fuzzing driver (fuzzdrv.h).
#include "fuzzdrv.h"

#include <csetjmp>
#include <cstdint>
#include <cstring>

FuzzDriver fd;

namespace {
std::jmp_buf entry;
} // namespace

bool fuzzRun()
{
    std::memset(&vx_work, 0, sizeof vx_work); // as a fresh process has it
    fd.opens = fd.pumps = fd.exits = fd.flushes = 0;
    fd.pumpLimit = -1;
    bool closed = setjmp(entry) != 0;
    if (!closed) {
        vx_init();
        vxMain();
    }
    vx_exit();
    return closed;
}

int vxd_openWin(int w, int h)
{
    if (++fd.opens != 1 || w != vx_work.xsiz || h != vx_work.ysiz)
        fuzzFail("vxd_openWin(%d, %d) call %d with an image of %dx%d", w, h, fd.opens, vx_work.xsiz, vx_work.ysiz);
    fuzzOpened();
    return 1;
}

void vxd_flshWin(int w, int h, int x, int y)
{
    ++fd.flushes;
    fd.lastFlush[0] = w;
    fd.lastFlush[1] = h;
    fd.lastFlush[2] = x;
    fd.lastFlush[3] = y;
}

void vxd_waitNF()
{
    if (fd.pumpLimit >= 0 && fd.pumps >= fd.pumpLimit)
        fuzzFail("pump %d, beyond the %lld the wait needs", fd.pumps + 1, fd.pumpLimit);
    if (++fd.pumps >= fd.closeAtPump)
        vxd_exit();
    if (fd.opens)
        vx_work.clk = int(std::uint32_t(vx_work.clk) + 10u * std::uint32_t(fd.ticksPerPump));
}

void vxd_exit()
{
    ++fd.exits;
    vx_exit();
    std::longjmp(entry, 1);
}

int vxd_getSeed()
{
    return fd.seed;
}
