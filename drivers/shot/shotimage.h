// The headless driver's raw and PNG encoders: pictures of w x h words
// 0x00RRGGBB, row by row from the top, appended as bytes to a byte sink
// (bytes.h); the driver writes the bytes out. The GIF has its own encoder,
// shared by every driver (gif.h).
#pragma once

#include "bytes.h"

#include <cstdint>
#include <string>

// The raw file: little-endian 32-bit words. The header is 'VXR1', width,
// height, frame count, end time in ms; then each frame is its time in ms and
// its pixels. A recorder writes the header with the count and end time it
// has at the start and writes it again over the first 20 bytes at the end.
constexpr std::size_t shotRawHeaderBytes = 20;
void shotRawHeader(VxdBytes& out, int w, int h, std::uint32_t frames, std::uint32_t endMs);
void shotRawFrame(VxdBytes& out, const std::uint32_t* px, int w, int h, std::uint32_t timeMs);

// The picture as an 8-bit RGB PNG. "" on success, else why not.
std::string shotPng(VxdBytes& out, const std::uint32_t* px, int w, int h);
