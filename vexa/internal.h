// What the library's own sources share (not part of the API): the default
// window, the plain fill of a run of pixels, the one format buffer, the
// glyph rows' bit masks, and the marks that keep a function in or out of
// its callers.
#pragma once

#include "vexa.h"

#include <cstdarg>
#include <cstddef>

// Marks a function that runs at most once or twice in a program, kept out of
// the functions that call it.
#if defined(__GNUC__)
#define VX_COLD [[gnu::cold, gnu::noinline]]
#else
#define VX_COLD
#endif

// Marks a function kept out of its callers, so that their usual path stays short.
#if defined(__GNUC__)
#define VX_NOINLINE [[gnu::noinline]]
#else
#define VX_NOINLINE
#endif

// Marks a helper that is always inlined, so that a caller compiled for a
// wider instruction set compiles it for that set too.
#if defined(__GNUC__)
#define VX_INLINE [[gnu::always_inline]] inline
#else
#define VX_INLINE inline
#endif

// In input.cpp: empties the key queue and forgets keys, buttons and pointer.
void vx_inputInit();
// In sound.cpp: an empty queue, no device asked for.
void vx_soundInit();
// In window.cpp: text cut into title (room for 32 bytes) as every title is:
// at most 31 bytes, never inside a UTF-8 character.
void vx_titleCut(const char* text, char* title);

namespace vx_internal {

constexpr int defaultW = 640, defaultH = 400;

// Opens the default window when none is open: the first step of every call
// that needs the image or the cell grid.
inline void needWin()
{
    if (vx_work.xsiz == 0) [[unlikely]]
        openWin(defaultW, defaultH);
}

// On x86-64 with GCC or clang the combining loops also have an AVX2 version,
// chosen at run time by what the processor reports. Not on Windows, whose
// compilers do not align the stack for 256-bit spills.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define VX_AVX2 1
// Whether the processor has AVX2, asked once (raster.cpp).
bool haveAvx2();
#endif

// Floor of a / b, for b != 0.
inline long long floorDiv(long long a, long long b)
{
    const long long q = a / b;
    return a % b != 0 && (a < 0) != (b < 0) ? q - 1 : q;
}

// Stores c into the n pixels at p, as fast as the library's fills do
// (raster.cpp); cls clears its rows with it.
void fillWords(int* p, std::size_t n, int c);

// Formats as vsnprintf into the one buffer of vx_printf, the prompts and
// drawText (text.cpp), at most 65534 characters, and returns it. Static,
// since a stack of 64 KiB (a web build's) has no room for it; none of its
// users calls another while its text is in use.
const char* format(const char* fmt, va_list ap);

// For each of the 256 byte values of a glyph row, its 8 bits as words of
// all ones (set) or zeros (clear), bit 7 first: one table for the cells and
// drawText.
struct RowMasks {
    int m[256][8];
};
constexpr RowMasks makeRowMasks()
{
    RowMasks t{};
    for (int v = 0; v < 256; ++v)
        for (int b = 0; b < 8; ++b)
            t.m[v][b] = (v >> (7 - b)) & 1 ? -1 : 0;
    return t;
}
alignas(32) inline constexpr RowMasks rowMasks = makeRowMasks();

} // namespace vx_internal
