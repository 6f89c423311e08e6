// The PNG encoder every driver shares for savePng: a picture of w x h words
// 0x00RRGGBB, row by row from the top, as an 8-bit RGB PNG appended to a
// byte sink (bytes.h). Standard C++ alone, so that every platform has it:
// the deflate stream uses the fixed codes and repeats of the previous pixel
// and of the row above, which is what a vexa picture (flat colours, runs,
// repeated rows) mostly holds.
#pragma once

#include "bytes.h"

#include <cstdint>

void vxd_pngEncode(VxdBytes& out, const std::uint32_t* px, int w, int h);
