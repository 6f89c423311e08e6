// The GIF encoder (gif.h). The file is written here byte by byte, LZW
// compression included: a run of a minute holds over a thousand frames, and
// the compressor's dictionary is what each pixel costs. Ours is a direct table
// of child codes, one load per pixel, emptied at each clear code by undoing
// only the entries it used.
#include "gif.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// LZW, as GIF has it: codes of a width that grows from the minimum code size
// + 1 up to 12 bits as the dictionary grows, packed from the lowest bit up,
// in sub-blocks of at most 255 bytes. Codes below the clear code are the
// colour indices; the clear code empties the dictionary when its 4096 codes
// are used.

constexpr int maxCodes = 4096;
constexpr int maxWidth = 12;

struct Lzw {
    // child[(code << bits) | index]: the string of code followed by index,
    // as its own code << bits (where its children start), or 0 (no string
    // has code 0 as a child). 4096 x 256 entries.
    std::uint32_t* child;
    std::uint32_t slot[maxCodes]; // where each code in use sits in child
    int bits;                     // the minimum code size
    int width;                    // the width of the next code
    int next;                     // the next code to be defined
    std::uint64_t acc;            // bits not yet written, from the lowest
    int accBits;
    unsigned char* p;             // where the next byte goes
    unsigned char* block;         // the length byte of the open sub-block
};

void putByte(Lzw& lz, unsigned char b)
{
    *lz.p++ = b;
    if (lz.p - lz.block == 256) { // the sub-block is full: open the next
        *lz.block = 255;
        lz.block = lz.p++;
    }
}

void putCode(Lzw& lz, unsigned code)
{
    lz.acc |= std::uint64_t(code) << lz.accBits;
    lz.accBits += lz.width;
    for (; lz.accBits >= 8; lz.accBits -= 8, lz.acc >>= 8)
        putByte(lz, (unsigned char)lz.acc);
}

// A data code is out: the reader's dictionary is now one code behind ours,
// and it widens its codes when the code it defines next no longer fits.
void putData(Lzw& lz, unsigned code)
{
    putCode(lz, code);
    if (lz.next == 1 << lz.width && lz.width < maxWidth)
        ++lz.width;
}

// Empties the dictionary, entry by entry: far fewer than the table's.
void forget(Lzw& lz)
{
    for (int c = (1 << lz.bits) + 2; c < lz.next; ++c)
        lz.child[lz.slot[c]] = 0;
    lz.width = lz.bits + 1;
    lz.next = (1 << lz.bits) + 2;
}

// Compresses n >= 1 indices, each below 1 << bits, into sub-blocks at lz.p,
// the terminator included; leaves the dictionary empty.
void lzwData(Lzw& lz, const unsigned char* px, std::size_t n, int bits)
{
    const unsigned clear = 1u << bits;
    lz.bits = bits;
    lz.next = int(clear) + 2;
    lz.width = bits + 1;
    lz.acc = 0;
    lz.accBits = 0;
    *lz.p++ = (unsigned char)bits;
    lz.block = lz.p++;
    putCode(lz, clear);
    // The string so far, as its code << bits: one OR away from its children.
    std::uint32_t* const child = lz.child;
    std::uint32_t cur = std::uint32_t(px[0]) << bits;
    for (std::size_t i = 1; i < n; ++i) {
        const std::uint32_t s = cur | px[i];
        if (child[s]) { // the string goes on
            cur = child[s];
            continue;
        }
        putData(lz, cur >> bits);
        if (lz.next < maxCodes) {
            child[s] = std::uint32_t(lz.next) << bits;
            lz.slot[lz.next++] = s;
        } else {
            putCode(lz, clear);
            forget(lz);
        }
        cur = std::uint32_t(px[i]) << bits;
    }
    putData(lz, cur >> bits);
    putCode(lz, clear + 1); // end of information
    if (lz.accBits > 0)
        putByte(lz, (unsigned char)lz.acc);
    // The open sub-block, when it is empty, is the terminator itself.
    if ((*lz.block = (unsigned char)(lz.p - lz.block - 1)) != 0)
        *lz.p++ = 0;
    forget(lz);
}

// The bytes a frame of n pixels can take: each pixel adds at most one code of
// 12 bits, a clear code comes after at least 3800 others, every 255 bytes add
// a length byte; 2n covers that with room to spare, and 1024 the descriptor,
// the colour table and the extension.
std::size_t frameBytes(std::size_t n)
{
    return 2 * n + 1024;
}

// ---------------------------------------------------------------------------
// What each frame holds: the changed rectangle and its colours.

// The colour table of one frame: an open-addressed hash from colour to index,
// cleared for each frame.
constexpr int hashSlots = 1024; // four times the colours a table holds: short probes
constexpr std::uint32_t used = 0x1000000; // above any colour word's bits
struct Palette {
    std::uint32_t key[hashSlots]; // colour | used, or 0
    unsigned char slot[hashSlots];
    std::uint32_t colour[256];
    int count;
};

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

// Scans of rows, in blocks of scanBlock words that the compiler turns into
// vector compares, then word by word. Smaller blocks are unrolled whole before
// they could be vectorised, at -O3.
constexpr int scanBlock = 32;

// The first x in [x, n) where p[x] != c, or n.
int runEnd(const std::uint32_t* p, int x, int n, std::uint32_t c)
{
    for (; x + scanBlock <= n; x += scanBlock) {
        std::uint32_t d = 0;
        for (int k = 0; k < scanBlock; ++k)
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
    for (; x + scanBlock <= n; x += scanBlock) {
        std::uint32_t d = 0;
        for (int k = 0; k < scanBlock; ++k)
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
    for (; n - scanBlock >= lo; n -= scanBlock) {
        std::uint32_t d = 0;
        for (int k = 1; k <= scanBlock; ++k)
            d |= a[n - k] ^ b[n - k];
        if (d)
            break;
    }
    while (n > lo && a[n - 1] == b[n - 1])
        --n;
    return n;
}

// The rectangle [x0, x1) x [y0, y1) in which px differs from last; false
// when they are the same.
bool changedRect(const std::uint32_t* px, const std::uint32_t* last, int w, int h, int& x0, int& y0, int& x1,
                 int& y1)
{
    const std::size_t rowBytes = 4 * std::size_t(w);
    auto row = [w](const std::uint32_t* p, int y) { return p + std::size_t(y) * std::size_t(w); };
    y0 = 0;
    while (y0 < h && std::memcmp(row(px, y0), row(last, y0), rowBytes) == 0)
        ++y0;
    if (y0 == h)
        return false;
    y1 = h;
    while (std::memcmp(row(px, y1 - 1), row(last, y1 - 1), rowBytes) == 0)
        --y1;
    // Each row only narrows what the rows before have left open.
    x0 = w, x1 = 0;
    for (int y = y0; y < y1; ++y) {
        const std::uint32_t *a = row(px, y), *b = row(last, y);
        x0 = firstChange(a, b, 0, x0);
        x1 = std::max(x1, lastChange(a, b, std::max(x1, x0), w));
    }
    return true;
}

// Fills index with the rectangle's colour indices from a table of its own,
// or returns false when it has more than 256 colours.
bool paletteIndices(Palette& pal, unsigned char* index, const std::uint32_t* px, int w, int x0, int y0, int cw,
                    int ch)
{
    std::memset(pal.key, 0, sizeof pal.key);
    pal.count = 0;
    unsigned char* out = index;
    for (int y = y0; y < y0 + ch; ++y) {
        const std::uint32_t* p = px + std::size_t(y) * std::size_t(w) + x0;
        for (int x = 0; x < cw;) {
            std::uint32_t c = p[x];
            unsigned s = (c * 0x9E3779B1u) >> 22;
            while (pal.key[s] && pal.key[s] != (c | used))
                s = (s + 1) & (hashSlots - 1);
            if (!pal.key[s]) {
                if (pal.count == 256)
                    return false;
                pal.key[s] = c | used;
                pal.slot[s] = (unsigned char)pal.count;
                pal.colour[pal.count++] = c;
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

void cubeIndices(unsigned char* out, const std::uint32_t* px, int w, int x0, int y0, int cw, int ch)
{
    for (int y = y0; y < y0 + ch; ++y) {
        const std::uint32_t* p = px + std::size_t(y) * std::size_t(w) + x0;
        for (int x = 0; x < cw; ++x)
            *out++ = (unsigned char)(cube.r[(p[x] >> 16) & 255] + cube.g[(p[x] >> 8) & 255] + cube.b[p[x] & 255]);
    }
}

const struct CubeColours {
    std::uint32_t c[6 * 7 * 6];
} cubeColours = [] {
    CubeColours t{};
    for (int i = 0; i < 6 * 7 * 6; ++i)
        t.c[i] = std::uint32_t(i / 42 * 255 / 5) << 16 | std::uint32_t(i / 6 % 7 * 255 / 6) << 8 |
                 std::uint32_t(i % 6 * 255 / 5);
    return t;
}();

unsigned char* put16(unsigned char* p, unsigned v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    return p + 2;
}

} // namespace

// The encoder's memory, one allocation besides the two buffers of a frame's size.
struct VxdGifWork {
    Lzw lz;
    Palette pal;
    std::uint32_t* last;  // the frame the GIF ends with so far
    unsigned char* index; // a rectangle's colour indices, row by row
};

namespace {

// Appends the rectangle (x0, y0) cw x ch of px, shown for delayMs, as indices
// into a colour table of count colours.
void putFrame(VxdGifWork& k, VxdBytes& out, long long delayMs, int x, int y, int cw, int ch,
              const std::uint32_t* colours, int count)
{
    int bits = 1;
    while (1 << bits < count)
        ++bits;
    unsigned char* const start = vxd_bytesRoom(out, frameBytes(std::size_t(cw) * std::size_t(ch)));
    if (!start)
        return;
    unsigned char* p = start;
    // The graphic control extension: drawn over what is there, no user input,
    // no transparent colour.
    *p++ = 0x21, *p++ = 0xF9, *p++ = 4, *p++ = 0x04;
    p = put16(p, unsigned(std::clamp<long long>((delayMs + 5) / 10, 0, 65535)));
    *p++ = 0xFF, *p++ = 0;
    // The image descriptor and its local colour table, of 2^bits colours.
    *p++ = 0x2C;
    p = put16(put16(put16(put16(p, unsigned(x)), unsigned(y)), unsigned(cw)), unsigned(ch));
    *p++ = (unsigned char)(0x80 | (bits - 1));
    for (int i = 0; i < 1 << bits; ++i, p += 3) {
        std::uint32_t c = i < count ? colours[i] : 0;
        p[0] = (unsigned char)(c >> 16), p[1] = (unsigned char)(c >> 8), p[2] = (unsigned char)c;
    }
    k.lz.p = p;
    lzwData(k.lz, k.index, std::size_t(cw) * std::size_t(ch), std::max(bits, 2));
    out.size += std::size_t(k.lz.p - start);
}

} // namespace

const char* vxd_gifBegin(VxdGif& g, VxdBytes& out, int w, int h)
{
    vxd_gifFree(g);
    if (w < 1 || h < 1 || w > 65535 || h > 65535)
        return "the picture is too large for a GIF (at most 65535 pixels a side)";
    const std::size_t n = std::size_t(w) * std::size_t(h);
    // A 32-bit size_t holds 65535 x 65535 pixels, but not their bytes.
    if (n > (std::size_t(-1) - 4096) / 4)
        return "out of memory";
    VxdGifWork* k = static_cast<VxdGifWork*>(std::calloc(1, sizeof(VxdGifWork)));
    if (k) {
        k->last = static_cast<std::uint32_t*>(std::malloc(n * 4));
        k->index = static_cast<unsigned char*>(std::malloc(n));
        k->lz.child = static_cast<std::uint32_t*>(std::calloc(std::size_t(maxCodes) << 8, sizeof *k->lz.child));
    }
    g = VxdGif{w, h, false, k};
    // The room the largest frame needs, reserved now: later frames need no more.
    if (!k || !k->last || !k->index || !k->lz.child || !vxd_bytesRoom(out, frameBytes(n) + 32)) {
        vxd_gifFree(g);
        return "out of memory";
    }
    // GIF89a; the screen: its size, no global colour table, 8-bit colour,
    // background 0, square pixels; then the extension that loops forever.
    unsigned char head[13 + 19] = {'G', 'I', 'F', '8', '9', 'a'};
    unsigned char* p = put16(put16(head + 6, unsigned(w)), unsigned(h));
    *p++ = 0x77;
    *p++ = 0;
    *p++ = 0;
    static const unsigned char loop[19] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                           'E',  '2',  '.', '0', 3,   1,   0,   0,   0};
    std::memcpy(p, loop, sizeof loop);
    vxd_bytesPut(out, head, sizeof head);
    return nullptr;
}

void vxd_gifFrame(VxdGif& g, VxdBytes& out, const std::uint32_t* px, long long delayMs)
{
    if (!g.work)
        return;
    VxdGifWork& k = *g.work;
    int x0 = 0, y0 = 0, x1 = g.w, y1 = g.h;
    if (g.wrote && !changedRect(px, k.last, g.w, g.h, x0, y0, x1, y1))
        x0 = 0, y0 = 0, x1 = 1, y1 = 1; // the same picture again: one unchanged pixel carries the delay
    const int cw = x1 - x0, ch = y1 - y0;
    if (paletteIndices(k.pal, k.index, px, g.w, x0, y0, cw, ch)) {
        putFrame(k, out, delayMs, x0, y0, cw, ch, k.pal.colour, k.pal.count);
    } else {
        cubeIndices(k.index, px, g.w, x0, y0, cw, ch);
        putFrame(k, out, delayMs, x0, y0, cw, ch, cubeColours.c, 6 * 7 * 6);
    }
    // Outside the rectangle the frames agree already.
    for (int y = y0; y < y1; ++y) {
        const std::size_t at = std::size_t(y) * std::size_t(g.w) + std::size_t(x0);
        std::memcpy(k.last + at, px + at, 4 * std::size_t(cw));
    }
    g.wrote = true;
}

void vxd_gifFinish(VxdGif& g, VxdBytes& out)
{
    if (g.work)
        vxd_bytesPut(out, ";", 1); // the trailer
    vxd_gifFree(g);
}

void vxd_gifFree(VxdGif& g)
{
    if (g.work) {
        std::free(g.work->last);
        std::free(g.work->index);
        std::free(g.work->lz.child);
        std::free(g.work);
    }
    g = VxdGif{};
}
