// loadImage: files of every PNG colour type and bit depth (palette with
// transparency, interlaced, 16-bit), a GIF and BMPs, written here by libpng,
// giflib and by hand from known samples; each decoded word is checked against
// the sample it was written from. Then what fails: no file, not an image,
// corrupt and truncated files, and a header claiming 100000 x 100000 pixels.
#include "imagedecode.h"
#include "vexa.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The same name gives the same path on every call, so a test that reuses "fixture.png" overwrites
// its previous file. TempDir already ends with a separator, which is why none is added here.
std::string tempPath(const std::string& name)
{
    return testing::TempDir() + "vexa_image_" + name;
}

// A file that can't be opened gives an empty vector, not an error, so the caller has to check the
// size before it uses offsets into the bytes.
std::vector<unsigned char> readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before anything reads it. An empty vector still creates the file, with no
    // bytes.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Decodes a file through loadImage and returns its words, or fails the test.
std::vector<int> load(const std::string& path, int& w, int& h)
{
    int* p = loadImage(path.c_str(), &w, &h);
    EXPECT_NE(p, nullptr) << path;
    // After a null result the size must not be used. The empty vector returned here makes callers
    // stop at their check of the size before they index into it.
    if (!p)
        return {};
    // The product is taken in size_t, and the words are copied out so that the block can be freed
    // here. The caller then owns nothing that needs cleaning up.
    std::vector<int> words(p, p + std::size_t(w) * h);
    std::free(p);
    return words;
}

// A PNG of w x h with colour type `type` and bit depth `depth`, its samples
// given per pixel (1 to 4 per pixel as the type has), optionally with a
// palette, a tRNS chunk and Adam7 interlacing.
struct PngFormat {
    int type, depth;
    bool interlaced;
    std::vector<png_color> palette;
    // May be shorter than the palette: entries past its end count as opaque. Empty means that no
    // tRNS chunk is written for the palette.
    std::vector<png_byte> paletteAlpha; // tRNS for a palette
    // The key is a raw sample at the image's own depth, not an 8-bit value. At -1 no chunk is
    // written, and since no sample is negative the comparison in expected never matches.
    int keyGrey = -1;                   // tRNS colour key of a grey image
};

constexpr int PW = 13, PH = 11; // odd sizes, so interlacing passes are uneven

// Samples per pixel, which sets how many values writePng packs for each pixel. A palette image has
// one, its index; the default stands for RGBA.
int channels(int type)
{
    switch (type) {
    case PNG_COLOR_TYPE_GRAY: case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
    }
}

// Sample c of pixel (x, y): a value that covers the depth's whole range.
int sample(int x, int y, int c, int depth)
{
    const int max = (1 << depth) - 1;
    // Taking the remainder by max + 1, a power of two, keeps every result within the depth. At
    // depth 4, x = 2, y = 1, c = 0 gives 14 + 13 + 0 + 2 = 29, and 29 % 16 = 13.
    return (x * 7 + y * 13 + c * 29 + x * y) % (max + 1);
}

// Writes the samples that expected later recomputes, both taking them from sample, so no pixel
// data has to be passed between them. It returns void because ASSERT_NE leaves the function with a
// plain return; that ends only this function, not the calling test.
void writePng(const std::string& path, const PngFormat& s)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    // The header has to be set before the palette, since libpng checks the palette against the
    // colour type and depth. The setters only record values in info; png_write_info below puts the
    // chunks into the file.
    png_set_IHDR(png, info, PW, PH, s.depth, s.type, s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty())
        png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
    if (!s.paletteAlpha.empty())
        png_set_tRNS(png, info, s.paletteAlpha.data(), int(s.paletteAlpha.size()), nullptr);
    if (s.keyGrey >= 0) {
        png_color_16 key{};
        key.gray = png_uint_16(s.keyGrey);
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    // Rows packed as the format stores them: samples of depth bits, big-endian.
    const int n = channels(s.type);
    // Two bytes per sample is enough for the deepest format, and lower depths leave the tail
    // unused. The bytes must start as zero because samples below 16 bits are merged in with |=.
    std::vector<std::vector<png_byte>> rows(PH, std::vector<png_byte>(std::size_t(PW * n * 2 + 1)));
    // Points into the buffers of rows, which must not be resized until png_write_image has run.
    std::vector<png_bytep> pointers;
    for (int y = 0; y < PH; ++y) {
        std::vector<png_byte>& r = rows[y];
        // Counts bits from the start of the row across all pixels and channels, so bit / 8 is the
        // byte to write and bit % 8 the bits already taken in it.
        int bit = 0;
        for (int x = 0; x < PW; ++x)
            for (int c = 0; c < n; ++c) {
                const int v = sample(x, y, c, s.depth);
                if (s.depth == 16) {
                    r[bit / 8] = png_byte(v >> 8);
                    r[bit / 8 + 1] = png_byte(v);
                } else {
                    // The first sample goes into the highest bits. At depth 2 with bit = 10, the
                    // byte is 1 and the shift is 8 - 2 - 2 = 4, which fills bits 5 and 4. Depths
                    // 1, 2, 4 and 8 divide 8, so a sample never straddles two bytes.
                    r[bit / 8] |= png_byte(v << (8 - s.depth - bit % 8));
                }
                bit += s.depth;
            }
        pointers.push_back(r.data());
    }
    // The whole image is handed over at once because Adam7 goes over the rows in several passes;
    // png_write_image runs those passes itself, so interlaced and plain files share this code.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// The 8-bit value of a sample: lower depths scaled to the full range, 16-bit
// samples by their high byte.
int to8(int v, int depth)
{
    // The division is exact, as 255 is a multiple of 1, 3, 15 and 255: a 4-bit 5 becomes 5 * 255 /
    // 15 = 85, a 2-bit 2 becomes 170, and an 8-bit value stays as it is.
    return depth == 16 ? v >> 8 : v * 255 / ((1 << depth) - 1);
}

int word(int r, int g, int b)
{
    // Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, with the top byte zero:
    // word(200, 0, 50) is 0xC80032. Each argument must already lie in 0 to 255, or it would spill
    // into its neighbour.
    return (r << 16) | (g << 8) | b;
}

// What each pixel of the PNG should load as.
int expected(const PngFormat& s, int x, int y)
{
    auto at = [&](int c) { return sample(x, y, c, s.depth); };
    switch (s.type) {
    case PNG_COLOR_TYPE_GRAY: {
        // Compared before scaling, since the key is stored at the file's depth: a key of 5 in a
        // 4-bit image matches sample 5, not the grey level 85.
        if (at(0) == s.keyGrey)
            return vx_transparent;
        const int g = to8(at(0), s.depth);
        return word(g, g, g);
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA: {
        const int g = to8(at(0), s.depth);
        // Alpha is a yes or no in the result: below 128 the pixel becomes vx_transparent and its
        // colour is lost, from 128 up the colour is kept unblended.
        return to8(at(1), s.depth) < 128 ? vx_transparent : word(g, g, g);
    }
    case PNG_COLOR_TYPE_RGB: return word(to8(at(0), s.depth), to8(at(1), s.depth), to8(at(2), s.depth));
    case PNG_COLOR_TYPE_RGBA:
        return to8(at(3), s.depth) < 128 ? vx_transparent
                                         : word(to8(at(0), s.depth), to8(at(1), s.depth), to8(at(2), s.depth));
    default: { // palette
        const int i = at(0);
        // The size test comes first because the alpha list may be shorter than the palette. With
        // the list {0, 255, 127, 128, 200, 10}, indices 0, 2 and 5 are transparent, while 1, 3, 4
        // and those from 6 up are opaque.
        if (i < int(s.paletteAlpha.size()) && s.paletteAlpha[i] < 128)
            return vx_transparent;
        return word(s.palette[i].red, s.palette[i].green, s.palette[i].blue);
    }
    }
}

// Gives entries whose three components move at different rates, so swapped channels or a wrong
// index show up. The casts wrap modulo 256: entry 7 has red 259 - 256 = 3.
std::vector<png_color> palette(int n)
{
    std::vector<png_color> p;
    for (int i = 0; i < n; ++i)
        p.push_back({png_byte(i * 37), png_byte(255 - i * 11), png_byte(i * 5 + 3)});
    return p;
}

TEST(LoadImage, EveryPngColourTypeAndDepth)
{
    std::vector<std::pair<std::string, PngFormat>> formats;
    for (int d : {1, 2, 4, 8, 16})
        formats.push_back({"grey " + std::to_string(d), {PNG_COLOR_TYPE_GRAY, d, false, {}, {}}});
    // PNG allows these three colour types only at 8 and 16 bits, and palettes only up to 8, hence
    // the separate lists of depths.
    for (int d : {8, 16}) {
        formats.push_back({"grey+alpha " + std::to_string(d), {PNG_COLOR_TYPE_GRAY_ALPHA, d, false, {}, {}}});
        formats.push_back({"rgb " + std::to_string(d), {PNG_COLOR_TYPE_RGB, d, false, {}, {}}});
        formats.push_back({"rgba " + std::to_string(d), {PNG_COLOR_TYPE_RGBA, d, false, {}, {}}});
    }
    // 1 << d entries give every index that sample can produce an entry, which expected relies on
    // when it indexes the palette without a check.
    for (int d : {1, 2, 4, 8})
        formats.push_back({"palette " + std::to_string(d), {PNG_COLOR_TYPE_PALETTE, d, false, palette(1 << d), {}}});
    formats.push_back({"palette with tRNS", {PNG_COLOR_TYPE_PALETTE, 4, false, palette(16),
                                           {0, 255, 127, 128, 200, 10}}});
    // The trailing 5 is keyGrey; the other formats leave it out and keep the default of -1.
    formats.push_back({"grey 4 with a colour key", {PNG_COLOR_TYPE_GRAY, 4, false, {}, {}, 5}});
    formats.push_back({"interlaced rgba 8", {PNG_COLOR_TYPE_RGBA, 8, true, {}, {}}});
    formats.push_back({"interlaced palette 2", {PNG_COLOR_TYPE_PALETTE, 2, true, palette(4), {}}});
    formats.push_back({"interlaced rgb 16", {PNG_COLOR_TYPE_RGB, 16, true, {}, {}}});
    for (const auto& [name, format] : formats) {
        SCOPED_TRACE(name);
        const std::string path = tempPath("fixture.png");
        writePng(path, format);
        int w = 0, h = 0;
        const std::vector<int> words = load(path, w, h);
        // Both sizes are asserted before the loop, as a failed load returns an empty vector that
        // must not be indexed.
        ASSERT_EQ(w, PW);
        ASSERT_EQ(h, PH);
        for (int y = 0; y < PH; ++y)
            for (int x = 0; x < PW; ++x)
                ASSERT_EQ(words[y * PW + x], expected(format, x, y)) << x << "," << y;
    }
}

TEST(LoadImage, TheFirstFrameOfAGifWithItsTransparentColour)
{
    const std::string path = tempPath("fixture.gif");
    constexpr int w = 10, h = 6;
    int error = 0;
    GifFileType* g = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(g, nullptr);
    GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 200, 30}, {9, 8, 7}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    // Selects GIF89a, the version that has graphics control extensions. It must precede
    // EGifPutScreenDesc, which writes the file's signature.
    EGifSetGifVersion(g, true);
    ASSERT_EQ(EGifPutScreenDesc(g, w, h, 2, 0, map), GIF_OK);
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, 3}; // index 3 transparent
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    for (int frame = 0; frame < 2; ++frame) { // a second frame, which is not loaded
        // A graphics control extension applies to the image that follows it, so it is written
        // again ahead of each frame.
        ASSERT_EQ(EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext), GIF_OK);
        ASSERT_EQ(EGifPutImageDesc(g, 0, 0, w, h, false, nullptr), GIF_OK);
        for (int y = 0; y < h; ++y) {
            GifPixelType row[w];
            // The first frame runs through all four indices along its diagonals. The second is
            // index 1 throughout, so loading it by mistake would give plain red and fail the
            // comparison.
            for (int x = 0; x < w; ++x)
                row[x] = GifPixelType(frame ? 1 : (x + y) % 4);
            ASSERT_EQ(EGifPutLine(g, row, w), GIF_OK);
        }
    }
    // Closing finishes the file, so it has to come before load opens the same path.
    EGifCloseFile(g, &error);
    GifFreeMapObject(map);
    int lw = 0, lh = 0;
    const std::vector<int> words = load(path, lw, lh);
    ASSERT_EQ(lw, w);
    ASSERT_EQ(lh, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const GifColorType& c = colours[(x + y) % 4];
            // Index 3 must come out as vx_transparent and not as its table colour (9, 8, 7), which
            // shows that the extension was honoured.
            ASSERT_EQ(words[y * w + x], (x + y) % 4 == 3 ? vx_transparent : word(c.Red, c.Green, c.Blue)) << x << "," << y;
        }
}

// A BMP of w x h, 24 or 32 bits per pixel, bottom-up as is usual (or top-down
// with a negative height), written field by field.
unsigned char byte(int v)
{
    // Keeps the low eight bits, which the little-endian writers below use to cut a value into
    // bytes.
    return (unsigned char)v;
}

std::vector<unsigned char> bmp(int w, int h, int bits, bool topDown)
{
    // BMP rows are padded to a multiple of four bytes: 7 pixels of 24 bits take 21 bytes and a
    // stride of 24, while 32-bit rows need no padding.
    const int stride = (w * bits / 8 + 3) / 4 * 4;
    std::vector<unsigned char> b;
    auto u16 = [&](int v) { b.push_back(byte(v)), b.push_back(byte(v >> 8)); };
    // Writes the low half first. A negative height goes through unchanged in two's complement: -5
    // becomes the halves 0xFFFB and 0xFFFF.
    auto u32 = [&](int v) { u16(v & 0xFFFF), u16((v >> 16) & 0xFFFF); };
    const int header = bits == 32 ? 14 + 108 : 14 + 40; // 32 bits: the header with an alpha mask
    b.push_back('B'), b.push_back('M');
    // The file header: total size, a reserved zero, and the offset of the pixels, which here begin
    // directly after the headers.
    u32(header + stride * h), u32(0), u32(header);
    u32(header - 14), u32(w), u32(topDown ? -h : h), u16(1), u16(bits);
    u32(bits == 32 ? 3 : 0), u32(stride * h), u32(2835), u32(2835), u32(0), u32(0);
    if (bits == 32) { // bit fields: red, green, blue, alpha masks; a colour space of none
        u32(0x00FF0000), u32(0x0000FF00), u32(0x000000FF), u32(int(0xFF000000)), u32(0x73524742);
        // The 40 bytes of common fields and the 20 just written leave 48 of the 108 to fill with
        // zeros; the pixel offset already counts them.
        b.resize(b.size() + 48);
    }
    for (int r = 0; r < h; ++r) {
        // Here r is the row's place in the file and y its place in the image. Bottom-up with h =
        // 5, the first row stored is y = 4. Colours depend on y, so both orders must load as the
        // same picture.
        const int y = topDown ? r : h - 1 - r;
        const std::size_t start = b.size();
        for (int x = 0; x < w; ++x) {
            // Stored as blue, green, red, the reverse of the order that word takes. The test
            // therefore expects word(x + y, y * 30, x * 20).
            b.push_back(byte(x * 20)), b.push_back(byte(y * 30)), b.push_back(byte(x + y));
            // Even columns get alpha 100, below the threshold of 128, and odd ones 255, so
            // transparency alternates along each row.
            if (bits == 32)
                b.push_back(byte(x % 2 ? 255 : 100));
        }
        // Extends the row with zero bytes up to the stride; without it the next row would start
        // too early.
        b.resize(start + std::size_t(stride));
    }
    return b;
}

TEST(LoadImage, BmpsOf24And32Bits)
{
    for (int bits : {24, 32})
        for (bool topDown : {false, true}) {
            SCOPED_TRACE(testing::Message() << bits << " bits" << (topDown ? ", top-down" : ""));
            const std::string path = tempPath("fixture.bmp");
            constexpr int w = 7, h = 5;
            writeFile(path, bmp(w, h, bits, topDown));
            int lw = 0, lh = 0;
            const std::vector<int> words = load(path, lw, lh);
            ASSERT_EQ(lw, w);
            ASSERT_EQ(lh, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int want = bits == 32 && x % 2 == 0 ? vx_transparent : word(x + y, y * 30, x * 20);
                    ASSERT_EQ(words[y * w + x], want) << x << "," << y;
                }
        }
}

// Runs loadImage and returns what it wrote on standard error.
std::string failure(const std::string& path, bool& null)
{
    testing::internal::CaptureStderr();
    // Starting from 5 rather than 0 proves that loadImage itself sets both sizes to zero when it
    // fails.
    int w = 5, h = 5;
    int* p = loadImage(path.c_str(), &w, &h);
    null = p == nullptr && w == 0 && h == 0;
    std::free(p);
    // This also ends the capture, so it must run on every path; the caller's own checks report
    // only after it, on the real standard error.
    return testing::internal::GetCapturedStderr();
}

TEST(LoadImage, FailuresSayWhyInOneLine)
{
    PngFormat rgb{PNG_COLOR_TYPE_RGB, 8, false, {}, {}};
    const std::string good = tempPath("good.png");
    writePng(good, rgb);
    const std::vector<unsigned char> png = readFile(good);
    // The edits below use fixed offsets, up to the end of IHDR at 33 and from 40 to 12 before the
    // end, so a fixture that was not written must stop the test here.
    ASSERT_GT(png.size(), 60u);
    auto variant = [&](const std::string& name, std::vector<unsigned char> bytes) {
        writeFile(tempPath(name), bytes);
        return tempPath(name);
    };
    std::vector<unsigned char> huge = png; // IHDR's width and height, then its CRC
    auto put32 = [&](std::size_t at, unsigned v) {
        for (int k = 0; k < 4; ++k)
            huge[at + k] = (unsigned char)(v >> (24 - 8 * k));
    };
    put32(16, 100000), put32(20, 100000);
    // A PNG checksum covers the chunk's type and data but not its length: 4 + 13 = 17 bytes from
    // offset 12, with the result stored right after them at 12 + 17 = 29.
    put32(29, unsigned(crc32(crc32(0, nullptr, 0), huge.data() + 12, 17)));
    std::vector<unsigned char> big = huge; // within each side, beyond the pixels
    put32(16, 8000), put32(20, 8000);
    std::vector<unsigned char> corrupt = png;
    // The signature and IHDR end at 8 + 25 = 33 and the closing IEND chunk takes 12 bytes. Both
    // stay intact, so the file is still recognised as a PNG and the damage lies between them.
    for (std::size_t i = 40; i < corrupt.size() - 12; ++i)
        corrupt[i] ^= 0x5A;
    const std::vector<unsigned char> gifHeader = {'G', 'I', 'F', '8', '9', 'a', 0x60, 0xEA, 0x60, 0xEA, 0, 0, 0}; // 60000 x 60000
    // Each message needs only to contain its text. header.png keeps 20 bytes, the signature and
    // IHDR up to the end of the width, so it counts as a corrupt PNG and not as an unknown format.
    // The GIF has 13 bytes and no frame, so its size must be refused from the screen descriptor
    // alone.
    const struct {
        std::string path, says;
    } cases[] = {
        {tempPath("missing.png"), "no such file"},
        {variant("text.png", {'h', 'e', 'l', 'l', 'o'}), "not an image"},
        {variant("empty.png", {}), "not an image"},
        {variant("truncated.png", {png.begin(), png.begin() + std::ptrdiff_t(png.size() / 2)}), "corrupt"},
        {variant("header.png", {png.begin(), png.begin() + 20}), "corrupt"},
        {variant("corrupt.png", corrupt), "corrupt"},
        {variant("huge.png", huge), "too large"},
        {variant("big.png", big), "too large"},
        {variant("huge.gif", gifHeader), "too large"},
        {variant("truncated.bmp", [] { auto b = bmp(7, 5, 24, false); b.resize(b.size() - 30); return b; }()), "corrupt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        bool null = false;
        const std::string said = failure(c.path, null);
        EXPECT_TRUE(null);
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        // The first newline must also be the last character, which rules out a message of several
        // lines.
        EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
        // 16777216 is 4096 * 4096, the pixel count that the next test approaches from both sides.
        if (c.says == "too large") {
            EXPECT_NE(said.find("16777216"), std::string::npos) << said; // the limit is stated
        }
    }
}

TEST(LoadImage, ImagesAtTheLimitLoad)
{
    // Decoding the widest image allowed and the one just beyond, from memory.
    const std::tuple<int, int, bool> sizes[] = {
        {vx_imageMaxSide, 1, true}, {vx_imageMaxSide + 1, 1, false}, {4096, 4096, true}, {4097, 4096, false}};
    for (const auto& [w, h, ok] : sizes) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        // A 1 x 1 file supplies a valid header, whose size fields are then patched for each case
        // instead of building a large image pixel by pixel.
        std::vector<unsigned char> b = bmp(1, 1, 24, false);
        auto put = [&](std::size_t at, int v) {
            for (int k = 0; k < 4; ++k)
                b[at + k] = (unsigned char)(v >> (8 * k));
        };
        const int stride = (w * 3 + 3) / 4 * 4;
        // Only the added bytes become 0x40; the four pixel bytes of the 1 x 1 file stay zero. The
        // word checked below is the image's last, which ends the first stored row and so lies
        // clear of them.
        b.resize(54 + std::size_t(stride) * h, 0x40);
        // The fields to keep in step with the new size: file length at 2, width at 18, height at
        // 22 and the byte count of the pixels at 34.
        put(2, int(b.size())), put(18, w), put(22, h), put(34, stride * h);
        int lw = 0, lh = 0;
        const char* why = nullptr;
        int* p = vx_decodeImage(b.data(), b.size(), &lw, &lh, &why);
        EXPECT_EQ(p != nullptr, ok) << (why ? why : "");
        if (ok) {
            EXPECT_EQ(lw, w);
            EXPECT_EQ(p[std::size_t(w) * h - 1], 0x404040);
        }
        std::free(p);
    }
}

} // namespace

namespace {

// ---------------------------------------------------------------------------
// Files built byte by byte, for what an encoder would not write: palettes
// shorter than the indices, broken checksums, odd headers.

void be32(std::vector<unsigned char>& b, unsigned v)
{
    // Highest byte first, as PNG stores its integers; le below is the opposite order for BMP.
    for (int k = 0; k < 4; ++k)
        b.push_back((unsigned char)(v >> (24 - 8 * k)));
}

void le(std::vector<unsigned char>& b, unsigned v, int bytes)
{
    for (int k = 0; k < bytes; ++k)
        b.push_back((unsigned char)(v >> (8 * k)));
}

void pngChunk(std::vector<unsigned char>& b, const char* type, const std::vector<unsigned char>& data)
{
    be32(b, unsigned(data.size()));
    // Taken after the length is written, so that the checksum covers the type and data only. The
    // length itself counts just the data.
    const std::size_t start = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    be32(b, unsigned(crc32(crc32(0, nullptr, 0), b.data() + start, unsigned(b.size() - start))));
}

// An 8-bit PNG of w x h of colour type `type` whose rows (no filter) are
// rows, with `before` chunks between IHDR and IDAT.
std::vector<unsigned char> pngOf(int w, int h, int type, const std::vector<std::pair<const char*, std::vector<unsigned char>>>& before,
                                 const std::vector<unsigned char>& pixels)
{
    std::vector<unsigned char> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, ihdr;
    be32(ihdr, unsigned(w)), be32(ihdr, unsigned(h));
    // Bit depth 8 and the colour type, then zeros for the compression method, the filter method
    // and no interlacing.
    ihdr.insert(ihdr.end(), {8, (unsigned char)type, 0, 0, 0});
    pngChunk(b, "IHDR", ihdr);
    for (const auto& [t, d] : before)
        pngChunk(b, t, d);
    // The row length comes from the data, not from w and type, so pixels must hold h whole rows:
    // 12 bytes for a 2 x 2 RGB image give rows of 6.
    const std::size_t row = pixels.size() / std::size_t(h);
    std::vector<unsigned char> raw;
    for (int y = 0; y < h; ++y) {
        // Each PNG row starts with a byte naming its filter; 0 means that the samples follow
        // unchanged.
        raw.push_back(0);
        raw.insert(raw.end(), pixels.begin() + std::ptrdiff_t(row * y), pixels.begin() + std::ptrdiff_t(row * (y + 1)));
    }
    // n goes into compress as the room available and comes back as the length used, so the buffer
    // is cut to it before it becomes the chunk's data.
    uLongf n = compressBound(uLong(raw.size()));
    std::vector<unsigned char> z(n);
    compress(z.data(), &n, raw.data(), uLong(raw.size()));
    z.resize(n);
    pngChunk(b, "IDAT", z);
    pngChunk(b, "IEND", {});
    return b;
}

// Leaves bytes that are not zero where the decoder's stack will be, so that
// a palette it never fills shows as something other than black.
[[gnu::noinline]] void scribbleStack()
{
    // volatile keeps the writes although nothing reads them, and noinline gives the array a frame
    // of its own, which is released on return so that the next call runs over the same memory.
    volatile unsigned char junk[256 * 1024];
    for (std::size_t i = 0; i < sizeof junk; ++i)
        junk[i] = (unsigned char)(0xA5 ^ i);
}

std::vector<int> decoded(const std::vector<unsigned char>& file, int& w, int& h, std::string& why)
{
    // Has to come right before the decoder, as other calls in between could overwrite the pattern.
    scribbleStack();
    const char* reason = nullptr;
    int* p = vx_decodeImage(file.data(), file.size(), &w, &h, &reason);
    // A null reason becomes an empty string, so the tests can print or search it after a success
    // too.
    why = reason ? reason : "";
    std::vector<int> words;
    if (p)
        words.assign(p, p + std::size_t(w) * h);
    std::free(p);
    return words;
}

TEST(LoadImage, PngIndicesBeyondThePaletteAreBlack)
{
    // Four entries; the pixels use indices 0 .. 15. libpng reads the others
    // as black, opaque.
    const std::vector<unsigned char> plte = {10, 20, 30, 200, 0, 50, 1, 2, 3, 90, 80, 70};
    // The first four pixels use the entries that exist, 0 to 3; pixel i from 4 on uses index 240 +
    // i, so 244 to 255, far beyond the palette.
    std::vector<unsigned char> pixels(16);
    for (int i = 0; i < 16; ++i)
        pixels[std::size_t(i)] = (unsigned char)(i < 4 ? i : 240 + i);
    int w = 0, h = 0;
    std::string why;
    // The tRNS chunk covers two entries: index 0 is opaque and index 1 transparent, while 2 and 3
    // have no alpha and count as opaque.
    const std::vector<int> words = decoded(pngOf(4, 4, 3, {{"PLTE", plte}, {"tRNS", {255, 0}}}, pixels), w, h, why);
    ASSERT_EQ(words.size(), 16u) << why;
    EXPECT_EQ(words[0], word(10, 20, 30));
    EXPECT_EQ(words[1], vx_transparent);
    EXPECT_EQ(words[3], word(90, 80, 70));
    for (int i = 4; i < 16; ++i)
        EXPECT_EQ(words[std::size_t(i)], 0) << "index " << int(pixels[std::size_t(i)]);
}

// A paletted BMP: a 12-byte (oldest) header with 3-byte entries, or the
// 40-byte one with 4-byte entries and `used` of them; pixels of `bits` bits,
// value (x + 3 y) % 2^bits.
std::vector<unsigned char> bmpPaletted(int bits, bool oldest, int used, int w, int h)
{
    // A used count of 0 means a full table of 2^bits entries, and the 12-byte header has no such
    // field at all. With 8 bits and 6 used, the pixels start at 14 + 40 + 6 * 4 = 78.
    const int entries = oldest || used == 0 ? 1 << bits : used, entry = oldest ? 3 : 4;
    const int header = oldest ? 12 : 40, offset = 14 + header + entries * entry;
    // Rounds the row's bits up to whole 32-bit units: 19 pixels of 4 bits are 76 bits, so (76 +
    // 31) / 32 * 4 = 12 bytes.
    const int stride = (w * bits + 31) / 32 * 4;
    std::vector<unsigned char> b = {'B', 'M'};
    le(b, unsigned(offset + stride * h), 4), le(b, 0, 4), le(b, unsigned(offset), 4), le(b, unsigned(header), 4);
    if (oldest) {
        // The oldest header stores width and height in 16 bits each and ends after the bit count,
        // so it has no compression or used fields.
        le(b, unsigned(w), 2), le(b, unsigned(h), 2), le(b, 1, 2), le(b, unsigned(bits), 2);
    } else {
        le(b, unsigned(w), 4), le(b, unsigned(h), 4), le(b, 1, 2), le(b, unsigned(bits), 2);
        le(b, 0, 4), le(b, unsigned(stride * h), 4), le(b, 2835, 4), le(b, 2835, 4), le(b, unsigned(used), 4), le(b, 0, 4);
    }
    for (int i = 0; i < entries; ++i) { // blue, green, red
        b.push_back(byte(i * 3 + 1)), b.push_back(byte(255 - i)), b.push_back(byte(i * 7 + 100));
        if (!oldest)
            b.push_back(0);
    }
    for (int r = 0; r < h; ++r) {
        const int y = h - 1 - r;
        std::vector<unsigned char> row(static_cast<std::size_t>(stride), 0);
        for (int x = 0; x < w; ++x) {
            const int v = (x + 3 * y) % (1 << bits), bit = x * bits;
            // Packs the leftmost pixel into the highest bits, so the row has to start as zeros.
            // For 4 bits and x = 1 the shift is 8 - 4 - 4 = 0, the low half of byte 0.
            row[std::size_t(bit / 8)] |= (unsigned char)(v << (8 - bits - bit % 8));
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

TEST(LoadImage, PalettedBmpsReadEveryEntryAndBlackBeyond)
{
    const struct {
        int bits;
        bool oldest;
        int used;
    } cases[] = {{1, true, 0}, {4, true, 0}, {8, true, 0}, {8, false, 0}, {4, false, 0}, {8, false, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << (c.oldest ? "12" : "40") << "-byte header, "
                                        << c.used << " used");
        constexpr int w = 19, h = 17; // every 8-bit value appears
        int lw = 0, lh = 0;
        std::string why;
        const std::vector<int> words = decoded(bmpPaletted(c.bits, c.oldest, c.used, w, h), lw, lh, why);
        ASSERT_EQ(words.size(), std::size_t(w * h)) << why;
        const int entries = c.used ? c.used : 1 << c.bits;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // With 8 bits the index runs from 0 to 18 + 48 = 66, so in the case with 6 entries
                // used the indices 6 to 66 must load as black.
                const int i = (x + 3 * y) % (1 << c.bits);
                const int want = i < entries ? word(byte(i * 7 + 100), byte(255 - i), byte(i * 3 + 1)) : 0;
                ASSERT_EQ(words[std::size_t(y * w + x)], want) << x << "," << y;
            }
    }
}

TEST(LoadImage, ABmpWhosePixelsStartInsideItsHeaderIsCorrupt)
{
    // Its palette would have no room: none of it is read, and no pixel may
    // come from a palette left as the decoder found it.
    for (int offset : {0, 14 + 40 - 1, 14 + 40}) {
        SCOPED_TRACE(offset);
        std::vector<unsigned char> b = bmpPaletted(1, false, 0, 8, 3);
        // The correct offset would be 14 + 40 + 2 * 4 = 62. The three tried are the start of the
        // file, the header's last byte, and the header's end, where the palette gets no room.
        b[10] = (unsigned char)offset, b[11] = b[12] = b[13] = 0;
        int w = 0, h = 0;
        std::string why;
        EXPECT_TRUE(decoded(b, w, h, why).empty());
        // Searching backwards from position 0 can match only there, so this checks that the
        // message starts with the text.
        EXPECT_EQ(why.rfind("corrupt (", 0), 0u) << why;
    }
}

TEST(LoadImage, A32BitBmpWithoutBitFieldsHasNoAlpha)
{
    std::vector<unsigned char> b = bmp(7, 5, 32, false);
    // The same pixels behind the 40-byte header, uncompressed (BI_RGB): the
    // fourth byte of each is unused, so 100 there is no transparency.
    std::vector<unsigned char> plain(b.begin(), b.begin() + 14 + 40);
    plain.insert(plain.end(), b.begin() + 14 + 108, b.end());
    // Low bytes are enough, as the old values 122, 108 and 3 each fit in one: the pixel offset
    // becomes 14 + 40 = 54, the header size 40 and the compression 0.
    plain[10] = 54, plain[14] = 40, plain[30] = 0;
    int w = 0, h = 0;
    std::string why;
    const std::vector<int> words = decoded(plain, w, h, why);
    ASSERT_EQ(words.size(), 35u) << why;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            ASSERT_EQ(words[std::size_t(y * 7 + x)], word(x + y, y * 30, x * 20)) << x << "," << y;
}

TEST(LoadImage, TheGifBackgroundAroundASmallFirstFrame)
{
    const std::string path = tempPath("small-frame.gif");
    constexpr int w = 9, h = 7;
    int error = 0;
    GifFileType* g = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(g, nullptr);
    GifColorType colours[4] = {{0, 0, 0}, {250, 10, 40}, {0, 200, 30}, {9, 8, 7}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    ASSERT_EQ(EGifPutScreenDesc(g, w, h, 2, 1, map), GIF_OK); // background: entry 1
    // The frame starts at column 2, row 3 and is 4 wide and 2 high, so it covers x from 2 to 5 and
    // y from 3 to 4 of the 9 x 7 screen.
    ASSERT_EQ(EGifPutImageDesc(g, 2, 3, 4, 2, false, nullptr), GIF_OK);
    for (int y = 0; y < 2; ++y) {
        GifPixelType row[4] = {2, 3, 2, 3};
        ASSERT_EQ(EGifPutLine(g, row, 4), GIF_OK);
    }
    EGifCloseFile(g, &error);
    GifFreeMapObject(map);
    int lw = 0, lh = 0;
    // load goes through loadImage rather than decoded, so the stack has to be filled here by hand.
    scribbleStack();
    const std::vector<int> words = load(path, lw, lh);
    ASSERT_EQ(words.size(), std::size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool in = x >= 2 && x < 6 && y >= 3 && y < 5;
            // The frame's rows alternate entries 2 and 3 from an even column, so even x takes 2
            // and odd x takes 3. No extension names a transparent index in this file, so 3 keeps
            // its colour.
            const GifColorType& c = colours[in ? (x % 2 ? 3 : 2) : 1];
            ASSERT_EQ(words[std::size_t(y * w + x)], word(c.Red, c.Green, c.Blue)) << x << "," << y;
        }
}

TEST(LoadImage, BrokenChecksumsAreCorrupt)
{
    const std::vector<unsigned char> good = pngOf(3, 2, 2, {{"tEXt", {'a', 0, 'b'}}}, std::vector<unsigned char>(18, 77));
    int w = 0, h = 0;
    std::string why;
    // The unchanged file must decode first; only then can the failures below be put down to the
    // one altered byte in each copy.
    ASSERT_EQ(decoded(good, w, h, why).size(), 6u) << why;
    std::vector<unsigned char> text = good; // a byte of tEXt's data: its CRC no longer matches
    // The signature and IHDR take 33 bytes and tEXt's length and type 8 more, so this is the third
    // data byte, 'b'.
    text[33 + 8 + 2] ^= 1;
    std::vector<unsigned char> adler = good; // the last byte of the zlib stream, its CRC made right again
    std::size_t at = 8, idatAt = 0, idatLength = 0;
    while (at < good.size()) {
        const std::size_t n = std::size_t(good[at] << 24 | good[at + 1] << 16 | good[at + 2] << 8 | good[at + 3]);
        if (std::memcmp(&good[at + 4], "IDAT", 4) == 0)
            idatAt = at, idatLength = n;
        // Steps over a chunk: 4 bytes of length, 4 of type, n of data and 4 of checksum.
        at += 12 + n;
    }
    ASSERT_GT(idatLength, 4u);
    adler[idatAt + 8 + idatLength - 1] ^= 1;
    // Covers the type and data, n + 4 bytes, after the change. With a matching chunk checksum,
    // only the Adler-32 at the end of the zlib stream is left to fail.
    const unsigned crc = unsigned(crc32(crc32(0, nullptr, 0), adler.data() + idatAt + 4, unsigned(idatLength + 4)));
    for (int k = 0; k < 4; ++k)
        adler[idatAt + 8 + idatLength + std::size_t(k)] = (unsigned char)(crc >> (24 - 8 * k));
    for (const auto& [name, file] : {std::pair{"tEXt's CRC", text}, std::pair{"Adler-32", adler}}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(decoded(file, w, h, why).empty());
        EXPECT_EQ(why.rfind("corrupt (", 0), 0u) << why;
    }
}

TEST(LoadImage, MessagesShowNoRawBytes)
{
    const std::vector<unsigned char> pixels(12, 5);
    // One RGB pixel needs 4 bytes after inflation, a filter byte and three samples; everything
    // beyond that is surplus the decoder must refuse as corrupt.
    std::vector<unsigned char> bomb(40u << 20, 0); // a 1 x 1 image whose data inflates to 40 MB
    uLongf n = compressBound(uLong(bomb.size()));
    std::vector<unsigned char> z(n);
    compress(z.data(), &n, bomb.data(), uLong(bomb.size()));
    z.resize(n);
    std::vector<unsigned char> bombPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, ihdr;
    be32(ihdr, 1), be32(ihdr, 1);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    pngChunk(bombPng, "IHDR", ihdr);
    pngChunk(bombPng, "IDAT", z);
    pngChunk(bombPng, "IEND", {});
    // pngChunk copies exactly four bytes of the name, so escape and NUL bytes reach the file. The
    // message must show them as a backslash, x and two hex digits.
    const struct {
        const char* name;
        std::vector<unsigned char> file;
        const char* says;
    } cases[] = {
        {"a chunk named ESC [ 2 J", pngOf(2, 2, 2, {{"\x1b[2J", {1}}}, pixels), "\\x1B[2J"},
        {"a chunk named IDA and NUL", pngOf(2, 2, 2, {{std::string("IDA\0", 4).c_str(), {1}}}, pixels), "IDA\\x00"},
        {"an inflating bomb", bombPng, "corrupt ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tempPath("message.png");
        writeFile(path, c.file);
        bool null = false;
        const std::string said = failure(path, null);
        EXPECT_TRUE(null);
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(said.find("outofmem"), std::string::npos) << said;
        EXPECT_EQ(said.back(), '\n');
        // Everything before the final newline must be printable ASCII, 0x20 to 0x7E, so no control
        // byte from a file can reach the terminal.
        EXPECT_TRUE(std::all_of(said.begin(), said.end() - 1, [](char ch) { return ch >= 0x20 && ch < 0x7F; })) << said;
        EXPECT_EQ(said[said.size() - 2], ')') << said; // the whole message, to its end
    }
}

} // namespace
