// The image decoder (vx_decodeImage, behind loadImage) against libpng
// reading the same PNG to 8-bit RGBA, the baseline: a 1024 x 1024 RGB
// photograph-like image and a 1024 x 1024 paletted one, each built here in
// memory. The decoder checks every chunk's CRC and the data's Adler-32
// besides decoding; libpng checks them as it reads.
#include "imagedecode.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int side = 1024;

// Appends v most significant byte first, the order PNG uses for its integers: 1024 goes in as 00
// 00 04 00.
void be32(std::vector<unsigned char>& b, unsigned v)
{
    for (int k = 0; k < 4; ++k)
        b.push_back((unsigned char)(v >> (24 - 8 * k)));
}

// Writes length, type, data, then CRC. The length counts the data alone, while the CRC covers type
// and data, so start is taken after the length is in place.
void chunk(std::vector<unsigned char>& b, const char* type, const std::vector<unsigned char>& data)
{
    be32(b, unsigned(data.size()));
    const std::size_t start = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    be32(b, unsigned(crc32(0, b.data() + start, unsigned(b.size() - start))));
}

// A PNG of side x side: colour type 2 (smooth gradients with a little noise,
// rows filtered Sub) or 3 (a 256-entry palette, indices in bands).
std::vector<unsigned char> png(int type)
{
    std::vector<unsigned char> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, ihdr, raw;
    be32(ihdr, side), be32(ihdr, side);
    // Eight bits per sample, the colour type, then zeros for deflate, the standard filter set and
    // no interlacing.
    ihdr.insert(ihdr.end(), {8, (unsigned char)type, 0, 0, 0});
    chunk(b, "IHDR", ihdr);
    if (type == 3) {
        std::vector<unsigned char> plte;
        for (int i = 0; i < 256; ++i)
            plte.insert(plte.end(), {(unsigned char)i, (unsigned char)(255 - i), (unsigned char)(i * 7)});
        chunk(b, "PLTE", plte);
    }
    // A fixed seed gives the same bytes on each call, so both decoders of a pair read identical
    // files.
    std::uint32_t noise = 1;
    for (int y = 0; y < side; ++y) {
        // Each row starts with its filter type: 0 is None, 1 is Sub.
        raw.push_back(type == 3 ? 0 : 1);
        for (int x = 0; x < side; ++x) {
            noise = noise * 1103515245u + 12345u;
            // Palette indices reach 63 + 63 = 126. Under Sub, the first pixel is stored whole and
            // later bytes are differences of 0 to 3 from the pixel to the left, adding up modulo
            // 256.
            if (type == 3)
                raw.push_back((unsigned char)((x / 16 + y / 16) & 255));
            else
                for (int c = 0; c < 3; ++c)
                    raw.push_back(x == 0 ? (unsigned char)(y + c * 40) : (unsigned char)((noise >> (24 + c)) & 3));
        }
    }
    // n goes in as the buffer's capacity and comes back as the compressed length, to which z is
    // then cut.
    uLongf n = compressBound(uLong(raw.size()));
    std::vector<unsigned char> z(n);
    compress2(z.data(), &n, raw.data(), uLong(raw.size()), 6);
    z.resize(n);
    chunk(b, "IDAT", z);
    chunk(b, "IEND", {});
    return b;
}

// A read position over bytes it does not own; at stays at or below size, so size - at cannot wrap.
struct Bytes {
    const unsigned char* data;
    std::size_t size, at;
};

// libpng's read callback. png_error does not return: it jumps to the setjmp in libpng().
void readBytes(png_structp p, png_bytep out, png_size_t n)
{
    Bytes& b = *static_cast<Bytes*>(png_get_io_ptr(p));
    if (n > b.size - b.at)
        png_error(p, "cut off");
    std::memcpy(out, b.data + b.at, n);
    b.at += n;
}

void libpng(benchmark::State& state, int type)
{
    const std::vector<unsigned char> file = png(type);
    std::vector<unsigned char> rgba(std::size_t(side) * side * 4);
    std::vector<png_bytep> rows(side);
    for (int y = 0; y < side; ++y)
        rows[std::size_t(y)] = rgba.data() + std::size_t(y) * side * 4;
    for (auto _ : state) {
        // A read struct serves one image, so creating and destroying it is part of the timed work.
        png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(p);
        Bytes in{file.data(), file.size(), 0};
        // Must come before the calls below, since an error in them lands here.
        if (setjmp(png_jmpbuf(p))) {
            state.SkipWithError("libpng refused the file");
            png_destroy_read_struct(&p, &info, nullptr);
            break;
        }
        png_set_read_fn(p, &in, readBytes);
        png_read_info(p, info);
        // Palette entries become RGB and a filler of 0xFF follows each pixel, giving the four
        // bytes per pixel that rows is spaced for.
        png_set_expand(p);
        png_set_gray_to_rgb(p);
        png_set_add_alpha(p, 0xFF, PNG_FILLER_AFTER);
        png_read_update_info(p, info);
        png_read_image(p, rows.data());
        png_read_end(p, nullptr);
        png_destroy_read_struct(&p, &info, nullptr);
        benchmark::DoNotOptimize(rgba.data());
    }
}

// The file is built before the timed loop; each result is freed within it, so that cost is
// counted.
void vexa(benchmark::State& state, int type)
{
    const std::vector<unsigned char> file = png(type);
    for (auto _ : state) {
        int w = 0, h = 0;
        const char* why = nullptr;
        int* words = vx_decodeImage(file.data(), file.size(), &w, &h, &why);
        if (!words) {
            state.SkipWithError(why);
            break;
        }
        benchmark::DoNotOptimize(words);
        std::free(words);
    }
}

void BM_libpngRgb(benchmark::State& s) { libpng(s, 2); }
void BM_decodeRgb(benchmark::State& s) { vexa(s, 2); }
void BM_libpngPalette(benchmark::State& s) { libpng(s, 3); }
void BM_decodePalette(benchmark::State& s) { vexa(s, 3); }

} // namespace

BENCHMARK(BM_libpngRgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decodeRgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libpngPalette)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decodePalette)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
