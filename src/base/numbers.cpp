#include "base/numbers.h"

#include "base/run_error.h"

#include <cmath>

namespace mb {

long double roundHalfEven(long double value) {
    // A long double holds 64 significant bits: from 2^63 on every value is whole, and below it
    // the whole part fits a long long and the fraction is exact.
    constexpr long double wholeFrom = 9223372036854775808.0L;
    if (!(value > -wholeFrom && value < wholeFrom))
        return value;
    const long long truncated = static_cast<long long>(value);
    const long double fraction = value - static_cast<long double>(truncated);
    long long whole = truncated;
    if (fraction > 0.5L || (fraction == 0.5L && truncated % 2 != 0))
        ++whole;
    else if (fraction < -0.5L || (fraction == -0.5L && truncated % 2 != 0))
        --whole;
    return static_cast<long double>(whole);
}

int toWhole(long double value, CallSite at) {
    // Most values are whole already (page numbers, counts, offsets).
    if (value >= -32768.0L && value <= 32767.0L) {
        int whole = int(value);
        if (static_cast<long double>(whole) == value)
            return whole;
    }
    if (std::isnan(value))
        raiseRunError(ErrorNumber::overflow, at);
    long double whole = roundHalfEven(value);
    if (whole < -32768.0L || whole > 32767.0L)
        raiseRunError(ErrorNumber::overflow, at);
    return int(whole);
}

} // namespace mb
