// Order statistics of a set of samples.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace bench {

// The middle sample (the mean of the two middle ones for an even count); NaN when empty.
inline double median(std::vector<double> samples) {
    if (samples.empty())
        return NAN;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

// Nearest-rank percentile, p in (0, 1]; NaN when empty.
inline double percentile(std::vector<double> samples, double p) {
    if (samples.empty())
        return NAN;
    std::sort(samples.begin(), samples.end());
    const auto rank = std::size_t(std::ceil(p * double(samples.size())));
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

} // namespace bench
