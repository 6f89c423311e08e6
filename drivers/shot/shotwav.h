// The headless driver's sound encoder: 16-bit mono samples at vx_soundRate
// as a WAV file (RIFF, PCM), appended to a byte sink (bytes.h).
#pragma once

#include "bytes.h"

#include <cstddef>
#include <cstdint>

constexpr std::size_t shotWavHeaderBytes = 44;
// The most samples a WAV file holds: its sizes have 32 bits, the RIFF size
// 36 bytes more than the samples' (2,147,483,629 samples, 13 h 31 min 35 s).
constexpr std::uint32_t shotWavMaxSamples = (0xFFFFFFFFu - 36) / 2;
// The header of a file of count samples, at most shotWavMaxSamples.
void shotWavHeader(VxdBytes& out, std::uint32_t count);
// Samples, little-endian.
void shotWavSamples(VxdBytes& out, const short* s, std::size_t n);
