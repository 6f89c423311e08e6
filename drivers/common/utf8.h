// UTF-8 as the drivers read it: the characters an input method or a script
// types, and the text a message quotes. One decoder, so that every driver
// takes and refuses the same bytes.
#pragma once

#include <cstddef>

// Decodes the character that starts at s[i] of the n bytes at s and moves i
// past it; returns its code, or -1 (moving i past the byte that cannot start
// or continue one) for a byte that cannot start a character (0x80-0xC1,
// 0xF5-0xFF) or a sequence cut short. Overlong three- and four-byte forms and
// surrogates are decoded as they stand. i < n.
int vxd_utf8(const char* s, std::size_t n, std::size_t& i);
