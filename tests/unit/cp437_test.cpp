#include "console/cp437.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace mb {
namespace {

// The code point that well-formed, shortest UTF-8 bytes stand for; 0xFFFFFFFF for any other.
char32_t decodeUtf8(std::string_view bytes) {
    constexpr char32_t bad = 0xFFFFFFFF;
    if (bytes.empty())
        return bad;
    const auto byte = [&](std::size_t i) { return char32_t(static_cast<unsigned char>(bytes[i])); };
    const char32_t first = byte(0);
    std::size_t length = first < 0x80 ? 1 : (first >> 5) == 0x6 ? 2 : (first >> 4) == 0xE ? 3 : 0;
    if (length == 0 || bytes.size() != length)
        return bad;
    char32_t u = length == 1 ? first : first & (length == 2 ? 0x1F : 0x0F);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) >> 6) != 0x2)
            return bad;
        u = u << 6 | (byte(i) & 0x3F);
    }
    const bool shortest = length == 1 || (length == 2 ? u >= 0x80 : u >= 0x800);
    return shortest ? u : bad;
}

// Every byte's UTF-8 is the shortest form of its glyph's code point, and the glyph is read back
// as the byte (the blank as byte 32, which byte 0 shows as too).
TEST(CodePage437, EveryGlyphInUtf8AndBack) {
    for (int b = 0; b < 256; ++b) {
        const std::uint8_t byte = std::uint8_t(b);
        const char32_t u = cp437ToUnicode(byte);
        EXPECT_EQ(decodeUtf8(cp437Utf8(byte)), u) << b;
        EXPECT_EQ(unicodeToCp437(u), b == 0 ? 32 : b) << b;
    }
    EXPECT_EQ(cp437Utf8(0xDC), "\xe2\x96\x84"); // the lower half block
    EXPECT_EQ(cp437Utf8(0x80), "\xc3\x87");     // C with cedilla
    EXPECT_EQ(cp437Utf8(1), "\xe2\x98\xba");    // the smiling face
    EXPECT_EQ(cp437Utf8('A'), "A");
    EXPECT_EQ(unicodeToCp437(0x263B), 2);
    EXPECT_EQ(unicodeToCp437(0x4E00), -1);
}

} // namespace
} // namespace mb
