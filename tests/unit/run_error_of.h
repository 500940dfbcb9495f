// The number of the run-time error that an operation raises, 0 when it raises none.
#pragma once

#include "base/run_error.h"

namespace mb {

inline int errorOf(auto&& operation) {
    try {
        operation();
    } catch (const RunError& e) {
        return e.number();
    }
    return 0;
}

} // namespace mb
