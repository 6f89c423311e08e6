// Decodes a GIF with giflib (shot::readGif, independent of the encoder that
// wrote it) into the headless driver's raw format, so that the browser test
// compares a page's recording with a headless record frame by frame:
//   gifframes IN.gif OUT.raw
// A frame's time is its delay in ms. Exit 1, saying why, when IN is no GIF.
#include "shot.h"

#include <cstdio>
#include <fstream>

namespace {

void le32(std::ofstream& f, std::uint32_t v)
{
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    f.write(b, 4);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: gifframes IN.gif OUT.raw\n");
        return 2;
    }
    shot::Recording r;
    if (const std::string why = shot::readGif(argv[1], r); !why.empty()) {
        std::fprintf(stderr, "gifframes: %s\n", why.c_str());
        return 1;
    }
    std::ofstream f(argv[2], std::ios::binary);
    f.write("VXR1", 4);
    le32(f, std::uint32_t(r.w));
    le32(f, std::uint32_t(r.h));
    le32(f, std::uint32_t(r.frames.size()));
    le32(f, r.endMs);
    for (const shot::Frame& fr : r.frames) {
        le32(f, fr.time);
        for (const std::uint32_t px : fr.image.px)
            le32(f, px);
    }
    return f ? 0 : 1;
}
