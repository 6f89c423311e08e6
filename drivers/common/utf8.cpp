// The one UTF-8 decoder of the drivers (utf8.h).
#include "utf8.h"

int vxd_utf8(const char* s, std::size_t n, std::size_t& i)
{
    const unsigned char c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80)
        return c;
    int more = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    if (more < 0)
        return -1;
    // Keeps only the lead byte's payload: mask 0x1F for one more byte, 0x0F for two, 0x07 for
    // three.
    int u = c & (0x3F >> more);
    for (; more > 0; --more) {
        // i stays on the offending byte, so the next call can start there.
        if (i >= n || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            return -1;
        u = u << 6 | (s[i++] & 0x3F);
    }
    return u;
}
