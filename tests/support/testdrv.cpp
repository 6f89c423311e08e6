#include "testdrv.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <utility>

TestDriver td;

namespace {
std::jmp_buf env;
const std::function<void()>* program; // runProgram's body, while it runs
} // namespace

void vxMain()
{
    (*program)();
}

bool runProgram(const std::function<void()>& body, int closeAtPump, std::function<void(int pump)> onPump)
{
    vx_exit(); // whatever a previous run left
    std::memset(&vx_work, 0, sizeof vx_work);
    td = TestDriver{};
    td.closeAtPump = closeAtPump;
    td.onPump = std::move(onPump);
    td.seed = 12345;
    program = &body;
    bool exited = false;
    if (setjmp(env) == 0) {
        vx_init();
        vxMain();
    } else {
        exited = true;
    }
    vx_exit();
    return exited;
}

int vxd_openWin(int w, int h)
{
    ++td.opens;
    td.openW = w;
    td.openH = h;
    td.lastPixelAtOpen = vx_work.vram[w * h - 1];
    return 1;
}

void vxd_flshWin(int w, int h, int x, int y)
{
    td.flushes.push_back({w, h, x, y});
}

void vxd_waitNF()
{
    td.pumpClock.push_back(vx_work.clk);
    ++td.pumps;
    if (td.pumps == td.closeAtPump)
        vxd_exit();
    if (td.opens)
        vx_work.clk = int(unsigned(vx_work.clk) + 10u); // wraps, as a real clock does
    if (td.onPump)
        td.onPump(td.pumps);
}

void vxd_exit()
{
    ++td.exits;
    vx_exit();
    std::longjmp(env, 1);
}

// Sound plays nowhere: a test takes the samples itself with vx_soundTake.
int vxd_soundOpen()
{
    return 1;
}

void vxd_soundMore()
{
}

int vxd_soundHeld()
{
    return 0;
}

// No window to keep alive.
void vxd_waitStdin()
{
}

int vxd_getSeed()
{
    return td.seed;
}

void vxd_setTitle(const char* title)
{
    std::snprintf(td.title, sizeof td.title, "%s", title);
}

int vxd_savePng(const char* path)
{
    td.savedPng = path;
    return 1;
}
