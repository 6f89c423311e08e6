// The shared PNG encoder (pngencode.h). The image data is the rows, each after a
// filter byte 0, as one zlib stream of one deflate block in the fixed codes
// (RFC 1951 3.2.6): at each byte the longer of the repeats at distance 3
// (the previous pixel) and at one row (the pixel above), when at least 3
// bytes long, else the byte itself.
#include "pngencode.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Bits into bytes, least significant first, as deflate packs them.
struct BitSink {
    std::vector<unsigned char>& out;
    std::uint32_t acc = 0;
    int n = 0;
    void put(std::uint32_t bits, int count)
    {
        acc |= bits << n;
        n += count;
        while (n >= 8) {
            out.push_back(static_cast<unsigned char>(acc));
            acc >>= 8;
            n -= 8;
        }
    }
    // A Huffman code, most significant bit first.
    void code(std::uint32_t c, int count)
    {
        std::uint32_t r = 0;
        for (int i = 0; i < count; ++i)
            r |= ((c >> i) & 1) << (count - 1 - i);
        put(r, count);
    }
    void flush()
    {
        if (n > 0)
            out.push_back(static_cast<unsigned char>(acc));
        acc = 0, n = 0;
    }
};

// A literal/length symbol in the fixed code.
void symbol(BitSink& s, int v)
{
    if (v < 144)
        s.code(0x30 + v, 8);
    else if (v < 256)
        s.code(0x190 + v - 144, 9);
    else if (v < 280)
        s.code(v - 256, 7);
    else
        s.code(0xC0 + v - 280, 8);
}

constexpr int lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int distBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                              193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int distExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

void match(BitSink& s, int length, int distance)
{
    int l = 28;
    while (lengthBase[l] > length)
        --l;
    symbol(s, 257 + l);
    s.put(std::uint32_t(length - lengthBase[l]), lengthExtra[l]);
    int d = 29;
    while (distBase[d] > distance)
        --d;
    s.code(std::uint32_t(d), 5);
    s.put(std::uint32_t(distance - distBase[d]), distExtra[d]);
}

std::uint32_t crcTable[256];

std::uint32_t crc(const unsigned char* p, std::size_t n)
{
    if (!crcTable[1])
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            crcTable[i] = c;
        }
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i)
        c = crcTable[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put32(std::vector<unsigned char>& v, std::uint32_t x)
{
    for (int s = 24; s >= 0; s -= 8)
        v.push_back(static_cast<unsigned char>(x >> s));
}

// A chunk: length, type, data, and the CRC of type and data.
void chunk(VxdBytes& out, const char* type, const std::vector<unsigned char>& data)
{
    std::vector<unsigned char> c;
    put32(c, std::uint32_t(data.size()));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    put32(c, crc(c.data() + 4, c.size() - 4));
    vxd_bytesPut(out, c.data(), c.size());
}

void encode(VxdBytes& out, const std::uint32_t* px, int w, int h)
{
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    vxd_bytesPut(out, signature, sizeof signature);
    std::vector<unsigned char> head;
    put32(head, std::uint32_t(w));
    put32(head, std::uint32_t(h));
    head.insert(head.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, no filter, no interlace
    chunk(out, "IHDR", head);

    // The rows as the filter sees them.
    const std::size_t stride = std::size_t(w) * 3 + 1;
    std::vector<unsigned char> raw;
    raw.reserve(stride * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = px[std::size_t(y) * std::size_t(w) + std::size_t(x)];
            raw.insert(raw.end(), {static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 8),
                                   static_cast<unsigned char>(c)});
        }
    }

    std::vector<unsigned char> z = {0x78, 0x01};
    BitSink s{z};
    s.put(1, 1); // the last block
    s.put(1, 2); // in the fixed codes
    const std::size_t n = raw.size();
    auto repeat = [&](std::size_t i, std::size_t d) {
        std::size_t l = 0;
        if (d <= 32768 && i >= d)
            while (l < 258 && i + l < n && raw[i + l] == raw[i + l - d])
                ++l;
        return l;
    };
    for (std::size_t i = 0; i < n;) {
        const std::size_t byPixel = repeat(i, 3), byRow = repeat(i, stride);
        const std::size_t l = std::max(byPixel, byRow);
        if (l >= 3) {
            match(s, int(l), int(byRow >= byPixel ? stride : 3));
            i += l;
        } else {
            symbol(s, raw[i++]);
        }
    }
    symbol(s, 256);
    s.flush();
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, b << 16 | a);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
}

} // namespace

void vxd_pngEncode(VxdBytes& out, const std::uint32_t* px, int w, int h)
{
    try {
        encode(out, px, w, h);
    } catch (const std::bad_alloc&) { // bytes.h: memory that ran out is kept as data
        out.failed = true;
    }
}
