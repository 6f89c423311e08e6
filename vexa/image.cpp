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
#include <new>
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
//
// The same hooks let a PNG's Adler-32 be checked without inflating its data
// a second time: the decoder inflates the collected image data into a block
// of its own, frees the compressed data (its first free), unfilters the
// rows and then frees the inflated block, whose first `length` bytes are
// then summed on their way out (Inflated). Where that is not seen, or does
// not match, the data is inflated again to decide (adlerMatches).
namespace {
std::size_t allocCap;
bool capped; // an allocation was refused by the cap (not by the system)

struct Inflated {
    std::size_t length; // the inflated bytes the image's rows take; 0: not a PNG
    void* latest;       // the block allocated last, and its size
    std::size_t latestSize;
    bool firstFreed;
    void* block;        // the latest block at the first free: the inflated data
    std::size_t blockSize;
    bool seen;
    unsigned adler;     // of the block's first length bytes, when seen
};
Inflated inflated;

unsigned adler32(const unsigned char* p, std::size_t n);

void* capMalloc(std::size_t n)
{
    capped = capped || n > allocCap;
    void* p = n > allocCap ? nullptr : std::malloc(n);
    if (p)
        inflated.latest = p, inflated.latestSize = n;
    return p;
}
void* capRealloc(void* p, std::size_t n)
{
    capped = capped || n > allocCap;
    void* q = n > allocCap ? nullptr : std::realloc(p, n);
    if (q)
        inflated.latest = q, inflated.latestSize = n;
    return q;
}
void capFree(void* p)
{
    Inflated& f = inflated;
    if (f.length && !f.firstFreed) {
        f.firstFreed = true;
        f.block = f.latest, f.blockSize = f.latestSize;
    } else if (f.length && p && p == f.block && f.blockSize >= f.length && !f.seen) {
        f.seen = true;
        f.adler = adler32(static_cast<const unsigned char*>(p), f.length);
    }
    std::free(p);
}
} // namespace
#define STBI_MALLOC(n) capMalloc(n)
#define STBI_REALLOC(p, n) capRealloc(p, n)
#define STBI_FREE(p) capFree(p)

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
//
// What it reads may differ from the file in one place: bytes [cutFrom,
// cutTo) of the file are read as the patch instead. That is how a palette
// shorter than the indices reaching it is given black entries up to 256
// before the decoder, which leaves the rest of its palette as it finds it,
// sees it (a palette of its own, the decoder's, is not cleared).
struct Reader {
    const unsigned char* data;
    std::size_t size;
    std::size_t cutFrom, cutTo;
    unsigned char patch[4 + 124 + 1024]; // a BMP's offset, header and palette at most
    std::size_t patchSize;
    std::size_t at; // in the bytes as read
};

std::size_t readSize(const Reader& r)
{
    return r.size - (r.cutTo - r.cutFrom) + r.patchSize;
}

int readBytes(void* user, char* out, int n)
{
    Reader& r = *static_cast<Reader*>(user);
    std::size_t want = std::min(std::size_t(n < 0 ? 0 : n), readSize(r) - r.at), got = 0;
    while (got < want) {
        const unsigned char* from;
        std::size_t k;
        if (r.at < r.cutFrom)
            from = r.data + r.at, k = r.cutFrom - r.at;
        else if (r.at < r.cutFrom + r.patchSize)
            from = r.patch + (r.at - r.cutFrom), k = r.cutFrom + r.patchSize - r.at;
        else
            from = r.data + r.cutTo + (r.at - r.cutFrom - r.patchSize), k = readSize(r) - r.at;
        k = std::min(k, want - got);
        std::memcpy(out + got, from, k);
        got += k;
        r.at += k;
    }
    return int(got);
}

void skipBytes(void* user, int n)
{
    Reader& r = *static_cast<Reader*>(user);
    if (n < 0)
        r.at -= std::min(std::size_t(-(long long)n), r.at);
    else
        r.at += std::min(std::size_t(n), readSize(r) - r.at);
}

int atEnd(void* user)
{
    const Reader& r = *static_cast<const Reader*>(user);
    return r.at >= readSize(r);
}

constexpr stbi_io_callbacks fromMemory = {readBytes, skipBytes, atEnd};

// The message of the last failure, kept for *why.
char reason[200];

// Text from a file, or about one, as a terminal can show it: printable ASCII
// and whole UTF-8 characters from U+00A0 as they are, every other byte as
// \xNN, as the headless driver shows what it prints.
std::string shown(const char* s, std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t k = c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
        for (std::size_t j = 1; j < k; ++j)
            if (i + j >= n || (static_cast<unsigned char>(s[i + j]) & 0xC0) != 0x80)
                k = 0;
        if (k == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0)
            k = 0; // U+0080-U+009F are control characters
        if (k > 0) {
            out.append(s + i, k);
            i += k;
            continue;
        }
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char e[8];
            std::snprintf(e, sizeof e, "\\x%02X", c);
            out += e;
        }
        ++i;
    }
    return out;
}

std::string shown(const char* s)
{
    return shown(s, std::strlen(s));
}

const char* fail(int* w, int* h, const char* kind, const std::string& detail)
{
    *w = *h = 0;
    std::snprintf(reason, sizeof reason, "%s (%s)", kind, shown(detail.data(), detail.size()).c_str());
    return reason;
}

// The decoder's short reasons that a user would not read as they stand.
const char* readable(const char* r)
{
    static const char* const names[][2] = {
        {"outofmem", "it needs more memory than an image of its size can"},
        {"outofdata", "cut off"},
        {"not enough pixels", "too few pixels for its size"},
        {"bad zlib header", "bad compressed data"},
        {"bad huffman code", "bad compressed data"},
        {"bad codelengths", "bad compressed data"},
        {"bad code lengths", "bad compressed data"},
        {"bad dist", "bad compressed data"},
        {"bad size", "bad compressed data"},
        {"zlib corrupt", "bad compressed data"},
        {"read past buffer", "bad compressed data"},
        {"unexpected end", "bad compressed data"},
        {"BMP RLE", "a run-length BMP, which is not read"},
        {"BMP JPEG/PNG", "a BMP compressed as JPEG or PNG, which is not read"},
        {"unknown BMP", "a BMP header of a kind that is not read"},
        {"bad BMP", "a BMP header that makes no sense"},
    };
    for (const auto& n : names)
        if (std::strcmp(r, n[0]) == 0)
            return n[1];
    return r;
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
// so that a file too short for its pixels is known to be cut off. Also what
// the decoder would get wrong on its own: where a palette needs its black
// entries (the patch), a PNG's checksums, a 32-bit BMP's unused byte, and a
// GIF's background.
struct Header {
    enum Format { none, png, gif, bmp } format;
    long long w, h;
    bool truncated;
    const char* corrupt;      // why the file is refused as corrupt, or null
    std::string badType;      // a PNG chunk type that is not four letters
    bool noAlpha;             // a 32-bit BMP without bit fields: the fourth byte is unused
    std::size_t pngRows;      // the bytes a PNG's inflated data takes: its rows, filter bytes included
    unsigned pngAdler;        // the Adler-32 its zlib stream ends with
    int gifBack;              // the GIF's background colour word; -1 transparent
    long long gx, gy, gw, gh; // the GIF's first frame, where it was found (gw > 0)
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
void put32be(unsigned char* p, unsigned v)
{
    p[0] = (unsigned char)(v >> 24), p[1] = (unsigned char)(v >> 16), p[2] = (unsigned char)(v >> 8), p[3] = (unsigned char)v;
}
void put32le(unsigned char* p, unsigned v)
{
    p[0] = (unsigned char)v, p[1] = (unsigned char)(v >> 8), p[2] = (unsigned char)(v >> 16), p[3] = (unsigned char)(v >> 24);
}

// The CRC-32 of PNG chunks, as each chunk's last four bytes hold it: four
// bytes a step through four tables (each the one before advanced a byte),
// which is what keeps checking a large file's chunks cheap.
unsigned crc32(const unsigned char* p, std::size_t n)
{
    static unsigned table[4][256];
    if (!table[0][1]) {
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[0][i] = c;
        }
        for (unsigned i = 0; i < 256; ++i)
            for (int t = 1; t < 4; ++t)
                table[t][i] = table[0][table[t - 1][i] & 0xFF] ^ (table[t - 1][i] >> 8);
    }
    unsigned c = 0xFFFFFFFFu;
    for (; n >= 4; p += 4, n -= 4) {
        c ^= unsigned(p[0]) | unsigned(p[1]) << 8 | unsigned(p[2]) << 16 | unsigned(p[3]) << 24;
        c = table[3][c & 0xFF] ^ table[2][(c >> 8) & 0xFF] ^ table[1][(c >> 16) & 0xFF] ^ table[0][c >> 24];
    }
    for (; n > 0; ++p, --n)
        c = table[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The Adler-32 of a zlib stream's content, which its last four bytes hold.
unsigned adler32(const unsigned char* p, std::size_t n)
{
    unsigned a = 1, b = 0;
    while (n > 0) {
        const std::size_t run = std::min(n, std::size_t(5552)); // no overflow before the modulo
        for (std::size_t i = 0; i < run; ++i)
            b += a += p[i];
        a %= 65521, b %= 65521;
        p += run, n -= run;
    }
    return b << 16 | a;
}

bool letters(const unsigned char* t)
{
    for (int i = 0; i < 4; ++i)
        if (!((t[i] >= 'A' && t[i] <= 'Z') || (t[i] >= 'a' && t[i] <= 'z')))
            return false;
    return true;
}

// The bytes of a PNG's rows, each with its filter byte, in all the passes
// of an interlaced one; 0 for a header that makes no sense.
std::size_t rowBytes(long long w, long long h, unsigned depth, unsigned type, unsigned interlace)
{
    static constexpr int channels[7] = {1, 0, 3, 1, 2, 0, 4};
    if (type > 6 || !channels[type] || w < 1 || h < 1 || w > vx_imageMaxSide || h > vx_imageMaxSide || depth > 16)
        return 0;
    const long long bits = channels[type] * (long long)depth;
    auto pass = [&](long long pw, long long ph) { return pw < 1 || ph < 1 ? 0 : ph * (1 + (pw * bits + 7) / 8); };
    if (interlace == 0)
        return std::size_t(pass(w, h));
    static constexpr int x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr int dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    long long all = 0;
    for (int i = 0; i < 7; ++i)
        all += pass((w - x0[i] + dx[i] - 1) / dx[i], (h - y0[i] + dy[i] - 1) / dy[i]);
    return std::size_t(all);
}

// The last four bytes of the image data, across chunks: the Adler-32.
unsigned trailer(const unsigned char* d, std::size_t n)
{
    unsigned char last[4] = {};
    for (std::size_t at = 8; at + 12 <= n;) {
        const unsigned length = be32(d + at);
        if (length > n - at - 12)
            break;
        if (std::memcmp(d + at + 4, "IDAT", 4) == 0)
            for (unsigned i = length < 4 ? 0 : length - 4; i < length; ++i) {
                std::memmove(last, last + 1, 3);
                last[3] = d[at + 8 + i];
            }
        at += 12 + std::size_t(length);
    }
    return be32(last);
}

void readPng(Header& hd, Reader& in, const unsigned char* d, std::size_t n)
{
    hd.format = Header::png;
    hd.truncated = n < 33;
    if (hd.truncated)
        return;
    hd.w = be32(d + 16), hd.h = be32(d + 20);
    const bool paletted = d[25] == 3;
    // Every chunk must lie in the file, with its type four letters and its
    // CRC right. An empty image-data chunk before the first with data is
    // refused too: no encoder writes one, and the decoder would copy its
    // nothing to a buffer it has not yet made.
    bool data = false;
    std::size_t plteAt = 0, plteLength = 0;
    for (std::size_t at = 8; at + 8 <= n;) {
        const unsigned length = be32(d + at);
        const unsigned char* type = d + at + 4;
        const bool idat = std::memcmp(type, "IDAT", 4) == 0;
        if (length > n - at - 8 || n - at - 8 - length < 4 || (idat && length == 0 && !data)) {
            hd.truncated = true;
            return;
        }
        if (!letters(type)) {
            hd.badType.assign(reinterpret_cast<const char*>(type), 4);
            return;
        }
        if (crc32(type, 4 + std::size_t(length)) != be32(type + 4 + length)) {
            hd.corrupt = "a chunk whose CRC does not match";
            return;
        }
        if (std::memcmp(type, "PLTE", 4) == 0 && !plteAt)
            plteAt = at, plteLength = length;
        if (std::memcmp(type, "tRNS", 4) == 0 && paletted && plteAt && length > plteLength / 3) {
            hd.corrupt = "more transparent entries than the palette has";
            return;
        }
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
        data = data || idat;
        at += 12 + std::size_t(length);
    }
    hd.pngRows = rowBytes(hd.w, hd.h, d[24], d[25], d[28]);
    hd.pngAdler = trailer(d, n);
    // A palette of fewer than 256 entries is read with black ones after it,
    // as libpng reads indices beyond it.
    if (paletted && plteAt && plteLength >= 3 && plteLength < 768 && plteLength % 3 == 0) {
        unsigned char* p = in.patch;
        put32be(p, 768);
        std::memcpy(p + 4, "PLTE", 4);
        std::memcpy(p + 8, d + plteAt + 8, plteLength);
        std::memset(p + 8 + plteLength, 0, 768 - plteLength);
        put32be(p + 8 + 768, crc32(p + 4, 4 + 768));
        in.cutFrom = plteAt, in.cutTo = plteAt + 12 + plteLength, in.patchSize = 12 + 768;
    }
}

// The zlib stream of the PNG's image data, collected, and whether its
// content matches its Adler-32 (the decoder does not look). False, with
// why, when it does not or cannot be inflated within the cap.
bool adlerMatches(const unsigned char* d, std::size_t n, const char*& why)
{
    std::string z;
    for (std::size_t at = 8; at + 12 <= n;) {
        const unsigned length = be32(d + at);
        if (std::memcmp(d + at + 4, "IDAT", 4) == 0)
            z.append(reinterpret_cast<const char*>(d + at + 8), length);
        if (std::memcmp(d + at + 4, "IEND", 4) == 0)
            break;
        at += 12 + std::size_t(length);
    }
    if (z.size() < 6 || z.size() > 0x7FFFFFFF) {
        why = "no image data";
        return false;
    }
    int got = 0;
    char* raw = stbi_zlib_decode_malloc_guesssize_headerflag(z.data(), int(z.size()), 1 << 16, &got, 1);
    if (!raw) {
        why = capped ? "data that inflates beyond what its pixels need" : "bad compressed data";
        return false;
    }
    const bool ok = adler32(reinterpret_cast<const unsigned char*>(raw), std::size_t(got)) ==
                    be32(reinterpret_cast<const unsigned char*>(z.data()) + z.size() - 4);
    std::free(raw);
    why = ok ? nullptr : "compressed data whose Adler-32 does not match";
    return ok;
}

void readGif(Header& hd, Reader& in, const unsigned char* d, std::size_t n)
{
    hd.format = Header::gif;
    hd.truncated = n < 13;
    if (hd.truncated)
        return;
    hd.w = le16(d + 6), hd.h = le16(d + 8);
    // The decoder paints the background it finds uncovered with red and blue
    // exchanged; told there is none, it leaves it transparent, and the
    // background is painted here, around the first frame.
    const unsigned flags = d[10], back = d[11];
    const std::size_t entries = flags & 0x80 ? std::size_t(2) << (flags & 7) : 0;
    if (back > 0 && back < entries && 13 + 3 * entries <= n) {
        const unsigned char* c = d + 13 + 3 * back;
        hd.gifBack = c[0] << 16 | c[1] << 8 | c[2];
    }
    in.patch[0] = 0;
    in.cutFrom = 11, in.cutTo = 12, in.patchSize = 1;
    for (std::size_t at = 13 + 3 * entries; at < n;) {
        if (d[at] == 0x2C) {
            if (at + 9 <= n)
                hd.gx = le16(d + at + 1), hd.gy = le16(d + at + 3), hd.gw = le16(d + at + 5), hd.gh = le16(d + at + 7);
            return;
        }
        if (d[at] != 0x21 || at + 2 >= n)
            return;
        for (at += 2; at < n && d[at] != 0; at += 1 + std::size_t(d[at])) {
        }
        ++at;
    }
}

void readBmp(Header& hd, Reader& in, const unsigned char* d, std::size_t n)
{
    hd.format = Header::bmp;
    hd.truncated = n < 30;
    if (hd.truncated)
        return;
    const long long infoSize = le32s(d + 14), offset = le32s(d + 10);
    // The whole header must be there, and the pixels after it.
    hd.truncated = infoSize >= 12 && (long long)n < 14 + infoSize;
    if (infoSize >= 12 && offset < 14 + infoSize)
        hd.corrupt = "pixels that would start inside the header";
    if (hd.truncated || hd.corrupt)
        return;
    const bool oldest = infoSize == 12; // 16-bit sizes, 3-byte palette entries, no compression
    long long bits, compression = 0;
    if (oldest) {
        hd.w = le16(d + 18), hd.h = le16(d + 20), bits = le16(d + 24);
    } else {
        hd.w = le32s(d + 18), hd.h = le32s(d + 22);
        hd.h = hd.h < 0 ? -hd.h : hd.h; // negative: rows top-down
        if (n < 34)
            return;
        bits = le16(d + 28), compression = le32s(d + 30);
    }
    // Uncompressed rows must all be there; the decoder would read zeros.
    if (compression == 0 || compression == 3) {
        const long long stride = (hd.w * bits + 31) / 32 * 4;
        hd.truncated = hd.w > 0 && hd.w <= vx_imageMaxSide && hd.h <= vx_imageMaxSide && bits <= 64 &&
                       offset + stride * hd.h > (long long)n;
    }
    hd.noAlpha = bits == 32 && compression == 0;
    // A palette: the entries the header says (all 2^bits when it does not)
    // that lie before the pixels, read with black ones after them up to 256.
    // The decoder would count those of the oldest header four short, and
    // leave those beyond the count as it found them.
    const bool known = oldest || infoSize == 40 || infoSize == 56 || infoSize == 108 || infoSize == 124;
    if (!known || (bits != 1 && bits != 4 && bits != 8) || hd.truncated || offset > (long long)n)
        return;
    const long long entry = oldest ? 3 : 4, room = (offset - 14 - infoSize) / entry;
    long long used = oldest || n < 50 ? 0 : le32s(d + 46);
    used = used <= 0 || used > (1LL << bits) ? 1LL << bits : used;
    used = std::min(used, room);
    if (used < 1) {
        hd.corrupt = "a palette of no entries";
        return;
    }
    const std::size_t header = oldest ? 40 : std::size_t(infoSize);
    unsigned char* p = in.patch;
    put32le(p, unsigned(14 + header + 1024));
    if (oldest) {
        std::memset(p + 4, 0, 40);
        put32le(p + 4, 40);
        put32le(p + 8, unsigned(hd.w)), put32le(p + 12, unsigned(hd.h));
        std::memcpy(p + 16, d + 22, 4); // planes, bits
    } else {
        std::memcpy(p + 4, d + 14, header);
    }
    unsigned char* pal = p + 4 + header;
    std::memset(pal, 0, 1024);
    for (long long i = 0; i < used; ++i)
        std::memcpy(pal + 4 * i, d + 14 + infoSize + entry * i, 3);
    in.cutFrom = 10, in.cutTo = std::size_t(offset), in.patchSize = 4 + header + 1024;
}

Header readHeader(Reader& in)
{
    const unsigned char* d = in.data;
    const std::size_t n = in.size;
    Header hd{Header::none, 0, 0, false, nullptr, {}, false, 0, 0, -1, 0, 0, 0, 0};
    if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0)
        readPng(hd, in, d, n);
    else if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0))
        readGif(hd, in, d, n);
    else if (n >= 2 && d[0] == 'B' && d[1] == 'M')
        readBmp(hd, in, d, n);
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
    Reader in{data, size, size, size, {}, 0, 0};
    const Header hd = readHeader(in);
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
    if (!hd.badType.empty()) {
        *why = fail(w, h, "corrupt", "a chunk type that is not four letters: " + hd.badType);
        return nullptr;
    }
    if (hd.truncated || hd.corrupt || hd.w < 1 || hd.h < 1) {
        *why = fail(w, h, "corrupt",
                    hd.truncated ? "cut off, or chunks that do not fit" : hd.corrupt ? hd.corrupt : "no pixels");
        return nullptr;
    }
    // The largest buffer a decoder needs: 16 bytes a pixel (16-bit samples of
    // four channels, the filter byte of each row and twice that while a
    // buffer grows), or twice the file (its compressed chunks, collected).
    const long long need = std::max(16 * hd.w * hd.h + 16 * hd.h, 2 * (long long)size) + (1 << 20);
    allocCap = std::size_t(need);
    capped = false;
    if (!stbi_info_from_callbacks(&fromMemory, &in, &iw, &ih, &comp)) {
        *why = fail(w, h, "corrupt", "unreadable header");
        return nullptr;
    }
    in.at = 0;
    inflated = Inflated{hd.format == Header::png ? hd.pngRows : 0, nullptr, 0, false, nullptr, 0, false, 0};
    unsigned char* rgba = stbi_load_from_callbacks(&fromMemory, &in, &iw, &ih, &comp, 4);
    // Decoded, the inflated block held exactly the rows (the decoder fails
    // on fewer); failed, its sum means nothing.
    const bool checked = rgba && inflated.seen && inflated.adler == hd.pngAdler;
    inflated.length = 0;
    if (const char* bad = nullptr; rgba && hd.format == Header::png && !checked && !adlerMatches(data, size, bad)) {
        stbi_image_free(rgba);
        *why = fail(w, h, "corrupt", bad);
        return nullptr;
    }
    if (!rgba) {
        const char* r = stbi_failure_reason();
        *why = capped ? fail(w, h, "corrupt", "data that inflates beyond what its pixels need")
                      : fail(w, h, "corrupt", r ? readable(r) : "undecodable");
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
    const int opaque = hd.noAlpha ? 255 : 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char* p = rgba + 4 * i;
        words[i] = (p[3] | opaque) < 128 ? vx_transparent : (p[0] << 16) | (p[1] << 8) | p[2];
    }
    stbi_image_free(rgba);
    if (hd.gifBack >= 0 && hd.gw > 0)
        for (long long y = 0; y < ih; ++y)
            for (long long x = 0; x < iw; ++x)
                if (x < hd.gx || y < hd.gy || x >= hd.gx + hd.gw || y >= hd.gy + hd.gh)
                    words[y * iw + x] = hd.gifBack;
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
    const std::string name = shown(path);
    const char* why = nullptr;
    if (const Asset* a = findAsset(path)) {
        int* words = vx_decodeImage(a->data, a->size, w, h, &why);
        if (!words)
            std::fprintf(stderr, "loadImage: %s: %s\n", name.c_str(), why);
        return words;
    }
    int error = 0;
    std::FILE* f = openImage(path, error);
    if (!f) {
        std::fprintf(stderr, "loadImage: %s: %s\n", name.c_str(),
                     error == ENOENT ? "no such file" : std::strerror(error));
        return nullptr;
    }
    // The file's size first, where it has one, so that a file too long is
    // refused unread and one within the limit is held once, at its size;
    // then what it has, in steps, never beyond the limit and a byte more.
    std::size_t expect = 0;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long end = std::ftell(f);
        if (end < 0 || end > vx_imageMaxFile) { // beyond a long, or the limit
            std::fclose(f);
            std::fprintf(stderr, "loadImage: %s: too large (a file of more than 256 MB)\n", name.c_str());
            return nullptr;
        }
        expect = std::size_t(end);
    }
    std::rewind(f);
    std::string bytes;
    bool full = false;
    try {
        // Read straight into the string, 64 KiB at a time: no buffer on the
        // stack, which a web build's 64 KiB could not hold.
        bytes.reserve(expect + 1);
        for (std::size_t got = 1; got > 0 && (long long)bytes.size() <= vx_imageMaxFile;) {
            const std::size_t at = bytes.size();
            const std::size_t room = std::min(std::size_t(1) << 16, std::size_t(vx_imageMaxFile + 1) - at);
            bytes.resize(at + room);
            got = std::fread(bytes.data() + at, 1, room, f);
            bytes.resize(at + got);
        }
    } catch (const std::bad_alloc&) {
        full = true;
    }
    const bool unreadable = std::ferror(f) != 0;
    std::fclose(f);
    if (full || unreadable) {
        std::fprintf(stderr, "loadImage: %s: %s\n", name.c_str(),
                     unreadable ? "unreadable" : "too large (out of memory for the file)");
        return nullptr;
    }
    int* words = vx_decodeImage(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), w, h, &why);
    if (!words)
        std::fprintf(stderr, "loadImage: %s: %s\n", name.c_str(), why);
    return words;
}
