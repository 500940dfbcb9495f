// The program's numbers are single precision; whole numbers are taken from them by rounding
// to nearest, ties to even, within the 16-bit range.
#pragma once

#include <source_location>

namespace mb {

using Number = float;

// Rounds to the nearest whole number, halves to even; outside -32,768..32,767 raises error 6.
int toWhole(long double value, std::source_location at = std::source_location::current());

} // namespace mb
