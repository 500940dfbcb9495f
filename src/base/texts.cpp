/*
 * Joins, cuts and recases texts, raising error 5 at the caller's site, which is passed down
 * through each check.
 */
#include "base/texts.h"

#include "base/run_error.h"

namespace mb {

void raiseTextTooLong(CallSite at) {
    raiseRunError(ErrorNumber::illegalFunctionCall, at);
}

Text joinText(std::string_view a, std::string_view b, CallSite at) {
    checkTextLength(a.size() + b.size(), at);
    Text t;
    t.reserve(a.size() + b.size());
    t.append(a);
    t.append(b);
    return t;
}

void appendText(Text& a, std::string_view b, CallSite at) {
    // Checked before the append, so a is unchanged when the error is raised.
    checkTextLength(a.size() + b.size(), at);
    a.append(b);
}

Text lastChars(std::string_view t, long n, CallSite at) {
    if (n < 0)
        raiseRunError(ErrorNumber::illegalFunctionCall, at);
    // Keeps the subtraction below from wrapping round: for "ABCDE", n = 2 starts at 3 and gives
    // "DE", while n = 9 returns the whole text.
    if (std::size_t(n) >= t.size())
        return Text(t);
    return Text(t.substr(t.size() - std::size_t(n)));
}

Text lowerCase(std::string_view t) {
    Text out(t);
    for (char& c : out)
        c = lowerLetter(c);
    return out;
}

Text upperCase(std::string_view t) {
    Text out(t);
    for (char& c : out)
        c = upperLetter(c);
    return out;
}

} // namespace mb
