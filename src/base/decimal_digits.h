// The decimal digits of a whole number.
#pragma once

#include <cstddef>
#include <string_view>

namespace mb {

// Kept in fixed storage, without an allocation, so that the path of a signal handler may write
// them too.
class DecimalDigits {
public:
    constexpr explicit DecimalDigits(unsigned long long value) noexcept {
        do {
            digits_[--first_] = char('0' + value % 10);
            value /= 10;
        } while (value != 0);
    }
    constexpr std::string_view view() const noexcept {
        return {digits_ + first_, sizeof digits_ - first_};
    }

private:
    char digits_[20]{}; // the largest unsigned long long has 20
    std::size_t first_ = sizeof digits_;
};

} // namespace mb
