// An animated GIF encoder, for a driver that records what its window shows:
// frames of 0x00RRGGBB words in, GIF89a bytes out, appended to a byte sink
// (bytes.h) that the driver writes where it likes. Standard C++ only, so that
// every driver can use it.
//
// The GIF loops forever. The first frame is whole; every later one is the
// rectangle in which it differs from the one before, drawn over it, with a
// colour table of its own, so that frames of up to 256 colours are exact. A
// frame of more colours is mapped to a fixed 6x7x6 colour cube, each channel
// to its nearest level.
//
//   VxdGif g{};
//   if (const char* why = vxd_gifBegin(g, out, w, h)) ... // the header, or why not
//   vxd_gifFrame(g, out, pixels, 40);                     // each frame, with its delay
//   vxd_gifFinish(g, out);                                // the trailer; g is freed
//
// The only failure after vxd_gifBegin is memory for the sink, which it keeps
// (out.failed). A caller that writes out and empties the sink after each call
// keeps memory bounded: each frame needs at most the room reserved at the
// start.
#pragma once

#include "bytes.h"

#include <cstdint>

struct VxdGifWork; // the compressor's tables and the previous frame

struct VxdGif {
    int w, h;
    bool wrote;       // a frame is out: later ones are rectangles of change
    VxdGifWork* work; // null before vxd_gifBegin and after vxd_gifFree
};

// Starts a GIF of w x h pixels (1 to 65535 each): allocates the encoder and
// appends the header. Null on success; otherwise why not ("out of memory",
// "the picture is too large for a GIF ..."), and nothing is held.
const char* vxd_gifBegin(VxdGif& g, VxdBytes& out, int w, int h);
// Appends a frame of w x h words, row by row from the top, each 0x00RRGGBB
// (the top byte 0), shown for delayMs (GIF keeps 10 ms steps, up to 655.35 s).
void vxd_gifFrame(VxdGif& g, VxdBytes& out, const std::uint32_t* px, long long delayMs);
// Appends the trailer, which ends the file, and frees the encoder.
void vxd_gifFinish(VxdGif& g, VxdBytes& out);
// Frees the encoder, whatever state it is in; safe to call twice.
void vxd_gifFree(VxdGif& g);
