// The byte sink (bytes.h).
#include "bytes.h"

#include <cstdlib>
#include <cstring>

unsigned char* vxd_bytesRoom(VxdBytes& b, std::size_t n)
{
    // Subtracting avoids the wrap that size + n could suffer, provided size stays within cap.
    if (n > b.cap - b.size) {
        // At least doubled, so that appending a byte at a time stays linear.
        if (n > std::size_t(-1) / 2 - b.size) {
            b.failed = true;
            return nullptr;
        }
        // With size 200, cap 256 and n 100, 300 is below 512, so cap becomes 512.
        std::size_t cap = b.size + n < 2 * b.cap ? 2 * b.cap : b.size + n;
        void* p = std::realloc(b.data, cap < 256 ? 256 : cap);
        if (!p) {
            b.failed = true;
            return nullptr;
        }
        // Stored only after success: a failed realloc leaves the old block valid.
        b.data = static_cast<unsigned char*>(p);
        b.cap = cap < 256 ? 256 : cap;
    }
    return b.data + b.size;
}

bool vxd_bytesPut(VxdBytes& b, const void* p, std::size_t n)
{
    unsigned char* to = vxd_bytesRoom(b, n);
    if (!to)
        return false;
    // For n = 0, p may be null, which memcpy does not allow.
    if (n)
        std::memcpy(to, p, n);
    b.size += n;
    return true;
}

void vxd_bytesFree(VxdBytes& b)
{
    std::free(b.data);
    // The null data makes a second call harmless.
    b = VxdBytes{};
}
