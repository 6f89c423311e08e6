// loadImage: PNG, GIF and BMP files as colour words, for putBlock. The
// vexa::image target, apart from the core library so that the core stays
// standard C++ alone: the decoding is the header-only stb_image (Debian's
// libstb-dev, built here with PNG, GIF and BMP only), and finding a file
// beside the program asks the platform where the program is.
//
// Sizes are checked from the file's header before anything is decoded, so a
// file that claims a huge image costs nothing; what the decoder allocates is
// then bounded by the image's size and the file's.
#include "vexa.h"

#include "imagedecode.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#elif defined(__linux__)
#include <unistd.h>
#endif

// Every allocation of the decoder is held to a cap set for each image from its
// header's size and the file's (allocCap): a chunk or a compressed stream
// that claims more than the image can need fails as corrupt instead of
// taking the memory.
namespace {
std::size_t allocCap;
void* capMalloc(std::size_t n)
{
    return n > allocCap ? nullptr : std::malloc(n);
}
void* capRealloc(void* p, std::size_t n)
{
    return n > allocCap ? nullptr : std::realloc(p, n);
}
} // namespace
#define STBI_MALLOC(n) capMalloc(n)
#define STBI_REALLOC(p, n) capRealloc(p, n)
#define STBI_FREE(p) std::free(p)

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS vx_imageMaxSide
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

constexpr int vx_maxAssets = 64; // assets compiled into one program

// The decoder reads the file through these callbacks rather than straight
// from memory: from memory it moves its pointer by the lengths a file claims
// before it compares them with the end, which overflows where a pointer has
// 32 bits; through callbacks it only ever compares counts.
struct Reader {
    const unsigned char* data;
    std::size_t size, at;
};

int readBytes(void* user, char* out, int n)
{
    Reader& r = *static_cast<Reader*>(user);
    const std::size_t k = std::min(std::size_t(n < 0 ? 0 : n), r.size - r.at);
    std::memcpy(out, r.data + r.at, k);
    r.at += k;
    return int(k);
}

void skipBytes(void* user, int n)
{
    Reader& r = *static_cast<Reader*>(user);
    if (n < 0)
        r.at -= std::min(std::size_t(-(long long)n), r.at);
    else
        r.at += std::min(std::size_t(n), r.size - r.at);
}

int atEnd(void* user)
{
    const Reader& r = *static_cast<const Reader*>(user);
    return r.at >= r.size;
}

constexpr stbi_io_callbacks fromMemory = {readBytes, skipBytes, atEnd};

// The message of the last failure, kept for *why.
char reason[160];

const char* fail(int* w, int* h, const char* kind, const char* detail)
{
    *w = *h = 0;
    std::snprintf(reason, sizeof reason, "%s (%s)", kind, detail);
    return reason;
}

// The directory of the running program's file, with a trailing separator, or
// "" where the platform does not say.
std::string programDir()
{
    char path[4096];
    std::size_t n = 0;
#if defined(_WIN32)
    const DWORD got = GetModuleFileNameA(nullptr, path, sizeof path);
    n = got < sizeof path ? got : 0;
#elif defined(__linux__)
    const ssize_t got = readlink("/proc/self/exe", path, sizeof path - 1);
    n = got > 0 ? std::size_t(got) : 0;
#endif
    std::string dir(path, n);
    const std::size_t cut = dir.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : dir.substr(0, cut + 1);
}

bool relative(const char* path)
{
    if (path[0] == '/' || path[0] == '\\')
        return false;
#if defined(_WIN32)
    if (path[0] && path[1] == ':')
        return false;
#endif
    return true;
}

// The assets compiled into the program, newest first.
struct Asset {
    const char* name;
    const unsigned char* data;
    std::size_t size;
    Asset* next;
};
Asset* assets;

const Asset* findAsset(const char* path)
{
    if (path[0] == '.' && path[1] == '/')
        path += 2;
    for (const Asset* a = assets; a; a = a->next)
        if (std::strcmp(a->name, path) == 0)
            return a;
    return nullptr;
}

// The directory of the program's source file, with a trailing separator, or
// "": the runner (vexa-run) builds a program in a cache of its own and says
// where its source is in VEXA_SOURCE_DIR, so that the files a program's
// author keeps beside the .cpp are found wherever it is run from.
std::string sourceDir()
{
    const char* dir = std::getenv("VEXA_SOURCE_DIR");
    if (!dir || !*dir)
        return std::string();
    std::string d(dir);
    if (d.back() != '/' && d.back() != '\\')
        d += '/';
    return d;
}

// Opens path as given (from the current directory when it is relative), else
// a relative one beside the program's source, else beside the program's own
// file (where a CMake build copies its ASSETS). error is the first attempt's:
// "no such file" names the path as the program gave it.
std::FILE* openImage(const char* path, int& error)
{
    std::FILE* f = std::fopen(path, "rb");
    error = errno;
    if (!f && relative(path))
        for (const std::string& dir : {sourceDir(), programDir()})
            if (!dir.empty() && (f = std::fopen((dir + path).c_str(), "rb")) != nullptr)
                break;
    return f;
}

// What the file's header says: its format and size, read here (and not by
// the decoder) so that the limits are checked before anything is decoded, and
// so that a file too short for its pixels is known to be cut off.
struct Header {
    enum Format { none, png, gif, bmp } format;
    long long w, h;
    bool truncated;
};

unsigned be32(const unsigned char* p)
{
    return unsigned(p[0]) << 24 | unsigned(p[1]) << 16 | unsigned(p[2]) << 8 | p[3];
}
unsigned le16(const unsigned char* p)
{
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}
long long le32s(const unsigned char* p)
{
    return (long long)(std::int32_t)(le16(p) | le16(p + 2) << 16);
}

Header readHeader(const unsigned char* d, std::size_t n)
{
    Header hd{Header::none, 0, 0, false};
    if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) {
        hd.format = Header::png;
        hd.truncated = n < 24;
        if (!hd.truncated)
            hd.w = be32(d + 16), hd.h = be32(d + 20);
        // Every chunk must lie in the file. An empty image-data chunk before
        // the first with data is refused too: no encoder writes one, and the
        // decoder would copy its nothing to a buffer it has not yet made.
        bool data = false;
        for (std::size_t at = 8; !hd.truncated && at + 8 <= n;) {
            const unsigned length = be32(d + at);
            const bool idat = std::memcmp(d + at + 4, "IDAT", 4) == 0;
            if (length > n - at - 8 || n - at - 8 - length < 4 || (idat && length == 0 && !data)) {
                hd.truncated = true;
                break;
            }
            if (std::memcmp(d + at + 4, "IEND", 4) == 0)
                break;
            data = data || idat;
            at += 12 + std::size_t(length);
        }
    } else if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0)) {
        hd.format = Header::gif;
        hd.truncated = n < 10;
        if (!hd.truncated)
            hd.w = le16(d + 6), hd.h = le16(d + 8);
    } else if (n >= 2 && d[0] == 'B' && d[1] == 'M') {
        hd.format = Header::bmp;
        hd.truncated = n < 26;
        if (hd.truncated)
            return hd;
        const long long infoSize = le32s(d + 14), offset = le32s(d + 10);
        if (infoSize == 12) { // the oldest header: 16-bit sizes
            hd.w = le16(d + 18), hd.h = le16(d + 20);
            return hd;
        }
        hd.w = le32s(d + 18), hd.h = le32s(d + 22);
        hd.h = hd.h < 0 ? -hd.h : hd.h; // negative: rows top-down
        // Uncompressed rows must all be there; the decoder would read zeros.
        if (n >= 34 && (le32s(d + 30) == 0 || le32s(d + 30) == 3)) {
            const long long bits = le16(d + 28), stride = (hd.w * bits + 31) / 32 * 4;
            hd.truncated = hd.w > 0 && hd.w <= vx_imageMaxSide && hd.h <= vx_imageMaxSide &&
                           offset + stride * hd.h > (long long)n;
        }
    }
    return hd;
}

} // namespace

void vx_addAsset(const char* name, const unsigned char* data, std::size_t size)
{
    // Registered from static constructors, once each, and kept for the
    // whole run: a node of static storage per asset would need the
    // generated source to know this record, so it is allocated here.
    static Asset nodes[vx_maxAssets];
    static int used;
    if (used < vx_maxAssets)
        assets = &(nodes[used++] = Asset{name, data, size, assets});
}

int* vx_decodeImage(const unsigned char* data, std::size_t size, int* w, int* h, const char** why)
{
    int iw = 0, ih = 0, comp = 0;
    if (size > std::size_t(vx_imageMaxFile)) {
        *why = fail(w, h, "too large", "a file of more than 256 MB");
        return nullptr;
    }
    const Header hd = readHeader(data, size);
    if (hd.format == Header::none) {
        *why = fail(w, h, "not an image", "no PNG, GIF or BMP");
        return nullptr;
    }
    if (hd.w > vx_imageMaxSide || hd.h > vx_imageMaxSide || hd.w * hd.h > vx_imageMaxPixels) {
        char detail[120];
        std::snprintf(detail, sizeof detail, "%lld x %lld pixels; the limit is 16384 wide and high, 16777216 in all",
                      hd.w, hd.h);
        *why = fail(w, h, "too large", detail);
        return nullptr;
    }
    if (hd.truncated || hd.w < 1 || hd.h < 1) {
        *why = fail(w, h, "corrupt", hd.truncated ? "cut off, or chunks that do not fit" : "no pixels");
        return nullptr;
    }
    // The largest buffer a decoder needs: 16 bytes a pixel (16-bit samples of
    // four channels, the filter byte of each row and twice that while a
    // buffer grows), or twice the file (its compressed chunks, collected).
    const long long need = std::max(16 * hd.w * hd.h + 16 * hd.h, 2 * (long long)size) + (1 << 20);
    allocCap = std::size_t(need);
    Reader in{data, size, 0};
    if (!stbi_info_from_callbacks(&fromMemory, &in, &iw, &ih, &comp)) {
        *why = fail(w, h, "corrupt", "unreadable header");
        return nullptr;
    }
    in.at = 0;
    unsigned char* rgba = stbi_load_from_callbacks(&fromMemory, &in, &iw, &ih, &comp, 4);
    if (!rgba) {
        const char* r = stbi_failure_reason();
        *why = fail(w, h, "corrupt", r ? r : "undecodable");
        return nullptr;
    }
    // Colour words in place: each pixel's 4 bytes become one word.
    const std::size_t n = std::size_t(iw) * std::size_t(ih);
    int* words = static_cast<int*>(std::malloc(n * sizeof(int)));
    if (!words) {
        stbi_image_free(rgba);
        *why = fail(w, h, "too large", "out of memory");
        return nullptr;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char* p = rgba + 4 * i;
        words[i] = p[3] < 128 ? vx_transparent : (p[0] << 16) | (p[1] << 8) | p[2];
    }
    stbi_image_free(rgba);
    *w = iw;
    *h = ih;
    *why = nullptr;
    return words;
}

int* loadImage(const char* path, int* w, int* h)
{
    int ignoredW, ignoredH;
    w = w ? w : &ignoredW;
    h = h ? h : &ignoredH;
    *w = *h = 0;
    if (!path) {
        std::fprintf(stderr, "loadImage: no path\n");
        return nullptr;
    }
    const char* why = nullptr;
    if (const Asset* a = findAsset(path)) {
        int* words = vx_decodeImage(a->data, a->size, w, h, &why);
        if (!words)
            std::fprintf(stderr, "loadImage: %s: %s\n", path, why);
        return words;
    }
    int error = 0;
    std::FILE* f = openImage(path, error);
    if (!f) {
        std::fprintf(stderr, "loadImage: %s: %s\n", path, error == ENOENT ? "no such file" : std::strerror(error));
        return nullptr;
    }
    // The whole file in memory, up to the limit and one byte more, so that a
    // longer file is known to be too long without reading it all.
    std::string bytes;
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0 && (long long)bytes.size() <= vx_imageMaxFile)
        bytes.append(chunk, got);
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) {
        std::fprintf(stderr, "loadImage: %s: unreadable\n", path);
        return nullptr;
    }
    int* words = vx_decodeImage(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), w, h, &why);
    if (!words)
        std::fprintf(stderr, "loadImage: %s: %s\n", path, why);
    return words;
}
