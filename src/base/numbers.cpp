#include "base/numbers.h"

#include "base/run_error.h"

#include <cmath>

namespace mb {

int toWhole(long double value, CallSite at) {
    // Most values are whole already (page numbers, counts, offsets).
    if (value >= -32768.0L && value <= 32767.0L) {
        int whole = int(value);
        if ((long double)whole == value)
            return whole;
    }
    if (std::isnan(value))
        raiseRunError(ErrorNumber::overflow, at);
    // nearbyint rounds in the current mode, which the program never changes from to-nearest,
    // ties to even.
    long double whole = std::nearbyintl(value);
    if (whole < -32768.0L || whole > 32767.0L)
        raiseRunError(ErrorNumber::overflow, at);
    return int(whole);
}

} // namespace mb
