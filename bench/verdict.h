// A figure's verdict against its goal. A time below zero (a difference of two medians whose
// subtrahend came out larger) is a fault of the measuring, never a goal met: it is reported as
// such, and the driver ends with a failure.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace bench {

enum class Verdict { met, missed, notMeasured, negativeTime };

// The verdict on the values of one figure (one a pass; NaN where not measured), each judged by
// `met`; `isTime` says that the figure is a time, which cannot be negative.
inline Verdict judge(const std::vector<double>& values, bool isTime,
                     const std::function<bool(double)>& met) {
    bool any = false, every = true;
    for (double v : values) {
        if (std::isnan(v)) {
            every = false;
            continue;
        }
        if (isTime && v < 0)
            return Verdict::negativeTime;
        any = true;
        every = every && met(v);
    }
    if (!any)
        return Verdict::notMeasured;
    return every ? Verdict::met : Verdict::missed;
}

// The words after the goal in a table.
inline std::string verdictText(Verdict v) {
    switch (v) {
    case Verdict::met:
        return "(met)";
    case Verdict::missed:
        return "(MISSED)";
    case Verdict::notMeasured:
        return "(not measured)";
    case Verdict::negativeTime:
        return "(ERROR: negative)";
    }
    return "";
}

} // namespace bench
