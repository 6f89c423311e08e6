// A growable run of bytes: what an encoder appends to, and what a driver then
// writes out where it likes (a file, a pipe, a download). An allocation that
// fails is kept as data (failed) rather than thrown or printed, so that an
// encoder neither knows where its bytes go nor how its caller reports.
#pragma once

#include <cstddef>

struct VxdBytes {
    unsigned char* data; // size bytes, room for cap; null while empty
    std::size_t size, cap;
    bool failed;         // memory ran out: bytes asked for since were lost
};

// Room for n more bytes at data + size, or null (and failed set) when memory
// ran out. The caller writes there and adds what it wrote to size.
unsigned char* vxd_bytesRoom(VxdBytes& b, std::size_t n);
// Appends n bytes from p; false when memory ran out.
bool vxd_bytesPut(VxdBytes& b, const void* p, std::size_t n);
// Frees the buffer: b is empty, and no longer failed.
void vxd_bytesFree(VxdBytes& b);
