// The image decoder's fuzz target: any bytes through vx_decodeImage, the
// decoder behind loadImage. It must never crash, leak or allocate without
// bound (libFuzzer's -rss_limit_mb and -malloc_limit_mb catch that), and
// what it accepts must be an image within the limits whose every word is a
// colour word 0x00RRGGBB or vx_transparent. A PNG that libpng reads too
// must come out as libpng reads it, pixel for pixel, under the rule of
// vexa.h (8-bit samples, 16-bit ones by their high byte, alpha below 128
// transparent). Every word is looked at, so that a run under valgrind finds
// a pixel left uninitialised.
#include "imagedecode.h"
#include "vexa.h"

#if defined(VEXA_FUZZ_LIBPNG)
#include <png.h>
#endif

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

[[noreturn]] void abortWith(const char* what, long long a, long long b)
{
    std::fprintf(stderr, "vexa fuzz: %s (%lld, %lld)\n", what, a, b);
    std::abort();
}

#if defined(VEXA_FUZZ_LIBPNG)
struct Bytes {
    const std::uint8_t* data;
    std::size_t size, at;
};

void readBytes(png_structp png, png_bytep out, png_size_t n)
{
    Bytes& b = *static_cast<Bytes*>(png_get_io_ptr(png));
    if (n > b.size - b.at)
        png_error(png, "cut off");
    std::memcpy(out, b.data + b.at, n);
    b.at += n;
}

void quietError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void quietWarning(png_structp, png_const_charp)
{
}

// libpng's reading of a PNG as 8-bit RGBA, or false where it refuses it.
bool libpngReads(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& rgba, png_uint_32& w,
                 png_uint_32& h)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    Bytes in{data, size, 0};
    std::vector<png_bytep> rows;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_set_user_limits(png, vx_imageMaxSide, vx_imageMaxSide);
    png_set_read_fn(png, &in, readBytes);
    png_read_info(png, info);
    w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if ((unsigned long long)w * h > vx_imageMaxPixels)
        png_error(png, "too large");
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    rgba.assign(std::size_t(w) * h * 4, 0);
    for (png_uint_32 y = 0; y < h; ++y)
        rows.push_back(rgba.data() + std::size_t(y) * w * 4);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

void compareWithLibpng(const std::uint8_t* data, std::size_t size, const int* words, int w, int h)
{
    std::vector<std::uint8_t> rgba;
    png_uint_32 lw = 0, lh = 0;
    if (size < 8 || std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) != 0 || !libpngReads(data, size, rgba, lw, lh))
        return;
    if (lw != png_uint_32(w) || lh != png_uint_32(h))
        abortWith("libpng reads another size", lw, lh);
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
        const std::uint8_t* p = &rgba[4 * i];
        const int want = p[3] < 128 ? vx_transparent : p[0] << 16 | p[1] << 8 | p[2];
        if (words[i] != want)
            abortWith("libpng reads another pixel (index, libpng's word)", (long long)i, want);
    }
}
#endif

} // namespace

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
    if (w < 1 || h < 1 || w > vx_imageMaxSide || h > vx_imageMaxSide || (long long)w * h > vx_imageMaxPixels)
        abortWith("an image of this size was accepted", w, h);
    for (long long i = 0; i < (long long)w * h; ++i)
        if (words[i] != vx_transparent && (words[i] & ~0xFFFFFF) != 0)
            abortWith("a word is no colour word (index, word)", i, unsigned(words[i]));
#if defined(VEXA_FUZZ_LIBPNG)
    compareWithLibpng(data, size, words, w, h);
#endif
    std::free(words);
    return 0;
}
