// The PC character set, code page 437: the glyph of every byte, and back.
#pragma once

#include <cstdint>
#include <string_view>

namespace mb {

// The Unicode code point of the glyph of byte b (0 shows as a blank).
char32_t cp437ToUnicode(std::uint8_t b);
// The UTF-8 form of that glyph.
std::string_view cp437Utf8(std::uint8_t b);
// A printable ASCII stand-in for terminals without UTF-8.
char cp437Ascii(std::uint8_t b);
// The byte whose glyph is code point u, or -1 when code page 437 has none.
int unicodeToCp437(char32_t u);

} // namespace mb
