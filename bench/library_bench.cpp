// The library's drawing, each against a baseline measured in the same run:
//   fills and cls      memset of the same bytes (clip + memset per row for
//                      rectangles partly outside), the least any fill costs;
//                      beyond the last cache, a loop of streaming stores
//   AND, OR, XOR fills the best in-place loop the processor allows (AVX2
//                      where it has it, else SSE2), written by hand
//   text, lines, setPix the literal per-pixel rules of tests/support/reference.h,
//                      built out of line: what the library would cost
//                      without its fast paths
//   short lines        a naive DDA of the same rule, inline in the caller
//   fills and lines    SDL2's software renderer on a surface of the same
//                      size, as a peer
// The setPix loop is measured twice: built with the library's link-time
// optimisation, and as a program built without it (program_loop.cpp).
// After the runs it prints each ratio, baseline time / library time (medians
// of five runs; above 1 the library is faster), beside its goal. Runs on the
// recording test driver: no window.
#include "collect.h"
#include "reference.h"
#include "testdrv.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// In program_loop.cpp, built without link-time optimisation.
void programSetPixLoop(int w, int h);

namespace {

constexpr int W = 640, H = 400;

// Benchmark inputs, the same for the library and its baselines.
struct Pos {
    int x, y;
};
std::vector<Pos> squares; // top-left corners of 64 x 64 squares, often partly outside
struct Line {
    int x0, y0, x1, y1;
};
std::vector<Line> lines; // 2000 lines between random points of the image
// For each length n, 2000 lines of n points in random directions, most of
// them inside the image.
constexpr int shortLengths[] = {1, 2, 3, 4, 8, 16, 64};
std::vector<Line> shortLines[65];
// Rectangles 32 to 64 pixels wide, 64 high, at random places (some partly outside).
constexpr int rowWidths[] = {32, 33, 40, 47, 48, 55, 56, 63, 64};
// Whole images of these sizes, for fills that fit a cache and fills beyond it.
constexpr int fillSizes[][2] = {{640, 400}, {1920, 1080}, {3840, 2160}};
ref::Screen model;       // the reference's own 640 x 400 image
SDL_Surface* surface;    // the peer's
SDL_Renderer* renderer;

void makeInputs()
{
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> sx(-32, W - 32), sy(-32, H - 32), px(0, W - 1), py(0, H - 1);
    for (int i = 0; i < 1000; ++i)
        squares.push_back({sx(rng), sy(rng)});
    for (int i = 0; i < 2000; ++i)
        lines.push_back({px(rng), py(rng), px(rng), py(rng)});
    for (int n : shortLengths) {
        std::uniform_int_distribution<int> d(-(n - 1), n - 1), major(0, 3);
        for (int i = 0; i < 2000; ++i) {
            const int x = px(rng), y = py(rng), minor = d(rng), m = major(rng);
            const int dx = m & 1 ? minor : m & 2 ? n - 1 : 1 - n;
            const int dy = m & 1 ? (m & 2 ? n - 1 : 1 - n) : minor;
            shortLines[n].push_back({x, y, x + dx, y + dy});
        }
    }
}

// Opens a fresh library image of w x h pixels (the library opens only one
// window per run, so it is started again).
void reopen(int w, int h)
{
    vx_exit();
    vx_init();
    openWin(w, h);
}

// The widest in-place loop of the baseline: AVX2 when the processor has it.
bool useAvx2()
{
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

void touch()
{
    benchmark::DoNotOptimize(vx_work.vram);
    benchmark::ClobberMemory();
}

// --- Baselines --------------------------------------------------------------

void BM_Memset(benchmark::State& state)
{
    for (auto _ : state) {
        std::memset(vx_work.vram, int(state.iterations()) & 0xFF, sizeof(int) * W * H);
        touch();
    }
}

// Each square clipped to the image, then one memset per row.
void BM_ClipMemset(benchmark::State& state)
{
    for (auto _ : state) {
        for (const Pos& p : squares) {
            const int x0 = std::max(p.x, 0), x1 = std::min(p.x + 64, W);
            const int y0 = std::max(p.y, 0), y1 = std::min(p.y + 64, H);
            for (int y = y0; y < y1; ++y)
                std::memset(vx_work.vram + y * W + x0, 0x5A, sizeof(int) * (x1 - x0));
        }
        touch();
    }
}

// Memset of each row of w x 64 rectangles at the squares' places, clipped.
void BM_MemsetRows(benchmark::State& state)
{
    const int w = int(state.range(0));
    for (auto _ : state) {
        for (const Pos& p : squares) {
            const int x0 = std::max(p.x, 0), x1 = std::min(p.x + w, W);
            const int y0 = std::max(p.y, 0), y1 = std::min(p.y + 64, H);
            for (int y = y0; y < y1; ++y)
                std::memset(vx_work.vram + y * W + x0, 0x5A, sizeof(int) * (x1 - x0));
        }
        touch();
    }
}

#if defined(__SSE2__)
// The whole w x h image in streaming stores, which write memory without
// reading it into the cache first: the limit of a fill beyond the last cache.
void BM_StreamFill(benchmark::State& state)
{
    reopen(int(state.range(0)), int(state.range(1)));
    const std::size_t n = std::size_t(vx_work.xsiz) * vx_work.ysiz;
    for (auto _ : state) {
        const __m128i v = _mm_set1_epi32(int(state.iterations()));
        int* p = vx_work.vram;
        std::size_t i = 0;
        for (; i < n && reinterpret_cast<std::uintptr_t>(p + i) % 16 != 0; ++i)
            p[i] = int(state.iterations());
        for (; i + 16 <= n; i += 16) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(p + i), v);
            _mm_stream_si128(reinterpret_cast<__m128i*>(p + i + 4), v);
            _mm_stream_si128(reinterpret_cast<__m128i*>(p + i + 8), v);
            _mm_stream_si128(reinterpret_cast<__m128i*>(p + i + 12), v);
        }
        for (; i < n; ++i)
            p[i] = int(state.iterations());
        _mm_sfence();
        touch();
    }
    reopen(W, H);
}

// p[i] = p[i] op c for mode 5 (AND), 6 (OR), 7 (XOR), by hand, four vectors a turn.
__m128i combine(int mode, __m128i p, __m128i c)
{
    return mode == 5 ? _mm_and_si128(p, c) : mode == 6 ? _mm_or_si128(p, c) : _mm_xor_si128(p, c);
}
int combine(int mode, int p, int c)
{
    return mode == 5 ? p & c : mode == 6 ? p | c : p ^ c;
}
template <int mode>
void inPlaceSse2(int* p, int n, int c)
{
    const __m128i v = _mm_set1_epi32(c);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i* q = reinterpret_cast<__m128i*>(p + i);
        const __m128i a = _mm_loadu_si128(q), b = _mm_loadu_si128(q + 1);
        const __m128i d = _mm_loadu_si128(q + 2), e = _mm_loadu_si128(q + 3);
        _mm_storeu_si128(q, combine(mode, a, v));
        _mm_storeu_si128(q + 1, combine(mode, b, v));
        _mm_storeu_si128(q + 2, combine(mode, d, v));
        _mm_storeu_si128(q + 3, combine(mode, e, v));
    }
    for (; i < n; ++i)
        p[i] = combine(mode, p[i], c);
}
#if defined(__x86_64__) && defined(__GNUC__)
#define VEXA_BENCH_AVX2 1
[[gnu::target("avx2")]] inline __m256i combine(int mode, __m256i p, __m256i c)
{
    return mode == 5 ? _mm256_and_si256(p, c) : mode == 6 ? _mm256_or_si256(p, c) : _mm256_xor_si256(p, c);
}
template <int mode>
[[gnu::target("avx2")]] void inPlaceAvx2(int* p, int n, int c)
{
    const __m256i v = _mm256_set1_epi32(c);
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i* q = reinterpret_cast<__m256i*>(p + i);
        const __m256i a = _mm256_loadu_si256(q), b = _mm256_loadu_si256(q + 1);
        const __m256i d = _mm256_loadu_si256(q + 2), e = _mm256_loadu_si256(q + 3);
        _mm256_storeu_si256(q, combine(mode, a, v));
        _mm256_storeu_si256(q + 1, combine(mode, b, v));
        _mm256_storeu_si256(q + 2, combine(mode, d, v));
        _mm256_storeu_si256(q + 3, combine(mode, e, v));
    }
    for (; i < n; ++i)
        p[i] = combine(mode, p[i], c);
}
#endif
// The whole image combined in place in draw mode range(0) (5, 6, 7).
template <int mode>
void inPlace(int* p, int n, int c)
{
#if defined(VEXA_BENCH_AVX2)
    if (useAvx2())
        return inPlaceAvx2<mode>(p, n, c);
#endif
    inPlaceSse2<mode>(p, n, c);
}
void BM_InPlace(benchmark::State& state)
{
    const int mode = int(state.range(0));
    for (auto _ : state) {
        const int c = int(state.iterations());
        if (mode == 5)
            inPlace<5>(vx_work.vram, W * H, c);
        else if (mode == 6)
            inPlace<6>(vx_work.vram, W * H, c);
        else
            inPlace<7>(vx_work.vram, W * H, c);
        touch();
    }
}

// A block drawn over the image with a key, by hand: each word of src that is
// not key replaces its pixel, in the widest vectors the processor has (the
// hand limit of putBlockKey in store mode).
void keySelectSse2(int* dst, const int* src, int n, int key)
{
    const __m128i k = _mm_set1_epi32(key);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 4));
        __m128i* q = reinterpret_cast<__m128i*>(dst + i);
        const __m128i d0 = _mm_loadu_si128(q), d1 = _mm_loadu_si128(q + 1);
        const __m128i m0 = _mm_cmpeq_epi32(s0, k), m1 = _mm_cmpeq_epi32(s1, k);
        _mm_storeu_si128(q, _mm_or_si128(_mm_and_si128(m0, d0), _mm_andnot_si128(m0, s0)));
        _mm_storeu_si128(q + 1, _mm_or_si128(_mm_and_si128(m1, d1), _mm_andnot_si128(m1, s1)));
    }
    for (; i < n; ++i)
        dst[i] = src[i] == key ? dst[i] : src[i];
}
#if defined(VEXA_BENCH_AVX2)
[[gnu::target("avx2")]] void keySelectAvx2(int* dst, const int* src, int n, int key)
{
    const __m256i k = _mm256_set1_epi32(key);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 8));
        __m256i* q = reinterpret_cast<__m256i*>(dst + i);
        const __m256i d0 = _mm256_loadu_si256(q), d1 = _mm256_loadu_si256(q + 1);
        _mm256_storeu_si256(q, _mm256_blendv_epi8(s0, d0, _mm256_cmpeq_epi32(s0, k)));
        _mm256_storeu_si256(q + 1, _mm256_blendv_epi8(s1, d1, _mm256_cmpeq_epi32(s1, k)));
    }
    for (; i < n; ++i)
        dst[i] = src[i] == key ? dst[i] : src[i];
}
#endif
#endif

// A naive DDA of drawLine's rule, inline in the loop that calls it: 32-bit
// fixed point, the slope's division, a bounds test per point, stores only.
inline void naiveLine(int* vram, int w, int h, int x0, int y0, int x1, int y1, int c)
{
    const int dx = x1 - x0, dy = y1 - y0, ax = std::abs(dx), ay = std::abs(dy);
    int n, sx, sy;
    if (ax >= ay) {
        n = ax + 1;
        sx = dx >= 0 ? 1024 : -1024;
        sy = (dy >= 0 ? dy + 1 : dy - 1) * 1024 / n;
    } else {
        n = ay + 1;
        sy = dy >= 0 ? 1024 : -1024;
        sx = (dx >= 0 ? dx + 1 : dx - 1) * 1024 / n;
    }
    int X = x0 * 1024, Y = y0 * 1024;
    for (int k = 0; k < n; ++k, X += sx, Y += sy) {
        const int x = X >> 10, y = Y >> 10;
        if (unsigned(x) < unsigned(w) && unsigned(y) < unsigned(h))
            vram[y * w + x] = c;
    }
}

void BM_NaiveLine(benchmark::State& state)
{
    const std::vector<Line>& ls = shortLines[state.range(0)];
    for (auto _ : state) {
        int* const vram = vx_work.vram;
        const int w = vx_work.xsiz, h = vx_work.ysiz;
        for (const Line& l : ls)
            naiveLine(vram, w, h, l.x0, l.y0, l.x1, l.y1, 0x5A5A5A);
        touch();
    }
}

void BM_RefPrintScreen(benchmark::State& state)
{
    static char line[80];
    std::fill(line, line + 79, 'x');
    for (auto _ : state) {
        ref::locate(model, 0, 0);
        for (int i = 0; i < 25; ++i)
            ref::vx_puts(model, line);
        benchmark::DoNotOptimize(model.vram.data());
    }
}

void BM_RefDrawLine(benchmark::State& state)
{
    for (auto _ : state) {
        for (const Line& l : lines)
            ref::drawLine(model, l.x0, l.y0, l.x1, l.y1);
        benchmark::DoNotOptimize(model.vram.data());
    }
}

void BM_RefSetPixLoop(benchmark::State& state)
{
    for (auto _ : state) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ref::setPix(model, x, y, rgb(x, y, 0));
        benchmark::DoNotOptimize(model.vram.data());
    }
}

// The pixels of the disk of radius r, by the header's rule dx^2 + dy^2 <= r^2 + r.
long long diskPixels(long long r)
{
    long long n = 0;
    for (long long dy = -r; dy <= r; ++dy)
        for (long long dx = -r; dx <= r; ++dx)
            n += dx * dx + dy * dy <= r * r + r;
    return n;
}

// memset of as many pixels as fillCircle of radius 150 fills.
void BM_MemsetDisk(benchmark::State& state)
{
    static const long long n = diskPixels(150);
    for (auto _ : state) {
        std::memset(vx_work.vram, int(state.iterations()) & 0xFF, sizeof(int) * std::size_t(n));
        touch();
    }
}

void BM_Memcpy(benchmark::State& state)
{
    static std::vector<int> src(std::size_t(W) * H, 0x123456);
    for (auto _ : state) {
        std::memcpy(vx_work.vram, src.data(), sizeof(int) * W * H);
        touch();
    }
}

// The midpoint circle a program would write, through setPix: eight points
// per step (points on the diagonals and axes plotted more than once, as
// such a loop does).
void BM_MidpointSetPix(benchmark::State& state)
{
    for (auto _ : state) {
        const int cx = 320, cy = 200, c = int(state.iterations());
        int x = 150, y = 0, err = 1 - x;
        while (x >= y) {
            setPix(cx + x, cy + y, c), setPix(cx - x, cy + y, c), setPix(cx + x, cy - y, c), setPix(cx - x, cy - y, c);
            setPix(cx + y, cy + x, c), setPix(cx - y, cy + x, c), setPix(cx + y, cy - x, c), setPix(cx - y, cy - x, c);
            ++y;
            if (err < 0) {
                err += 2 * y + 1;
            } else {
                --x;
                err += 2 * (y - x) + 1;
            }
        }
        touch();
    }
}

// The outline of drawCircle's rule for a circle inside the image, by hand:
// the eighth dx >= dy >= 0 walked row by row with the rule's squares kept by
// additions, each of its pixels stored into its eight mirror images through
// row offsets kept by additions. The hand limit of drawCircle.
void octantWalk(int* centre, std::ptrdiff_t w, int r, int c)
{
    using u64 = std::uint64_t;
    const u64 A = u64(2 * r + 1), R = A * A * A * A, A4 = 4 * A * A;
    long long a = r, next = r; // the widths of rows t and t + 1
    u64 P = u64(2 * r) * A * u64(2 * r) * A, Q = A4;
    while (next > 0 && P + Q > R)
        P -= A4 * u64(2 * next - 1), --next;
    std::ptrdiff_t tw = 0;
    for (long long t = 0; a >= t; ++t, tw += w) {
        const long long lo = std::max(std::min(next + 1, a), t);
        for (std::ptrdiff_t u = lo, uw = lo * w; u <= a; ++u, uw += w) {
            const std::ptrdiff_t v = std::ptrdiff_t(t);
            centre[tw + u] = c, centre[tw - u] = c, centre[-tw + u] = c, centre[-tw - u] = c;
            centre[uw + v] = c, centre[uw - v] = c, centre[-uw + v] = c, centre[-uw - v] = c;
        }
        a = next;
        Q += A4 * u64(2 * (t + 1) + 1);
        if (t + 2 > r)
            next = -1;
        else
            while (next > 0 && P + Q > R)
                P -= A4 * u64(2 * next - 1), --next;
    }
}
void BM_OctantWalk(benchmark::State& state)
{
    for (auto _ : state) {
        octantWalk(vx_work.vram + 200 * W + 320, W, 150, int(state.iterations()));
        touch();
    }
}

// A screenful of glyphs of 8 x 16 (25 lines of 79) plotted one ink pixel
// at a time through setPix, as a program would draw text over a picture.
void BM_TextSetPix(benchmark::State& state)
{
    for (auto _ : state) {
        for (int l = 0; l < 25; ++l)
            for (int k = 0; k < 79; ++k) {
                const unsigned char* g = &hankaku[16 * ('A' + (k + l) % 26)];
                for (int r = 0; r < 16; ++r)
                    for (int b = 0; b < 8; ++b)
                        if ((g[r] >> (7 - b)) & 1)
                            setPix(8 * k + b, 16 * l + r, 0xFFFFFF);
            }
        touch();
    }
}

#if defined(__SSE2__)
// drawText's floor: the same screenful's ink written by hand in SSE2, each
// glyph row's mask from a table of the 256 rows and the colour selected in.
void BM_InkSse2(benchmark::State& state)
{
    alignas(16) static int masks[256][8];
    for (int v = 0; v < 256; ++v)
        for (int b = 0; b < 8; ++b)
            masks[v][b] = (v >> (7 - b)) & 1 ? -1 : 0;
    const __m128i c = _mm_set1_epi32(0xFFFFFF);
    for (auto _ : state) {
        for (int l = 0; l < 25; ++l)
            for (int k = 0; k < 79; ++k) {
                const unsigned char* g = &hankaku[16 * ('A' + (k + l) % 26)];
                for (int r = 0; r < 16; ++r) {
                    if (g[r] == 0)
                        continue;
                    const __m128i* m = reinterpret_cast<const __m128i*>(masks[g[r]]);
                    __m128i* q = reinterpret_cast<__m128i*>(vx_work.vram + (16 * l + r) * W + 8 * k);
                    const __m128i m0 = _mm_load_si128(m), m1 = _mm_load_si128(m + 1);
                    _mm_storeu_si128(q, _mm_or_si128(_mm_andnot_si128(m0, _mm_loadu_si128(q)), _mm_and_si128(m0, c)));
                    _mm_storeu_si128(q + 1,
                                     _mm_or_si128(_mm_andnot_si128(m1, _mm_loadu_si128(q + 1)), _mm_and_si128(m1, c)));
                }
            }
        touch();
    }
}
#endif

// The cell text path's floor: the same screenful copied from an atlas of
// prepared glyphs, each character 16 row copies of 8 pixels.
void BM_AtlasCopy(benchmark::State& state)
{
    static int atlas[256][16][8];
    for (int c = 0; c < 256; ++c)
        for (int r = 0; r < 16; ++r)
            for (int b = 0; b < 8; ++b)
                atlas[c][r][b] = (hankaku[16 * c + r] >> (7 - b)) & 1 ? 0x7F7F7F : 0;
    for (auto _ : state) {
        for (int l = 0; l < 25; ++l)
            for (int k = 0; k < 79; ++k)
                for (int r = 0; r < 16; ++r)
                    std::memcpy(vx_work.vram + (16 * l + r) * W + 8 * k, atlas['x'][r], sizeof atlas['x'][r]);
        touch();
    }
}

// --- The peer: SDL2's software renderer --------------------------------------

void sdlDone()
{
    SDL_RenderFlush(renderer); // draw what the renderer has queued
    benchmark::DoNotOptimize(surface->pixels);
    benchmark::ClobberMemory();
}

void BM_SdlFillImage(benchmark::State& state)
{
    for (auto _ : state) {
        SDL_SetRenderDrawColor(renderer, Uint8(state.iterations()), 0x40, 0x80, 0xFF);
        SDL_RenderFillRect(renderer, nullptr);
        sdlDone();
    }
}

// The whole image of range(0) x range(1) pixels, on a surface of that size.
void BM_SdlFillSize(benchmark::State& state)
{
    SDL_Surface* big = SDL_CreateRGBSurfaceWithFormat(0, int(state.range(0)), int(state.range(1)), 32,
                                                      SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* r = big ? SDL_CreateSoftwareRenderer(big) : nullptr;
    if (!r) {
        state.SkipWithError("no SDL surface of that size");
        return;
    }
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    for (auto _ : state) {
        SDL_SetRenderDrawColor(r, Uint8(state.iterations()), 0x40, 0x80, 0xFF);
        SDL_RenderFillRect(r, nullptr);
        SDL_RenderFlush(r);
        benchmark::DoNotOptimize(big->pixels);
        benchmark::ClobberMemory();
    }
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(big);
}

void BM_SdlFillSquares(benchmark::State& state)
{
    for (auto _ : state) {
        for (const Pos& p : squares) {
            const SDL_Rect r{p.x, p.y, 64, 64};
            SDL_RenderFillRect(renderer, &r);
        }
        sdlDone();
    }
}

void BM_SdlDrawLine(benchmark::State& state)
{
    for (auto _ : state) {
        for (const Line& l : lines)
            SDL_RenderDrawLine(renderer, l.x0, l.y0, l.x1, l.y1);
        sdlDone();
    }
}

// --- The library --------------------------------------------------------------

// fillRect of the whole image in draw mode range(0): 4 store, 5 AND, 6 OR, 7 XOR.
void BM_FillImage(benchmark::State& state)
{
    setMode(int(state.range(0)));
    for (auto _ : state) {
        setCol(int(state.iterations()));
        fillRect(W, H, 0, 0);
        touch();
    }
    setMode(4);
}

// fillRect of a whole image of range(0) x range(1) pixels, in store mode.
void BM_FillSize(benchmark::State& state)
{
    reopen(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        setCol(int(state.iterations()));
        fillRect(vx_work.xsiz, vx_work.ysiz, 0, 0);
        touch();
    }
    reopen(W, H);
}

// fillRect of range(0) x 64 rectangles at the squares' places.
void BM_FillRows(benchmark::State& state)
{
    const int w = int(state.range(0));
    setCol(0x5A5A5A);
    for (auto _ : state) {
        for (const Pos& p : squares)
            fillRect(w, 64, p.x, p.y);
        touch();
    }
}

void BM_FillSquares(benchmark::State& state)
{
    setCol(0x5A5A5A);
    for (auto _ : state) {
        for (const Pos& p : squares)
            fillRect(64, 64, p.x, p.y);
        touch();
    }
}

void BM_Cls(benchmark::State& state)
{
    for (auto _ : state) {
        setBCol(int(state.iterations()));
        cls();
        touch();
    }
    setBCol(0);
}

// A screenful of text: 25 lines of 79 characters.
void BM_PrintScreen(benchmark::State& state)
{
    static char line[80];
    std::fill(line, line + 79, 'x');
    for (auto _ : state) {
        locate(0, 0);
        for (int i = 0; i < 25; ++i)
            vx_puts(line);
        touch();
    }
}

void BM_DrawLine(benchmark::State& state)
{
    for (auto _ : state) {
        for (const Line& l : lines)
            drawLine(l.x0, l.y0, l.x1, l.y1);
        touch();
    }
}

void BM_ShortLine(benchmark::State& state)
{
    const std::vector<Line>& ls = shortLines[state.range(0)];
    setCol(0x5A5A5A);
    for (auto _ : state) {
        for (const Line& l : ls)
            drawLine(l.x0, l.y0, l.x1, l.y1);
        touch();
    }
}

// The same loop as BM_SetPixLoop, in a source built without link-time optimisation.
void BM_SetPixLoopNoLto(benchmark::State& state)
{
    for (auto _ : state) {
        programSetPixLoop(W, H);
        touch();
    }
}

// A program's own loop over every pixel, as ramp draws its gradient.
void BM_SetPixLoop(benchmark::State& state)
{
    for (auto _ : state) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                setPix(x, y, rgb(x, y, 0));
        touch();
    }
}

void BM_FillCircle(benchmark::State& state)
{
    for (auto _ : state) {
        setCol(int(state.iterations()));
        fillCircle(320, 200, 150);
        touch();
    }
}

void BM_DrawCircle(benchmark::State& state)
{
    for (auto _ : state) {
        setCol(int(state.iterations()));
        drawCircle(320, 200, 150);
        touch();
    }
}

// putBlock of a whole image in store mode, and putBlockKey of one whose
// every fourth word is the key.
void BM_PutBlock(benchmark::State& state)
{
    static std::vector<int> block(std::size_t(W) * H, 0x123456);
    for (auto _ : state) {
        putBlock(W, H, 0, 0, block.data());
        touch();
    }
}

void BM_PutBlockKey(benchmark::State& state)
{
    static std::vector<int> block = [] {
        std::vector<int> b(std::size_t(W) * H, 0x123456);
        for (std::size_t i = 0; i < b.size(); i += 4)
            b[i] = vx_transparent;
        return b;
    }();
    for (auto _ : state) {
        putBlockKey(W, H, 0, 0, block.data(), vx_transparent);
        touch();
    }
}

// The same block as BM_PutBlockKey through the hand-written select loop.
void BM_KeySelect(benchmark::State& state)
{
    static std::vector<int> block = [] {
        std::vector<int> b(std::size_t(W) * H, 0x123456);
        for (std::size_t i = 0; i < b.size(); i += 4)
            b[i] = vx_transparent;
        return b;
    }();
    for (auto _ : state) {
#if defined(VEXA_BENCH_AVX2)
        if (useAvx2())
            keySelectAvx2(vx_work.vram, block.data(), W * H, vx_transparent);
        else
#endif
            keySelectSse2(vx_work.vram, block.data(), W * H, vx_transparent);
        touch();
    }
}

// paint of the whole image (range(0) 0), or of the open part of a maze
// whose walls are about a tenth of the pixels (1); each run turns the region's
// colour to another one in XOR, so that the next run paints it again.
void BM_Paint(benchmark::State& state)
{
    setCol(0);
    fillRect(W, H, 0, 0);
    if (state.range(0) == 1) {
        // Rooms of 20 x 20 pixels: a wall on each room's top and left edge
        // (a tenth of the pixels), each with a door of 4 at a random place.
        std::mt19937 rng(7);
        setCol(0xFFFFFF);
        for (int y = 0; y < H; y += 20)
            for (int x = 0; x < W; x += 20) {
                fillRect(20, 1, x, y);
                fillRect(1, 20, x, y);
                setCol(0);
                fillRect(4, 1, x + 2 + int(rng() % 14), y);
                fillRect(1, 4, x, y + 2 + int(rng() % 14));
                setCol(0xFFFFFF);
            }
    }
    setMode(vx_xor);
    setCol(0x010101);
    for (auto _ : state) {
        paint(5, 5);
        touch();
    }
    setMode(vx_store);
}

void BM_DrawTextScreen(benchmark::State& state)
{
    static char screen[25][80];
    for (int l = 0; l < 25; ++l) {
        for (int k = 0; k < 79; ++k)
            screen[l][k] = char('A' + (k + l) % 26);
        screen[l][79] = 0;
    }
    setCol(0xFFFFFF);
    for (auto _ : state) {
        for (int l = 0; l < 25; ++l)
            drawText(0, 16 * l, "%s", screen[l]);
        touch();
    }
}

// Five runs of each, whose median gives the ratios: the machine may be
// shared with other work.
#define VEXA_BENCHMARK(...) BENCHMARK(__VA_ARGS__)->Repetitions(5)->ReportAggregatesOnly(true)
VEXA_BENCHMARK(BM_Memset);
VEXA_BENCHMARK(BM_ClipMemset);
void rowWidthArgs(benchmark::internal::Benchmark* b)
{
    for (int w : rowWidths)
        b->Arg(w);
}
void fillSizeArgs(benchmark::internal::Benchmark* b)
{
    for (const auto& s : fillSizes)
        b->Args({s[0], s[1]});
}
void shortLengthArgs(benchmark::internal::Benchmark* b)
{
    for (int n : shortLengths)
        b->Arg(n);
}
VEXA_BENCHMARK(BM_MemsetRows)->Apply(rowWidthArgs);
#if defined(__SSE2__)
VEXA_BENCHMARK(BM_StreamFill)->Args({3840, 2160});
VEXA_BENCHMARK(BM_InPlace)->Arg(5)->Arg(6)->Arg(7);
#endif
VEXA_BENCHMARK(BM_NaiveLine)->Apply(shortLengthArgs);
VEXA_BENCHMARK(BM_RefPrintScreen);
VEXA_BENCHMARK(BM_RefDrawLine);
VEXA_BENCHMARK(BM_RefSetPixLoop);
VEXA_BENCHMARK(BM_SdlFillImage);
VEXA_BENCHMARK(BM_SdlFillSize)->Apply(fillSizeArgs);
VEXA_BENCHMARK(BM_SdlFillSquares);
VEXA_BENCHMARK(BM_SdlDrawLine);
VEXA_BENCHMARK(BM_FillImage)->Arg(4)->Arg(5)->Arg(6)->Arg(7);
VEXA_BENCHMARK(BM_FillSize)->Apply(fillSizeArgs);
VEXA_BENCHMARK(BM_FillRows)->Apply(rowWidthArgs);
VEXA_BENCHMARK(BM_FillSquares);
VEXA_BENCHMARK(BM_Cls);
VEXA_BENCHMARK(BM_PrintScreen);
VEXA_BENCHMARK(BM_DrawLine);
VEXA_BENCHMARK(BM_ShortLine)->Apply(shortLengthArgs);
VEXA_BENCHMARK(BM_SetPixLoop);
VEXA_BENCHMARK(BM_SetPixLoopNoLto);
VEXA_BENCHMARK(BM_MemsetDisk);
VEXA_BENCHMARK(BM_Memcpy);
VEXA_BENCHMARK(BM_MidpointSetPix);
VEXA_BENCHMARK(BM_TextSetPix);
VEXA_BENCHMARK(BM_AtlasCopy);
VEXA_BENCHMARK(BM_FillCircle);
VEXA_BENCHMARK(BM_DrawCircle);
VEXA_BENCHMARK(BM_OctantWalk);
VEXA_BENCHMARK(BM_PutBlock);
VEXA_BENCHMARK(BM_PutBlockKey);
#if defined(__SSE2__)
VEXA_BENCHMARK(BM_KeySelect);
#endif
VEXA_BENCHMARK(BM_Paint)->Arg(0)->Arg(1);
VEXA_BENCHMARK(BM_DrawTextScreen);
#if defined(__SSE2__)
VEXA_BENCHMARK(BM_InkSse2);
#endif

} // namespace

int main(int argc, char** argv)
{
    // The repetitions of all benchmarks run in a random order, interleaved,
    // so that other work on a shared machine slows a library row and its
    // baseline alike; a flag on the command line still decides.
    std::vector<char*> flags(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    flags.insert(flags.begin() + 1, interleave);
    int count = int(flags.size());
    benchmark::Initialize(&count, flags.data());
    makeInputs();
    vx_init();
    openWin(W, H);
    ref::openWin(model, W, H);
    surface = SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_ARGB8888);
    renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (!renderer) {
        std::fprintf(stderr, "library_bench: no SDL software renderer: %s\n", SDL_GetError());
        return 1;
    }
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer, 0x5A, 0x5A, 0x5A, 0xFF);

    Collect report;
    benchmark::RunSpecifiedBenchmarks(&report);

    // Baseline time / library time, beside the goal (a ratio at least this).
    struct Row {
        std::string what, base, lib;
        double goal;
    };
    const std::string inPlaceLoop = useAvx2() ? "in-place AVX2 loop" : "in-place SSE2 loop";
    std::vector<Row> rows = {
        {"fillRect whole image, store   vs memset", "BM_Memset/", "BM_FillImage/4", 0.9},
        {"fillRect whole image, AND     vs " + inPlaceLoop, "BM_InPlace/5", "BM_FillImage/5", 0.9},
        {"fillRect whole image, OR      vs " + inPlaceLoop, "BM_InPlace/6", "BM_FillImage/6", 0.9},
        {"fillRect whole image, XOR     vs " + inPlaceLoop, "BM_InPlace/7", "BM_FillImage/7", 0.9},
        {"fillRect 3840x2160, store vs streaming stores", "BM_StreamFill/3840/2160", "BM_FillSize/3840/2160", 1},
    };
    for (const auto& f : fillSizes) {
        const std::string size = std::to_string(f[0]) + "x" + std::to_string(f[1]);
        const std::string args = std::to_string(f[0]) + "/" + std::to_string(f[1]);
        rows.push_back({"fillRect " + size + ", store vs SDL2 RenderFillRect", "BM_SdlFillSize/" + args,
                        "BM_FillSize/" + args, 1});
    }
    rows.push_back({"fillRect 64x64, partly clipped vs clip + memset", "BM_ClipMemset/", "BM_FillSquares/", 0.7});
    for (int w : rowWidths)
        rows.push_back({"fillRect " + std::to_string(w) + "x64 vs clip + memset per row",
                        "BM_MemsetRows/" + std::to_string(w), "BM_FillRows/" + std::to_string(w), 0.95});
    rows.push_back({"cls                           vs memset", "BM_Memset/", "BM_Cls/", 0.5});
    rows.push_back({"vx_puts of a screen  vs 64 setPix0 per cell", "BM_RefPrintScreen/", "BM_PrintScreen/", 5});
    rows.push_back({"drawLine, 2000 lines vs per-pixel setPix", "BM_RefDrawLine/", "BM_DrawLine/", 2.5});
    rows.push_back({"drawLine, 2000 lines vs SDL2 RenderDrawLine", "BM_SdlDrawLine/", "BM_DrawLine/", 1.6});
    for (int n : shortLengths)
        rows.push_back({"drawLine of " + std::to_string(n) + " points vs naive inline DDA",
                        "BM_NaiveLine/" + std::to_string(n), "BM_ShortLine/" + std::to_string(n), 1});
    rows.push_back({"setPix loop  vs out-of-line literal setPix", "BM_RefSetPixLoop/", "BM_SetPixLoop/", 1.5});
    rows.push_back({"setPix loop, no LTO vs out-of-line literal", "BM_RefSetPixLoop/", "BM_SetPixLoopNoLto/", 2});
    rows.push_back({"fillCircle r 150     vs memset of its pixels", "BM_MemsetDisk/", "BM_FillCircle/", 0.5});
    rows.push_back({"drawCircle r 150     vs midpoint through setPix", "BM_MidpointSetPix/", "BM_DrawCircle/", 2});
    rows.push_back({"drawCircle r 150     vs an octant walk of its pixels", "BM_OctantWalk/", "BM_DrawCircle/", 0.9});
    rows.push_back({"putBlock whole image, store   vs memcpy", "BM_Memcpy/", "BM_PutBlock/", 0.8});
    rows.push_back({"putBlockKey whole image       vs memcpy", "BM_Memcpy/", "BM_PutBlockKey/", 0.5});
    rows.push_back({"putBlockKey whole image       vs " + std::string(useAvx2() ? "AVX2" : "SSE2") + " select loop",
                    "BM_KeySelect/", "BM_PutBlockKey/", 0.9});
    rows.push_back({"paint of an empty image       vs memset", "BM_Memset/", "BM_Paint/0", 0.25});
    rows.push_back({"paint of a maze (10% walls)   vs memset", "BM_Memset/", "BM_Paint/1", 0.1});
    rows.push_back({"drawText of a screen vs its ink through setPix", "BM_TextSetPix/", "BM_DrawTextScreen/", 3});
    rows.push_back({"drawText of a screen vs its ink in SSE2", "BM_InkSse2/", "BM_DrawTextScreen/", 0.8});
    rows.push_back({"vx_puts of a screen  vs copies from an atlas", "BM_AtlasCopy/", "BM_PrintScreen/", 0.8});
    rows.push_back({"fillRect whole image vs SDL2 RenderFillRect", "BM_SdlFillImage/", "BM_FillImage/4", 0});
    rows.push_back({"fillRect 64x64       vs SDL2 RenderFillRect", "BM_SdlFillSquares/", "BM_FillSquares/", 0});
    std::printf("\n%-54s %7s %6s\n", "library against its baseline", "ratio", "goal");
    for (const auto& r : rows) {
        const double base = report.typical(r.base), lib = report.typical(r.lib);
        if (base <= 0 || lib <= 0)
            continue;
        const double ratio = base / lib;
        if (r.goal > 0)
            std::printf("%-54s %6.2fx %5.2fx %s\n", r.what.c_str(), ratio, r.goal, ratio >= r.goal ? "met" : "MISSED");
        else
            std::printf("%-54s %6.2fx %6s\n", r.what.c_str(), ratio, "-");
    }
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    vx_exit();
    benchmark::Shutdown();
    return 0;
}
