// The print form of numbers: a sign position, the digits, and one trailing blank.
#pragma once

#include <string>

namespace mb {

// Single precision: seven significant digits, exponent form beyond them ("1E+07", " .5 ").
std::string numberForm(float value);
// A whole number: its decimal digits.
std::string wholeNumberForm(long long value);

} // namespace mb
