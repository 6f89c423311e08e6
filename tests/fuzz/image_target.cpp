// The image decoder's fuzz target: any bytes through vx_decodeImage, the
// decoder behind loadImage. It must never crash, leak or allocate without
// bound (libFuzzer's -rss_limit_mb and -malloc_limit_mb catch that), and
// what it accepts must be an image within the limits whose every word is a
// colour word 0x00RRGGBB or vx_transparent.
#include "imagedecode.h"
#include "vexa.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    int w = -1, h = -1;
    const char* why = nullptr;
    int* words = vx_decodeImage(data, size, &w, &h, &why);
    if (!words) {
        if (w != 0 || h != 0 || !why) {
            std::fprintf(stderr, "vexa fuzz: a failure left %d x %d and %s\n", w, h, why ? why : "no reason");
            std::abort();
        }
        return 0;
    }
    if (w < 1 || h < 1 || w > vx_imageMaxSide || h > vx_imageMaxSide || (long long)w * h > vx_imageMaxPixels) {
        std::fprintf(stderr, "vexa fuzz: an image of %d x %d was accepted\n", w, h);
        std::abort();
    }
    for (long long i = 0; i < (long long)w * h; ++i)
        if (words[i] != vx_transparent && (words[i] & ~0xFFFFFF) != 0) {
            std::fprintf(stderr, "vexa fuzz: word %lld is %08X\n", i, unsigned(words[i]));
            std::abort();
        }
    std::free(words);
    return 0;
}
