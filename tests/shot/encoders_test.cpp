// The headless driver's encoders alone, in memory: raw frames, PNG, WAV and
// the GIF encoder that every driver may use, each read back on its own terms
// (the raw layout word by word, libpng, giflib).
#include "bytes.h"
#include "gif.h"
#include "pngencode.h"
#include "shot.h"
#include "shotimage.h"
#include "shotwav.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using shot::Image;

std::string take(VxdBytes& b)
{
    std::string s(reinterpret_cast<const char*>(b.data), b.size);
    b.size = 0;
    return s;
}

std::uint32_t le32(const std::string& s, std::size_t at)
{
    auto b = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(s[at + i])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

Image picture(int w, int h, std::uint32_t (*colour)(int x, int y))
{
    Image im{w, h, std::vector<std::uint32_t>(std::size_t(w) * std::size_t(h))};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            im.px[std::size_t(y) * std::size_t(w) + std::size_t(x)] = colour(x, y);
    return im;
}

TEST(ShotEncoders, RawIsTheHeaderThenEachFramesTimeAndWords)
{
    VxdBytes b{};
    const Image a = picture(3, 2, [](int x, int y) { return std::uint32_t(0x10203 * (x + 3 * y)); });
    shotRawHeader(b, 3, 2, 2, 70);
    shotRawFrame(b, a.px.data(), 3, 2, 0);
    shotRawFrame(b, a.px.data(), 3, 2, 40);
    const std::string s = take(b);
    ASSERT_EQ(s.size(), 20u + 2 * (4 + 6 * 4));
    EXPECT_EQ(s.substr(0, 4), "VXR1");
    EXPECT_EQ((std::vector<std::uint32_t>{le32(s, 4), le32(s, 8), le32(s, 12), le32(s, 16)}),
              (std::vector<std::uint32_t>{3, 2, 2, 70}));
    EXPECT_EQ(le32(s, 20), 0u);
    EXPECT_EQ(le32(s, 48), 40u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(le32(s, 52 + 4 * i), a.px[i]) << "word " << i;
    EXPECT_EQ(shotRawHeaderBytes, 20u);
    vxd_bytesFree(b);
}

TEST(ShotEncoders, PngHoldsEveryPixel)
{
    for (auto [w, h] : {std::pair{1, 1}, {7, 3}, {300, 2}}) {
        const Image a = picture(w, h, [](int x, int y) { return std::uint32_t(x * 0x010307 ^ y * 0x1F0000) & 0xFFFFFF; });
        VxdBytes b{};
        ASSERT_EQ(shotPng(b, a.px.data(), w, h), "");
        Image got;
        ASSERT_EQ(shot::readPngData(take(b), got), "");
        EXPECT_EQ(shot::firstDifference(got, a), "") << w << "x" << h;
        vxd_bytesFree(b);
    }
}

// The shared encoder of savePng (drivers/common/pngencode.h), read back by libpng:
// pictures whose bytes repeat at the previous pixel, at the row above, in
// runs longer than a deflate match (258), not at all (noise), and rows too
// long (33001 bytes) for a match at the row above; the top byte ignored.
TEST(SharedPng, EveryPictureComesBackExactly)
{
    const struct {
        const char* what;
        int w, h;
        std::uint32_t (*colour)(int x, int y);
    } cases[] = {
        {"one pixel", 1, 1, [](int, int) { return 0xFFABCDEFu; }},
        {"flat, long runs", 700, 3, [](int, int) { return 0x336699u; }},
        {"bands: runs between changes", 97, 5, [](int x, int y) { return std::uint32_t((x / 9) * 0x0A1B2C + y); }},
        {"the row above repeated", 40, 30, [](int x, int) { return std::uint32_t(x * 0x050301); }},
        {"noise", 61, 17, [](int x, int y) { return std::uint32_t((x * 2654435761u) ^ (y * 40503u)) & 0xFFFFFF; }},
        {"rows beyond a match's reach", 11000, 2, [](int x, int y) { return std::uint32_t(x % 7 == 0 ? y : 0x808080); }},
    };
    for (const auto& c : cases) {
        Image a = picture(c.w, c.h, c.colour);
        VxdBytes b{};
        vxd_pngEncode(b, a.px.data(), c.w, c.h);
        ASSERT_FALSE(b.failed);
        Image got;
        ASSERT_EQ(shot::readPngData(take(b), got), "") << c.what;
        for (std::uint32_t& p : a.px)
            p &= 0xFFFFFF;
        EXPECT_EQ(shot::firstDifference(got, a), "") << c.what;
        vxd_bytesFree(b);
    }
}

// The frames as the GIF shows them, each where it was drawn: the first
// whole, later ones only the rectangle that changed, the same picture again
// one pixel that carries its delay, a frame of more than 256 colours mapped
// to the cube.
TEST(ShotEncoders, GifFramesComeBackExactlyAndOnlyWhatChanged)
{
    const int w = 40, h = 30;
    const Image first = picture(w, h, [](int x, int y) { return std::uint32_t((x / 8 + y / 8) % 5) * 0x332211; });
    Image second = first;
    for (int y = 10; y < 13; ++y)
        for (int x = 5; x < 30; ++x)
            second.px[std::size_t(y) * w + x] = 0xABCDEF;
    second.px[std::size_t(29) * w + 39] = 0x000001; // the far corner too
    // 1200 colours: each channel to the nearest of 6, 7 and 6 levels.
    const Image many = picture(w, h, [](int x, int y) { return std::uint32_t(x * 6) << 16 | std::uint32_t(y * 8) << 8 | 0x33; });
    auto level = [](std::uint32_t v, int n) { return (v * std::uint32_t(n - 1) + 127) / 255 * 255 / std::uint32_t(n - 1); };
    Image cube = many;
    for (std::uint32_t& c : cube.px)
        c = level(c >> 16, 6) << 16 | level((c >> 8) & 255, 7) << 8 | level(c & 255, 6);

    VxdBytes b{};
    VxdGif g{};
    ASSERT_EQ(vxd_gifBegin(g, b, w, h), nullptr);
    vxd_gifFrame(g, b, first.px.data(), 100);
    vxd_gifFrame(g, b, second.px.data(), 35);
    vxd_gifFrame(g, b, second.px.data(), 20);
    vxd_gifFrame(g, b, many.px.data(), 10);
    vxd_gifFinish(g, b);
    EXPECT_EQ(g.work, nullptr) << "finishing frees the encoder";
    ASSERT_FALSE(b.failed);

    shot::Recording rec;
    std::vector<shot::Placed> placed;
    ASSERT_EQ(shot::readGifData(take(b), rec, &placed), "");
    ASSERT_EQ(rec.frames.size(), 4u);
    EXPECT_EQ(rec.w, w);
    EXPECT_EQ(rec.h, h);
    const Image* want[] = {&first, &second, &second, &cube};
    const std::uint32_t delays[] = {100, 40, 20, 10}; // GIF counts in 10 ms, rounded
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(shot::firstDifference(rec.frames[i].image, *want[i]), "") << "frame " << i;
        EXPECT_EQ(rec.frames[i].time, delays[i]) << "frame " << i;
    }
    EXPECT_EQ(placed, (std::vector<shot::Placed>{{0, 0, w, h}, {5, 10, 35, 20}, {0, 0, 1, 1}, {0, 0, w, h}}));
    vxd_bytesFree(b);
}

TEST(ShotEncoders, GifRefusesWhatItCannotHoldAndTheSinkKeepsItsFailure)
{
    VxdBytes b{};
    VxdGif g{};
    for (auto [w, h] : {std::pair{65536, 1}, {1, 65536}, {0, 10}}) {
        EXPECT_NE(vxd_gifBegin(g, b, w, h), nullptr) << w << "x" << h;
        EXPECT_EQ(g.work, nullptr);
        EXPECT_EQ(b.size, 0u) << "nothing written";
    }
    const std::uint32_t px = 0;
    vxd_gifFrame(g, b, &px, 10); // an encoder that never began writes nothing
    vxd_gifFinish(g, b);
    EXPECT_EQ(b.size, 0u);

    // A request no memory can meet fails as data, and the bytes stay.
    ASSERT_TRUE(vxd_bytesPut(b, "ab", 2));
    EXPECT_EQ(vxd_bytesRoom(b, std::size_t(-1) / 2), nullptr);
    EXPECT_TRUE(b.failed);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data), b.size), "ab");
    vxd_bytesFree(b);
    EXPECT_FALSE(b.failed);
    EXPECT_EQ(b.data, nullptr);
}

// The WAV header field by field, as the RIFF layout has it, then the samples.
TEST(ShotEncoders, WavIsPcmMono16BitAtTheSoundRate)
{
    VxdBytes b{};
    shotWavHeader(b, 3);
    const short s[3] = {1, -2, 0x1234};
    shotWavSamples(b, s, 3);
    const std::string w = take(b);
    ASSERT_EQ(w.size(), 44u + 6u);
    auto le16 = [&](std::size_t at) { return unsigned(static_cast<unsigned char>(w[at])) |
                                             unsigned(static_cast<unsigned char>(w[at + 1])) << 8; };
    EXPECT_EQ(w.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(w, 4), 36u + 6u);
    EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(w, 16), 16u);
    EXPECT_EQ(le16(20), 1u);          // PCM
    EXPECT_EQ(le16(22), 1u);          // mono
    EXPECT_EQ(le32(w, 24), 44100u);   // samples a second
    EXPECT_EQ(le32(w, 28), 88200u);   // bytes a second
    EXPECT_EQ(le16(32), 2u);          // bytes a frame
    EXPECT_EQ(le16(34), 16u);         // bits a sample
    EXPECT_EQ(w.substr(36, 4), "data");
    EXPECT_EQ(le32(w, 40), 6u);
    EXPECT_EQ(le16(44), 1u);
    EXPECT_EQ(le16(46), 0xFFFEu);
    EXPECT_EQ(le16(48), 0x1234u);
    vxd_bytesFree(b);
}

TEST(ShotEncoders, TheLongestWavFillsItsSizeFields)
{
    // The RIFF size, 36 bytes more than the data's, must fit 32 bits: one
    // sample more would pass them.
    EXPECT_LE(36 + 2 * std::uint64_t(shotWavMaxSamples), 0xFFFFFFFFu);
    EXPECT_GT(36 + 2 * (std::uint64_t(shotWavMaxSamples) + 1), 0xFFFFFFFFu);
    VxdBytes b{};
    shotWavHeader(b, shotWavMaxSamples);
    const std::string w = take(b);
    EXPECT_EQ(le32(w, 4), 36 + 2 * std::uint64_t(shotWavMaxSamples));
    EXPECT_EQ(le32(w, 40), 2 * std::uint64_t(shotWavMaxSamples));
    vxd_bytesFree(b);
}

} // namespace
