// The headless driver's sound encoder: 16-bit mono samples at vx_soundRate
// as a WAV file (RIFF, PCM), appended to a byte sink (bytes.h).
#pragma once

#include "bytes.h"

#include <cstddef>
#include <cstdint>

constexpr std::size_t shotWavHeaderBytes = 44;
// The header of a file of count samples.
void shotWavHeader(VxdBytes& out, std::uint32_t count);
// Samples, little-endian.
void shotWavSamples(VxdBytes& out, const short* s, std::size_t n);
