// The decoder behind loadImage, on bytes in memory: for loadImage itself, its
// tests and its fuzzer. Part of the vexa::image target, not of the API.
#pragma once

#include <cstddef>

// The largest file loadImage reads, in bytes.
constexpr long long vx_imageMaxFile = 256LL << 20;

// Decodes a PNG, GIF (first frame) or BMP of size bytes at data into *w x *h
// colour words as loadImage gives them (std::free them). On failure returns
// null, sets *w and *h to 0 and *why to what went wrong: "not an image (...)",
// "corrupt (...)" or "too large (...)", with the limit.
int* vx_decodeImage(const unsigned char* data, std::size_t size, int* w, int* h, const char** why);

// Files compiled into the program (a web page's assets, drivers/web/embed.cmake),
// registered before vxMain: loadImage of a path that is name, or "./" and
// name, decodes these bytes instead of reading a file.
void vx_addAsset(const char* name, const unsigned char* data, std::size_t size);
