// The headless driver's raw and PNG encoders (shotimage.h). Raw frames are
// the screen's words as they are; the PNG goes through libpng.
#include "shotimage.h"

#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace {

// Appends n words low byte first whatever the host's byte order, so raw output is the same on
// every machine. A little-endian host already holds them that way and copies them in one go.
void putWords(VxdBytes& out, const std::uint32_t* w, std::size_t n)
{
    if constexpr (std::endian::native == std::endian::little) {
        vxd_bytesPut(out, w, 4 * n);
    } else {
        // The division keeps 4 * n from wrapping around to a small size. The bytes are filled in
        // first and counted in out.size only afterwards.
        unsigned char* b = n <= std::size_t(-1) / 4 ? vxd_bytesRoom(out, 4 * n) : nullptr;
        if (!b)
            return;
        for (std::size_t i = 0; i < n; ++i, b += 4)
            b[0] = (unsigned char)w[i], b[1] = (unsigned char)(w[i] >> 8), b[2] = (unsigned char)(w[i] >> 16),
            b[3] = (unsigned char)(w[i] >> 24);
        out.size += 4 * n;
    }
}

} // namespace

void shotRawHeader(VxdBytes& out, int w, int h, std::uint32_t frames, std::uint32_t endMs)
{
    // Written low byte first, 0x31525856 comes out as 56 58 52 31, which reads "VXR1". The header
    // is 20 bytes.
    const std::uint32_t head[5] = {0x31525856, std::uint32_t(w), std::uint32_t(h), frames, endMs}; // "VXR1"
    putWords(out, head, 5);
}

void shotRawFrame(VxdBytes& out, const std::uint32_t* px, int w, int h, std::uint32_t timeMs)
{
    // The time precedes the pixels, so a frame takes 4 + 4 * w * h bytes: 20 for a 2 x 2 picture.
    putWords(out, &timeMs, 1);
    putWords(out, px, std::size_t(w) * std::size_t(h));
}

// ---------------------------------------------------------------------------
// PNG: 8-bit RGB at libpng's default compression. libpng reports its errors
// by a jump back to shotPng, with the message in the record it was given.

namespace {

struct PngJob {
    VxdBytes* out;
    char why[200];
};

[[noreturn]] void pngError(png_structp png, png_const_charp what)
{
    PngJob* job = static_cast<PngJob*>(png_get_error_ptr(png));
    // At most 199 characters are copied into an array that shotPng zeroed, so the message always
    // ends in a null.
    std::strncpy(job->why, what, sizeof job->why - 1);
    // libpng requires that an error handler never return; this lands at the setjmp in shotPng.
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

void pngOut(png_structp png, png_bytep data, png_size_t n)
{
    if (!vxd_bytesPut(*static_cast<PngJob*>(png_get_io_ptr(png))->out, data, n))
        png_error(png, "out of memory");
}

void pngFlush(png_structp) {}

void pngRows(png_structp png, png_infop info, unsigned char* row, const std::uint32_t* px, int w, int h)
{
    // The same PngJob serves as error record and output target.
    png_set_write_fn(png, png_get_error_ptr(png), pngOut, pngFlush);
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF); // any size a window can have
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* p = px + std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x) {
            // 0x00123456 becomes the bytes 12 34 56.
            row[3 * x] = (unsigned char)(p[x] >> 16);
            row[3 * x + 1] = (unsigned char)(p[x] >> 8);
            row[3 * x + 2] = (unsigned char)p[x];
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
}

} // namespace

// Returns "" on success, otherwise the reason; bytes appended before a failure stay in out.
std::string shotPng(VxdBytes& out, const std::uint32_t* px, int w, int h)
{
    PngJob job{&out, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    unsigned char* row = static_cast<unsigned char*>(std::malloc(3 * std::size_t(w)));
    if (!png || !info || !row)
        std::strcpy(job.why, "out of memory");
    else if (setjmp(png_jmpbuf(png)) == 0)
        pngRows(png, info, row, px, w, h);
    // Success and failure both end here. The three pointers are set before setjmp and not changed
    // after it, so they are still valid after a jump; null ones are accepted.
    png_destroy_write_struct(&png, &info);
    std::free(row);
    return job.why;
}
