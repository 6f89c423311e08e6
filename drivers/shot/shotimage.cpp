// The headless driver's raw and PNG encoders (the GIF has shotgif.cpp). Raw
// frames are the screen's words as they are; the PNG is the last picture,
// through libpng. Both are written through the output files of shotfile.cpp,
// which report failures.
#include "drvshot.h"

#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstdlib>

namespace {

void putWords(ShotFile& f, const std::uint32_t* w, std::size_t n)
{
    if constexpr (std::endian::native == std::endian::little) {
        shotWrite(f, w, 4 * n);
    } else {
        unsigned char b[4096];
        for (std::size_t i = 0; i < n;) {
            std::size_t k = 0;
            for (; k < sizeof b && i < n; k += 4, ++i)
                b[k] = (unsigned char)w[i], b[k + 1] = (unsigned char)(w[i] >> 8),
                b[k + 2] = (unsigned char)(w[i] >> 16), b[k + 3] = (unsigned char)(w[i] >> 24);
            shotWrite(f, b, k);
        }
    }
}

void putWord(ShotFile& f, std::uint32_t v)
{
    putWords(f, &v, 1);
}

} // namespace

// ---------------------------------------------------------------------------
// Raw frames: 'VXR1', width, height, frame count, end time, then per frame its
// time and its pixels, all little-endian 32-bit words.

void rawFrame(ShotFile& f, const std::uint32_t* px, int w, int h, long long frame, long long now)
{
    if (frame == 1) {
        shotWrite(f, "VXR1", 4);
        putWord(f, std::uint32_t(w));
        putWord(f, std::uint32_t(h));
        putWord(f, 0);
        putWord(f, 0);
    }
    putWord(f, std::uint32_t(now));
    putWords(f, px, std::size_t(w) * std::size_t(h));
}

void rawFinish(ShotFile& f, long long frames, long long now)
{
    if (shotSeek(f, 12)) {
        putWord(f, std::uint32_t(frames));
        putWord(f, std::uint32_t(now));
    }
}

// ---------------------------------------------------------------------------
// PNG: 8-bit RGB at libpng's default compression. libpng reports its errors
// by a jump back to pngWrite.

namespace {

[[noreturn]] void pngError(png_structp png, png_const_charp what)
{
    // After a failed write the file already said why; this adds nothing then.
    shotFileFail(*static_cast<ShotFile*>(png_get_error_ptr(png)), what);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

void pngOut(png_structp png, png_bytep data, png_size_t n)
{
    if (!shotWrite(*static_cast<ShotFile*>(png_get_io_ptr(png)), data, n))
        png_error(png, "write failed");
}

void pngFlush(png_structp) {}

void pngRows(png_structp png, png_infop info, unsigned char* row, const std::uint32_t* px, int w, int h)
{
    png_set_write_fn(png, png_get_error_ptr(png), pngOut, pngFlush);
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF); // any size a window can have
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* p = px + std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = (unsigned char)(p[x] >> 16);
            row[3 * x + 1] = (unsigned char)(p[x] >> 8);
            row[3 * x + 2] = (unsigned char)p[x];
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
}

} // namespace

void pngWrite(ShotFile& f, const std::uint32_t* px, int w, int h)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &f, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    unsigned char* row = static_cast<unsigned char*>(std::malloc(3 * std::size_t(w)));
    if (png && info && row && setjmp(png_jmpbuf(png)) == 0)
        pngRows(png, info, row, px, w, h);
    else if (!png || !info || !row)
        shotFileFail(f, "out of memory");
    png_destroy_write_struct(&png, &info);
    std::free(row);
}
