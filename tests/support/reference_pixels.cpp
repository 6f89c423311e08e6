// The reference's per-pixel operations (see reference.h), in a source of their
// own: the shapes and cells of reference.cpp call them once per pixel, as the
// rules are written, and no compiler inlines them across sources (without
// link-time optimisation), so the benchmarks can measure the literal
// per-pixel path against the library's.
#include "reference.h"

namespace ref {

namespace {

bool inside(const Screen& s, long long x, long long y)
{
    return x >= 0 && x < s.xsiz && y >= 0 && y < s.ysiz;
}

} // namespace

void setPix(Screen& s, long long x, long long y, int c)
{
    if (!inside(s, x, y))
        return;
    int& p = s.vram[std::size_t(y * s.xsiz + x)];
    switch (s.mod & 7) {
    case 4: p = c; break;
    case 5: p = c & p; break;
    case 6: p = c | p; break;
    case 7: p = c ^ p; break;
    default: break;
    }
}

void setPix0(Screen& s, long long x, long long y, int c)
{
    if (inside(s, x, y))
        s.vram[std::size_t(y * s.xsiz + x)] = c;
}

int getPix(const Screen& s, long long x, long long y)
{
    return inside(s, x, y) ? s.vram[std::size_t(y * s.xsiz + x)] : -1;
}

} // namespace ref
