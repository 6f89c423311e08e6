// The headless driver's encoders: what goes into its output files. Raw
// frames are the screen's words as they are; the PNG is the last picture,
// through libpng; the GIF holds every frame, through giflib, each one the
// rectangle in which it differs from the frame before, with a colour table
// of its own so that frames of up to 256 colours are exact. Everything is
// written through the output files of shotfile.cpp, which report failures.
#include "drvshot.h"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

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

// ---------------------------------------------------------------------------
// GIF: the first frame whole, every later one as the rectangle in which it
// differs from the one before, drawn over it. A frame of more than 256
// colours is mapped to a fixed 6x7x6 colour cube.

namespace {

struct GifState {
    GifFileType* gf;       // the GIF being written, once the size is known
    int w, h;
    std::uint32_t* last;   // the frame the GIF ends with so far
    std::uint32_t* pend;   // the latest frame, waiting for its duration
    GifPixelType* index;   // a rectangle's colour indices, row by row
    long long pendTime;
    bool havePend, wrote;
};
GifState gs;

// The colour table of one frame: an open-addressed hash from colour to index,
// cleared for each frame.
constexpr int hashSlots = 1024; // four times the colours a table holds: short probes
constexpr std::uint32_t used = 0x1000000; // above any colour word's bits
struct Palette {
    std::uint32_t key[hashSlots]; // colour | used, or 0
    GifPixelType slot[hashSlots];
    GifColorType colour[256];
    int count;
};
Palette pal;

// The cube's index parts for each channel value: the nearest of 6, 7 and 6
// levels, weighted 42, 6 and 1.
struct CubeParts {
    unsigned char r[256], g[256], b[256];
};
const CubeParts cube = [] {
    CubeParts c{};
    for (int v = 0; v < 256; ++v) {
        c.r[v] = (unsigned char)((v * 5 + 127) / 255 * 42);
        c.g[v] = (unsigned char)((v * 6 + 127) / 255 * 6);
        c.b[v] = (unsigned char)((v * 5 + 127) / 255);
    }
    return c;
}();

void gifError(ShotFile& f, int err)
{
    shotFileFail(f, err == E_GIF_ERR_NOT_ENOUGH_MEM ? "out of memory" : GifErrorString(err));
}

int gifOut(GifFileType* g, const GifByteType* b, int n)
{
    return shotWrite(*static_cast<ShotFile*>(g->UserData), b, std::size_t(n)) ? n : 0;
}

bool gifOpen(ShotFile& f, int w, int h)
{
    if (w > 65535 || h > 65535) {
        shotFileFail(f, "the window is too large for a GIF");
        return false;
    }
    std::size_t n = std::size_t(w) * std::size_t(h);
    gs.w = w;
    gs.h = h;
    gs.last = static_cast<std::uint32_t*>(std::malloc(n * 4));
    gs.pend = static_cast<std::uint32_t*>(std::malloc(n * 4));
    gs.index = static_cast<GifPixelType*>(std::malloc(n));
    if (!gs.last || !gs.pend || !gs.index) {
        shotFileFail(f, "out of memory");
        return false;
    }
    int err = 0;
    gs.gf = EGifOpen(&f, gifOut, &err);
    if (!gs.gf) {
        gifError(f, err);
        return false;
    }
    EGifSetGifVersion(gs.gf, true);
    // Loop forever.
    static const unsigned char loop[3] = {1, 0, 0};
    if (EGifPutScreenDesc(gs.gf, w, h, 8, 0, nullptr) == GIF_ERROR ||
        EGifPutExtensionLeader(gs.gf, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gs.gf, 11, "NETSCAPE2.0") == GIF_ERROR ||
        EGifPutExtensionBlock(gs.gf, 3, loop) == GIF_ERROR || EGifPutExtensionTrailer(gs.gf) == GIF_ERROR) {
        gifError(f, gs.gf->Error);
        return false;
    }
    return true;
}

// Scans of rows, in blocks of 8 words that the compiler turns into vector
// compares, then word by word.

// The first x in [x, n) where p[x] != c, or n.
int runEnd(const std::uint32_t* p, int x, int n, std::uint32_t c)
{
    for (; x + 8 <= n; x += 8) {
        std::uint32_t d = 0;
        for (int k = 0; k < 8; ++k)
            d |= p[x + k] ^ c;
        if (d)
            break;
    }
    while (x < n && p[x] == c)
        ++x;
    return x;
}

// The first x in [x, n) where a and b differ, or n.
int firstChange(const std::uint32_t* a, const std::uint32_t* b, int x, int n)
{
    for (; x + 8 <= n; x += 8) {
        std::uint32_t d = 0;
        for (int k = 0; k < 8; ++k)
            d |= a[x + k] ^ b[x + k];
        if (d)
            break;
    }
    while (x < n && a[x] == b[x])
        ++x;
    return x;
}

// One past the last x in [lo, n) where a and b differ, or lo.
int lastChange(const std::uint32_t* a, const std::uint32_t* b, int lo, int n)
{
    for (; n - 8 >= lo; n -= 8) {
        std::uint32_t d = 0;
        for (int k = 1; k <= 8; ++k)
            d |= a[n - k] ^ b[n - k];
        if (d)
            break;
    }
    while (n > lo && a[n - 1] == b[n - 1])
        --n;
    return n;
}

// The rectangle [x0, x1) x [y0, y1) in which gs.pend differs from gs.last;
// false when they are the same.
bool changedRect(int& x0, int& y0, int& x1, int& y1)
{
    const int w = gs.w;
    const std::size_t rowBytes = 4 * std::size_t(w);
    auto row = [w](const std::uint32_t* p, int y) { return p + std::size_t(y) * std::size_t(w); };
    y0 = 0;
    while (y0 < gs.h && std::memcmp(row(gs.pend, y0), row(gs.last, y0), rowBytes) == 0)
        ++y0;
    if (y0 == gs.h)
        return false;
    y1 = gs.h;
    while (std::memcmp(row(gs.pend, y1 - 1), row(gs.last, y1 - 1), rowBytes) == 0)
        --y1;
    // Each row only narrows what the rows before have left open.
    x0 = w, x1 = 0;
    for (int y = y0; y < y1; ++y) {
        const std::uint32_t *a = row(gs.pend, y), *b = row(gs.last, y);
        x0 = firstChange(a, b, 0, x0);
        x1 = std::max(x1, lastChange(a, b, std::max(x1, x0), w));
    }
    return true;
}

// Fills gs.index for the rectangle from the frame's own colour table, or
// returns false when the rectangle has more than 256 colours.
bool paletteIndices(int x0, int y0, int cw, int ch)
{
    std::memset(pal.key, 0, sizeof pal.key);
    pal.count = 0;
    GifPixelType* out = gs.index;
    for (int y = y0; y < y0 + ch; ++y) {
        const std::uint32_t* p = gs.pend + std::size_t(y) * std::size_t(gs.w) + x0;
        for (int x = 0; x < cw;) {
            std::uint32_t c = p[x];
            unsigned s = (c * 0x9E3779B1u) >> 22;
            while (pal.key[s] && pal.key[s] != (c | used))
                s = (s + 1) & (hashSlots - 1);
            if (!pal.key[s]) {
                if (pal.count == 256)
                    return false;
                pal.key[s] = c | used;
                pal.slot[s] = GifPixelType(pal.count);
                pal.colour[pal.count++] = {GifByteType(c >> 16), GifByteType(c >> 8), GifByteType(c)};
            }
            // Runs of one colour are the common case: one look-up each.
            int end = runEnd(p, x + 1, cw, c);
            std::memset(out + x, pal.slot[s], std::size_t(end - x));
            x = end;
        }
        out += cw;
    }
    return true;
}

void cubeIndices(int x0, int y0, int cw, int ch)
{
    GifPixelType* out = gs.index;
    for (int y = y0; y < y0 + ch; ++y) {
        const std::uint32_t* p = gs.pend + std::size_t(y) * std::size_t(gs.w) + x0;
        for (int x = 0; x < cw; ++x)
            *out++ = GifPixelType(cube.r[(p[x] >> 16) & 255] + cube.g[(p[x] >> 8) & 255] + cube.b[p[x] & 255]);
    }
}

// Writes gs.pend, shown for delayMs, as the rectangle in which it differs
// from gs.last (all of it for the first frame).
void gifWrite(ShotFile& f, long long delayMs)
{
    int x0 = 0, y0 = 0, x1 = gs.w, y1 = gs.h;
    if (gs.wrote && !changedRect(x0, y0, x1, y1))
        x0 = 0, y0 = 0, x1 = 1, y1 = 1; // the same picture again: one unchanged pixel carries the delay
    int cw = x1 - x0, ch = y1 - y0;

    GifColorType table[256] = {};
    int count = 0;
    if (paletteIndices(x0, y0, cw, ch)) {
        count = pal.count;
        std::copy(pal.colour, pal.colour + count, table);
    } else {
        cubeIndices(x0, y0, cw, ch);
        count = 6 * 7 * 6;
        for (int i = 0; i < count; ++i)
            table[i] = {GifByteType(i / 42 * 255 / 5), GifByteType(i / 6 % 7 * 255 / 6),
                        GifByteType(i % 6 * 255 / 5)};
    }
    int size = 2;
    while (size < count)
        size *= 2;
    ColorMapObject* map = GifMakeMapObject(size, table);
    if (!map) {
        shotFileFail(f, "out of memory");
        return;
    }
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = int(std::min<long long>((delayMs + 5) / 10, 65535));
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    bool ok = EGifPutExtension(gs.gf, GRAPHICS_EXT_FUNC_CODE, 4, ext) != GIF_ERROR &&
              EGifPutImageDesc(gs.gf, x0, y0, cw, ch, false, map) != GIF_ERROR &&
              EGifPutLine(gs.gf, gs.index, cw * ch) != GIF_ERROR;
    GifFreeMapObject(map);
    if (!ok) {
        gifError(f, gs.gf->Error);
        return;
    }
    std::swap(gs.last, gs.pend);
    gs.wrote = true;
}

} // namespace

void gifFrame(ShotFile& f, const std::uint32_t* px, int w, int h, long long now)
{
    if (f.failed || (!gs.gf && !gifOpen(f, w, h)))
        return;
    if (gs.havePend && now > gs.pendTime)
        gifWrite(f, now - gs.pendTime);
    if (f.failed)
        return;
    std::memcpy(gs.pend, px, std::size_t(w) * std::size_t(h) * 4);
    gs.pendTime = now;
    gs.havePend = true;
}

void gifFinish(ShotFile& f, long long now)
{
    if (f.failed || !gs.gf)
        return;
    if (gs.havePend)
        gifWrite(f, now - gs.pendTime);
    int err = 0;
    if (EGifCloseFile(gs.gf, &err) == GIF_ERROR)
        gifError(f, err);
    gs.gf = nullptr;
}

bool gifStarted()
{
    return gs.havePend;
}

void gifRelease()
{
    if (gs.gf) {
        int err = 0;
        EGifCloseFile(gs.gf, &err);
        gs.gf = nullptr;
    }
    std::free(gs.last);
    std::free(gs.pend);
    std::free(gs.index);
    gs.last = gs.pend = nullptr;
    gs.index = nullptr;
}
