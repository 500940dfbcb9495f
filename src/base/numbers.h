// The program's numbers are single precision; whole numbers are taken from them by rounding
// to nearest, ties to even, within the 16-bit range.
#pragma once

#include "base/call_site.h"

namespace mb {

using Number = float;

// The nearest whole number, halves to even, of a value that is not NaN (infinities stay).
long double roundHalfEven(long double value);
// Rounds to the nearest whole number, halves to even; outside -32,768..32,767 raises error 6.
int toWhole(long double value, CallSite at = CallSite::current());

} // namespace mb
