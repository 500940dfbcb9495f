#include "console/number_form.h"

#include "base/decimal_digits.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace mb {

namespace {

constexpr int significantDigits = 7;

// The decimal digits of a positive, finite magnitude, rounded to seven significant digits
// with trailing zeros dropped, and the power of ten of the first of them: the magnitude is
// about 0.D x 10^(power + 1), i.e. its first digit stands for 10^power.
struct Digits {
    std::string digits;
    int power = 0;
};

Digits roundedDigits(double magnitude) {
    // A float's exact decimal expansion has at most 112 significant digits; ask for more, so
    // that printf writes it exactly and all rounding is done here.
    constexpr int fractionDigits = 120;
    char text[fractionDigits + 16];
    std::snprintf(text, sizeof text, "%.*e", fractionDigits, magnitude);

    // text is "d.ddd...e+XX"
    std::string_view all(text);
    const auto e = all.find('e');
    Digits out;
    out.power = std::atoi(text + e + 1);
    std::string expansion;
    expansion += all[0];
    expansion += all.substr(2, e - 2);

    out.digits = expansion.substr(0, significantDigits);
    if (expansion[significantDigits] >= '5') {
        int i = significantDigits - 1;
        while (i >= 0 && out.digits[i] == '9') {
            out.digits[i] = '0';
            --i;
        }
        if (i >= 0) {
            ++out.digits[i];
        } else {
            out.digits.insert(out.digits.begin(), '1');
            out.digits.pop_back();
            ++out.power;
        }
    }
    while (out.digits.size() > 1 && out.digits.back() == '0')
        out.digits.pop_back();
    return out;
}

// Below this, a whole magnitude has at most seven digits, all of them shown as they are.
constexpr double plainWholeLimit = 1e7;

std::string twoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

} // namespace

std::string numberForm(float value) {
    std::string form = value < 0 ? "-" : " ";
    if (!std::isfinite(value)) {
        // Single precision as the program uses it never holds these; show something plain.
        form += std::isnan(value) ? "NaN" : "Inf";
        form += ' ';
        return form;
    }

    const double magnitude = std::fabs(double(value));
    if (magnitude == 0) {
        form += "0 ";
        return form;
    }

    // Counts, page numbers and sizes: the digits as they are, without the general rounding.
    if (magnitude < plainWholeLimit && double(static_cast<long long>(magnitude)) == magnitude) {
        form += DecimalDigits(static_cast<unsigned long long>(magnitude)).view();
        form += ' ';
        return form;
    }

    const Digits d = roundedDigits(magnitude);
    const int n = int(d.digits.size());
    const int e = d.power - (n - 1); // power of ten of the last digit
    const int lead = e + n;          // digits in front of the point

    if (e > 7 || e < -7 || lead > 7) {
        form += d.digits[0];
        if (n > 1) {
            form += '.';
            form.append(d.digits, 1);
        }
        const int exponent = lead - 1;
        form += 'E';
        form += exponent < 0 ? '-' : '+';
        form += twoDigits(std::abs(exponent));
    } else if (lead > 0) {
        if (e >= 0) {
            form += d.digits;
            form.append(e, '0');
        } else {
            form.append(d.digits, 0, lead);
            form += '.';
            form.append(d.digits, lead);
        }
    } else {
        form += '.';
        form.append(-lead, '0');
        form += d.digits;
    }
    form += ' ';
    return form;
}

std::string wholeNumberForm(long long value) {
    std::string form = value < 0 ? "-" : " ";
    unsigned long long magnitude =
        value < 0 ? 0ull - static_cast<unsigned long long>(value) : value;
    form += DecimalDigits(magnitude).view();
    form += ' ';
    return form;
}

} // namespace mb
