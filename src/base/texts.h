// Texts are byte strings of at most 32,767 bytes.
#pragma once

#include "base/call_site.h"
#include <string>
#include <string_view>

namespace mb {

using Text = std::string;

inline constexpr long maxTextLength = 32767;

// a followed by b; more than 32,767 bytes in all raises error 5.
Text joinText(std::string_view a, std::string_view b, CallSite at = CallSite::current());

// Appends b to a in place, with joinText's limit.
void appendText(Text& a, std::string_view b, CallSite at = CallSite::current());

// The last n bytes of t: n < 0 raises error 5, n = 0 gives "", n >= length gives t.
Text lastChars(std::string_view t, long n, CallSite at = CallSite::current());

// Only A to Z change.
Text lowerCase(std::string_view t);

// Only a to z change.
constexpr char upperLetter(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}
Text upperCase(std::string_view t);

} // namespace mb
