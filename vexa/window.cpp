// The window as a program asks about it, names it and keeps it: its size
// (winW, winH), its title (setTitle) and its picture (savePng, which the
// driver writes). The title is cut as the program's name is
// (vx_title), so that every driver shows the same bytes.
#include "internal.h"

#include <cstdio>
#include <cstring>

int winW()
{
    return vx_work.xsiz;
}

int winH()
{
    return vx_work.xsiz ? vx_work.ysiz : 0;
}

void vx_titleCut(const char* text, char* title)
{
    constexpr std::size_t limit = 31;
    std::size_t n = std::strlen(text);
    if (n > limit) {
        n = limit;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n; // text[n], the first byte cut off, continues a character
    }
    std::memcpy(title, text, n);
    title[n] = 0;
}

int savePng(const char* path)
{
    if (!path || !*path) {
        std::fprintf(stderr, "savePng: no file name\n");
        return 0;
    }
    if (!vx_work.xsiz) {
        std::fprintf(stderr, "savePng: %s: no window is open, so there is no picture to save\n", path);
        return 0;
    }
    return vxd_savePng(path);
}

void setTitle(const char* text)
{
    char title[32];
    vx_titleCut(text ? text : "", title);
    vxd_setTitle(title);
}
