// loadImage of a file beyond its size limit, in a test of its own that
// needs no image library, so that the 32-bit build of the library's tests
// runs it too: the file is refused by its size, and nothing of that size is
// allocated to say so.
#include "vexa.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

// The largest single allocation made through operator new since it was last
// reset.
std::size_t largestNew;

void* operator new(std::size_t n)
{
    largestNew = std::max(largestNew, n);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

TEST(LoadImage, AFileTooLargeIsRefusedUnread)
{
    // Sparse: a PNG signature, then nothing up to one byte past the 256 MB
    // limit.
    const std::string path = testing::TempDir() + "vexa_image_too_large.png";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite("\x89PNG\r\n\x1a\n", 1, 8, f);
        std::fclose(f);
    }
    ASSERT_EQ(truncate(path.c_str(), off_t((256LL << 20) + 1)), 0);
    largestNew = 0;
    testing::internal::CaptureStderr();
    int w = 5, h = 5;
    int* p = loadImage(path.c_str(), &w, &h);
    const std::string said = testing::internal::GetCapturedStderr();
    std::remove(path.c_str());
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    std::free(p);
    EXPECT_NE(said.find("too large"), std::string::npos) << said;
    EXPECT_LT(largestNew, std::size_t(1) << 20); // nothing of the file's size was held
}

} // namespace
