// What the DOS file system can hold, and DOS wildcard patterns.
#pragma once

#include <array>
#include <string_view>

namespace mb {

// Could the DOS file system hold this host file name? At most 8 characters before one dot and
// 3 after it, no blank, no second dot, none of the characters the file-name rules forbid.
bool isDosName(std::string_view hostName);

// Does a DOS pattern ("*.MAP", "A?C.*") match a name, in any letter case? As DOS matches:
// name and extension separately, "*" filling the rest of its part, "?" one character or none
// at the end of a part.
bool matchesDosPattern(std::string_view pattern, std::string_view name);

// A pattern laid out once, as DOS lays it out, for matching many names.
struct DosPattern {
    std::array<char, 8> base;
    std::array<char, 3> extension;
};
DosPattern compileDosPattern(std::string_view pattern);
bool matchesDosPattern(const DosPattern& pattern, std::string_view name);

} // namespace mb
