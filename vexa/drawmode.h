// The four draw modes as operations, for the library's own sources (not part
// of the API): the one place where the modes are defined.
#pragma once

namespace vx_internal {

// Calls f with the operation of draw mode `mode` (mod & 7), which combines a
// colour word c into a pixel p. Modes 0-3 plot nothing, so f is not called. A
// shape passes its whole loop as f, so the mode is decided once per call and
// each loop is one plain operation that the compiler can vectorise.
template <typename F>
inline void withMode(int mode, F&& f)
{
    switch (mode) {
    case 4: [[likely]] f([](int, int c) { return c; }); break;
    case 5: f([](int p, int c) { return c & p; }); break;
    case 6: f([](int p, int c) { return c | p; }); break;
    case 7: f([](int p, int c) { return c ^ p; }); break;
    default: break; // modes 0-3 plot nothing
    }
}

} // namespace vx_internal
