// The library's drawing costs, each against a baseline in the same run: a
// plain store of the same number of pixels straight into the image, the least
// any drawing of them could cost. Everything goes through setPix (or setPix0
// for text) one pixel at a time, with its bounds test and draw mode; the
// ratios say what that costs. Runs on the recording test driver: no window.
#include "collect.h"
#include "testdrv.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace {

constexpr int W = 640, H = 400;

// A plain store of n pixels, which the compiler cannot drop.
void store(int n, int c)
{
    std::fill(vx_work.vram, vx_work.vram + n, c);
    benchmark::DoNotOptimize(vx_work.vram);
    benchmark::ClobberMemory();
}

void BM_StorePixels(benchmark::State& state)
{
    for (auto _ : state)
        store(W * H, int(state.iterations()));
    state.SetItemsProcessed(state.iterations() * W * H);
}

void BM_FillRect(benchmark::State& state)
{
    setMode(int(state.range(0)));
    for (auto _ : state) {
        setCol(int(state.iterations()));
        fillRect(W, H, 0, 0);
    }
    setMode(4);
    state.SetItemsProcessed(state.iterations() * W * H);
}

// A rectangle almost wholly outside the image: only its visible 10 x 10
// corner costs anything.
void BM_FillRectMostlyOutside(benchmark::State& state)
{
    for (auto _ : state)
        fillRect(INT_MAX, INT_MAX, W - 10, H - 10);
    state.SetItemsProcessed(state.iterations() * 100);
}

// A program's own loop over every pixel, as ramp draws its gradient.
void BM_SetPixLoop(benchmark::State& state)
{
    for (auto _ : state)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                setPix(x, y, rgb(x, y, 0));
    state.SetItemsProcessed(state.iterations() * W * H);
}

// Lines from the centre to every 4th pixel of the border: 500 lines of 200 to
// 320 points each.
void BM_DrawLine(benchmark::State& state)
{
    long long points = 0;
    for (auto _ : state) {
        points = 0;
        for (int x = 0; x < W; x += 4) {
            drawLine(W / 2, H / 2, x, 0);
            drawLine(W / 2, H / 2, x, H - 1);
            points += 2 * (std::max(std::abs(x - W / 2), H / 2) + 1);
        }
        for (int y = 0; y < H; y += 4) {
            drawLine(W / 2, H / 2, 0, y);
            drawLine(W / 2, H / 2, W - 1, y);
            points += 2 * (W / 2 + 1);
        }
    }
    state.SetItemsProcessed(state.iterations() * points);
}

// A screenful of text: 25 lines of 79 characters, 128 pixels each.
void BM_PrintScreen(benchmark::State& state)
{
    static char line[80];
    std::fill(line, line + 79, 'x');
    for (auto _ : state) {
        locate(0, 0);
        for (int i = 0; i < 25; ++i)
            vx_puts(line);
    }
    state.SetItemsProcessed(state.iterations() * 25 * 79 * 128);
}

BENCHMARK(BM_StorePixels);
BENCHMARK(BM_FillRect)->Arg(4)->Arg(7);
BENCHMARK(BM_FillRectMostlyOutside);
BENCHMARK(BM_SetPixLoop);
BENCHMARK(BM_DrawLine);
BENCHMARK(BM_PrintScreen);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vx_init();
    openWin(W, H);
    Collect report;
    benchmark::RunSpecifiedBenchmarks(&report);
    // Time per pixel of each against the plain store's.
    const double base = report.ms("BM_StorePixels/") / (W * H);
    const struct {
        const char* key;
        double pixels;
        const char* what;
    } rows[] = {
        {"BM_FillRect/4", W * H, "fillRect of the whole image, store mode"},
        {"BM_FillRect/7", W * H, "fillRect of the whole image, XOR mode"},
        {"BM_SetPixLoop/", W * H, "setPix(x, y, rgb(x, y, 0)) over the image"},
        {"BM_PrintScreen/", 25 * 79 * 128, "vx_puts of a screenful of text"},
    };
    if (base > 0)
        for (const auto& r : rows)
            if (double t = report.ms(r.key); t > 0)
                std::printf("%-44s %5.1f times the plain store, per pixel\n", r.what, t / r.pixels / base);
    vx_exit();
    benchmark::Shutdown();
    return 0;
}
