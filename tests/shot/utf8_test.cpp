// The drivers' one UTF-8 decoder (drivers/common/utf8.h): what it decodes,
// what it refuses, and how far it moves on either way.
#include "utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, DecodesEachLengthAndRefusesWhatCannotStartOrIsCutShort)
{
    struct Case {
        std::string bytes;
        int code;          // -1: refused
        std::size_t moved; // bytes consumed
    } cases[] = {
        {"A", 'A', 1},
        {"\x7F", 0x7F, 1},
        {"\xC3\xA9", 0xE9, 2},             // é
        {"\xC2\xA0", 0xA0, 2},             // the first above the C1 controls
        {"\xE2\x82\xAC", 0x20AC, 3},       // €
        {"\xF0\x9F\x98\x80", 0x1F600, 4},  // 😀
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4}, // the last code point
        {"\x80", -1, 1},                   // a continuation byte alone
        {"\xC0\x80", -1, 1},               // an overlong two-byte form
        {"\xC1\xBF", -1, 1},
        {"\xF5\x80\x80\x80", -1, 1},       // beyond U+10FFFF
        {"\xFF", -1, 1},
        {"\xE2\x82", -1, 2},               // cut short by the end
        {"\xE2\x41\x42", -1, 1},           // cut short by a byte that starts another
        {"\xC3", -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        std::size_t i = 0;
        EXPECT_EQ(vxd_utf8(c.bytes.data(), c.bytes.size(), i), c.code);
        EXPECT_EQ(i, c.moved);
    }
}

TEST(Utf8, DecodesOneCharacterAfterAnotherWithinTheGivenLength)
{
    const std::string s = "a\xC3\xA9\xE2\x82\xAC";
    std::size_t i = 0;
    EXPECT_EQ(vxd_utf8(s.data(), s.size(), i), 'a');
    EXPECT_EQ(vxd_utf8(s.data(), s.size(), i), 0xE9);
    EXPECT_EQ(vxd_utf8(s.data(), s.size(), i), 0x20AC);
    EXPECT_EQ(i, s.size());
    i = 1; // the same é, but the string said to end inside it
    EXPECT_EQ(vxd_utf8(s.data(), 2, i), -1);
}

} // namespace
