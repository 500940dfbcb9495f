// What the DOS file system can hold, and DOS wildcard patterns.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mb {

// Could the DOS file system hold this host file name? At most 8 characters before one dot and
// 3 after it, no blank, no second dot, none of the characters the file-name rules forbid, and
// no device's name.
bool isDosName(std::string_view hostName);

// Does the name stand for one of DOS's devices (CON, AUX, NUL, PRN, COM1 to COM9, LPT1 to LPT9,
// CLOCK$), in any letter case and whatever its extension? To DOS such a name is the device,
// never a file of the directory.
bool isDosDeviceName(std::string_view name);

// Does a DOS pattern ("*.MAP", "A?C.*") match a name, in any letter case? As DOS matches:
// name and extension separately, "*" filling the rest of its part, "?" one character or none
// at the end of a part.
bool matchesDosPattern(std::string_view pattern, std::string_view name);

// A name laid out as a DOS directory holds it: the 8 characters of the base and the 3 of the
// extension upper-cased and padded with blanks, each part as one number whose most significant
// byte is its first character. None for a name that no pattern matches (more than 8 characters
// before the first dot, more than 3 after it, or a second dot).
struct DosLayout {
    std::uint64_t base = 0;
    std::uint32_t extension = 0;
    bool operator==(const DosLayout&) const = default;
};
std::optional<DosLayout> dosLayout(std::string_view name);

// A pattern laid out once, as DOS lays it out, for matching many names: its characters, and
// which of them must match (every one but a "?").
struct DosPattern {
    DosLayout characters;
    DosLayout fixed; // 0xFF for a character that must match, 0 for a "?"
    bool operator==(const DosPattern&) const = default;
};
DosPattern compileDosPattern(std::string_view pattern);
inline bool matchesDosPattern(const DosPattern& pattern, const DosLayout& name) {
    // The extension first: it tells most names apart at once.
    return (name.extension & pattern.fixed.extension) == pattern.characters.extension &&
           (name.base & pattern.fixed.base) == pattern.characters.base;
}
bool matchesDosPattern(const DosPattern& pattern, std::string_view name);

// Does wide match every name that narrow matches?
bool coversDosPattern(const DosPattern& wide, const DosPattern& narrow);

} // namespace mb
