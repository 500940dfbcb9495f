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
// Raises error 5, a text too long, at the given site.
[[noreturn]] void raiseTextTooLong(CallSite at);
// Error 5 where a text would grow to length: the check of joinText and appendText, for a text
// built another way.
inline void checkTextLength(std::size_t length, CallSite at = CallSite::current()) {
    if (long(length) > maxTextLength)
        raiseTextTooLong(at);
}

// The last n bytes of t: n < 0 raises error 5, n = 0 gives "", n >= length gives t.
Text lastChars(std::string_view t, long n, CallSite at = CallSite::current());

// Only A to Z change.
constexpr char lowerLetter(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
Text lowerCase(std::string_view t);

// Only a to z change.
constexpr char upperLetter(char c) noexcept {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}
Text upperCase(std::string_view t);

// a and b the same but for the case of the letters A to Z (no locale: DOS names, codeset names,
// keys). Async-signal-safe.
constexpr bool equalInAnyCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upperLetter(a[i]) != upperLetter(b[i]))
            return false;
    return true;
}

} // namespace mb
