// The library's drawing, each against a baseline measured in the same run:
//   fills and cls      memset of the same bytes (clip + memset per row for
//                      rectangles partly outside), the least any fill costs
//   text, lines, setPix the literal per-pixel rules of tests/support/reference.h,
//                      built out of line: what the library would cost
//                      without its fast paths
//   fills and lines    SDL2's software renderer on a surface of the same
//                      size, as a peer
// After the runs it prints each ratio, baseline time / library time (medians
// of five runs; above 1 the library is faster), beside its goal. Runs on the
// recording test driver: no window.
#include "collect.h"
#include "reference.h"
#include "testdrv.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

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

// Five runs of each, whose median gives the ratios: the machine may be
// shared with other work.
#define VEXA_BENCHMARK(...) BENCHMARK(__VA_ARGS__)->Repetitions(5)->ReportAggregatesOnly(true)
VEXA_BENCHMARK(BM_Memset);
VEXA_BENCHMARK(BM_ClipMemset);
VEXA_BENCHMARK(BM_RefPrintScreen);
VEXA_BENCHMARK(BM_RefDrawLine);
VEXA_BENCHMARK(BM_RefSetPixLoop);
VEXA_BENCHMARK(BM_SdlFillImage);
VEXA_BENCHMARK(BM_SdlFillSquares);
VEXA_BENCHMARK(BM_SdlDrawLine);
VEXA_BENCHMARK(BM_FillImage)->Arg(4)->Arg(5)->Arg(6)->Arg(7);
VEXA_BENCHMARK(BM_FillSquares);
VEXA_BENCHMARK(BM_Cls);
VEXA_BENCHMARK(BM_PrintScreen);
VEXA_BENCHMARK(BM_DrawLine);
VEXA_BENCHMARK(BM_SetPixLoop);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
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
    const struct {
        const char* what;
        const char* base;
        const char* lib;
        double goal;
    } rows[] = {
        {"fillRect whole image, store   vs memset", "BM_Memset/", "BM_FillImage/4", 0.9},
        {"fillRect whole image, AND     vs memset", "BM_Memset/", "BM_FillImage/5", 0.7},
        {"fillRect whole image, OR      vs memset", "BM_Memset/", "BM_FillImage/6", 0.7},
        {"fillRect whole image, XOR     vs memset", "BM_Memset/", "BM_FillImage/7", 0.7},
        {"fillRect 64x64, partly clipped vs clip + memset", "BM_ClipMemset/", "BM_FillSquares/", 0.7},
        {"cls                           vs memset", "BM_Memset/", "BM_Cls/", 0.5},
        {"vx_puts of a screen  vs 64 setPix0 per cell", "BM_RefPrintScreen/", "BM_PrintScreen/", 5},
        {"drawLine, 2000 lines vs per-pixel setPix", "BM_RefDrawLine/", "BM_DrawLine/", 2.5},
        {"drawLine, 2000 lines vs SDL2 RenderDrawLine", "BM_SdlDrawLine/", "BM_DrawLine/", 1},
        {"setPix loop  vs out-of-line literal setPix", "BM_RefSetPixLoop/", "BM_SetPixLoop/", 1.5},
        {"fillRect whole image vs SDL2 RenderFillRect", "BM_SdlFillImage/", "BM_FillImage/4", 0},
        {"fillRect 64x64       vs SDL2 RenderFillRect", "BM_SdlFillSquares/", "BM_FillSquares/", 0},
    };
    std::printf("\n%-50s %7s %6s\n", "library against its baseline", "ratio", "goal");
    for (const auto& r : rows) {
        const double base = report.typical(r.base), lib = report.typical(r.lib);
        if (base <= 0 || lib <= 0)
            continue;
        const double ratio = base / lib;
        if (r.goal > 0)
            std::printf("%-50s %6.2fx %5.2fx %s\n", r.what, ratio, r.goal, ratio >= r.goal ? "met" : "MISSED");
        else
            std::printf("%-50s %6.2fx %6s\n", r.what, ratio, "-");
    }
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    vx_exit();
    benchmark::Shutdown();
    return 0;
}
