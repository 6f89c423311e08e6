// The WAV encoder (shotwav.h).
#include "shotwav.h"

#include "vexa.h"

namespace {

// Low byte first whatever the host's byte order; p is a reference, so each call leaves the caller
// at the next field.
void put16(unsigned char*& p, unsigned v)
{
    *p++ = static_cast<unsigned char>(v);
    *p++ = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char*& p, std::uint32_t v)
{
    put16(p, v & 0xFFFF);
    put16(p, v >> 16);
}

void putTag(unsigned char*& p, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        *p++ = static_cast<unsigned char>(tag[i]);
}

} // namespace

void shotWavHeader(VxdBytes& out, std::uint32_t count)
{
    unsigned char* p = vxd_bytesRoom(out, shotWavHeaderBytes);
    if (!p)
        return;
    const std::uint32_t data = count * 2;
    putTag(p, "RIFF");
    // Counts what follows this field: the 44 header bytes less these first 8, plus the samples, so
    // 100 samples give 236.
    put32(p, 36 + data);
    putTag(p, "WAVE");
    putTag(p, "fmt ");
    put32(p, 16);               // the format chunk's size
    put16(p, 1);                // PCM
    put16(p, 1);                // one channel
    put32(p, vx_soundRate);
    put32(p, vx_soundRate * 2); // bytes a second
    put16(p, 2);                // bytes a frame
    put16(p, 16);               // bits a sample
    putTag(p, "data");
    put32(p, data);
    // The sink's size moves only here, so the constant must equal the bytes put above.
    out.size += shotWavHeaderBytes;
}

void shotWavSamples(VxdBytes& out, const short* s, std::size_t n)
{
    unsigned char* p = vxd_bytesRoom(out, 2 * n);
    if (!p)
        return;
    // The cast keeps a negative sample's bit pattern: -2 becomes 0xFFFE and goes out as FE FF.
    for (std::size_t i = 0; i < n; ++i)
        put16(p, static_cast<unsigned short>(s[i]));
    out.size += 2 * n;
}
