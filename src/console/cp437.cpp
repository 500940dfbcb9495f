#include "console/cp437.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace mb {
namespace {

// Glyphs of bytes 0..31 and 127..255; 32..126 are ASCII.
constexpr char32_t lowGlyphs[32] = {0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                                    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                                    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                                    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

constexpr char32_t highGlyphs[129] = {
    0x2302, // 127
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// ASCII stand-ins for bytes 0..31 and 127..255.
constexpr char lowAscii[] = " ooooo**o0o%%dd*><|!PS_|^v><L-^v";
constexpr char highAscii[] = "^"
                             "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"
                             "aiounNao?--22!<>###||||++||+++++"
                             "+--|-+||++--|-+----++++++++#_||~"
                             "aBgpSsutFTOd8fen=+><()/=o.. n2# ";

constexpr char32_t glyphOf(std::uint8_t b) {
    if (b < 32)
        return lowGlyphs[b];
    if (b < 127)
        return b;
    // Byte 128 reads entry 1, U+00C7.
    return highGlyphs[b - 127];
}

// A glyph's UTF-8 bytes: at most 3, for code page 437 has nothing past U+FFFF.
struct Utf8 {
    std::array<char, 3> bytes{};
    std::uint8_t length = 0;
};

// Packs the code point six bits at a time behind a lead byte that tells the length: U+00C7 becomes
// C3 87, and U+2588 becomes E2 96 88.
constexpr Utf8 utf8Of(char32_t u) {
    Utf8 s;
    auto add = [&](char32_t byte) { s.bytes[s.length++] = char(byte); };
    if (u < 0x80) {
        add(u);
    } else if (u < 0x800) {
        add(0xC0 | (u >> 6));
        add(0x80 | (u & 0x3F));
    } else {
        add(0xE0 | (u >> 12));
        add(0x80 | ((u >> 6) & 0x3F));
        add(0x80 | (u & 0x3F));
    }
    return s;
}

// Made when the program is compiled: nothing to build at its start.
constexpr std::array<Utf8, 256> utf8Glyphs = [] {
    std::array<Utf8, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[b] = utf8Of(glyphOf(std::uint8_t(b)));
    return table;
}();

// Every glyph and its byte, sorted by code point.
constexpr std::array<std::pair<char32_t, std::uint8_t>, 256> byCodePoint = [] {
    std::array<std::pair<char32_t, std::uint8_t>, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[b] = {glyphOf(std::uint8_t(b)), std::uint8_t(b)};
    table[0] = {0, 0}; // byte 0 is typed as NUL, not as a blank
    // Pairs compare by code point first, the order that the search in unicodeToCp437 relies on.
    std::sort(table.begin(), table.end());
    return table;
}();

} // namespace

char32_t cp437ToUnicode(std::uint8_t b) {
    return glyphOf(b);
}

// The view points into a constant table, so it stays valid, but no NUL ends it: a three-byte glyph
// fills its array.
std::string_view cp437Utf8(std::uint8_t b) {
    const Utf8& glyph = utf8Glyphs[b];
    return {glyph.bytes.data(), glyph.length};
}

char cp437Ascii(std::uint8_t b) {
    if (b < 32)
        return lowAscii[b];
    if (b < 127)
        return char(b);
    return highAscii[b - 127];
}

// Control codes 1 to 31 and 127 give -1, as those bytes have symbols for glyphs. Byte 0 does not
// survive a round trip: it shows as U+0020, which comes back as 32.
int unicodeToCp437(char32_t u) {
    if (u >= 32 && u < 127)
        return int(u);
    const auto& r = byCodePoint;
    // Paired with 0, the smallest byte, u sorts no later than its own entry, so the search cannot
    // step past it.
    auto it = std::lower_bound(r.begin(), r.end(), std::pair<char32_t, std::uint8_t>{u, 0});
    if (it != r.end() && it->first == u)
        return it->second;
    return -1;
}

} // namespace mb
