#include "console/number_form.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace mb {
namespace {

struct FormCase {
    float value;
    const char* form;
};

void expectForms(std::initializer_list<FormCase> cases) {
    for (const auto& c : cases)
        EXPECT_EQ(numberForm(c.value), c.form) << "value " << double(c.value);
}

TEST(NumberForm, WorkedForms) {
    expectForms({{1, " 1 "},
                 {57, " 57 "},
                 {105, " 105 "},
                 {3520, " 3520 "},
                 {-1, "-1 "},
                 {0, " 0 "},
                 {0.5f, " .5 "},
                 {12.5f, " 12.5 "},
                 {10000000, " 1E+07 "},
                 {12345678, " 1.234568E+07 "},
                 {0.00000001f, " 1E-08 "}});
}

TEST(NumberForm, PlainForm) {
    expectForms({{9999999, " 9999999 "},
                 {1234567, " 1234567 "},
                 {100, " 100 "},
                 {0.1f, " .1 "},
                 {1.0f / 3, " .3333333 "},
                 {2.0f / 3, " .6666667 "},
                 {123.456f, " 123.456 "},
                 {0.0625f, " .0625 "},
                 {1e-7f, " .0000001 "}, // e = -7 and e + n = -6: still plain
                 {-0.5f, "-.5 "},
                 {-12.5f, "-12.5 "},
                 {-0.0f, " 0 "}});
}

TEST(NumberForm, ExponentForm) {
    expectForms({{12345670, " 1.234567E+07 "},
                 {16777216, " 1.677722E+07 "},
                 {16777217.0f, " 1.677722E+07 "}, // stored as 16,777,216
                 {1e8f, " 1E+08 "},
                 {1.5e-7f, " 1.5E-07 "},          // e = -8
                 {0.0000012345f, " 1.2345E-06 "}, // e = -10
                 {-1e-8f, "-1E-08 "},
                 {std::numeric_limits<float>::max(), " 3.402823E+38 "},
                 {-std::numeric_limits<float>::max(), "-3.402823E+38 "},
                 {std::numeric_limits<float>::denorm_min(), " 1.401298E-45 "},
                 {1e-38f, " 9.999999E-39 "}});
}

// The cut is made on the exact decimal expansion, and only the first digit cut off decides.
TEST(NumberForm, RoundsUpOnTheFirstDigitCut) {
    expectForms({
        {1234567.5f, " 1234568 "},
        {1234568.5f, " 1234569 "}, // a tie: up, not to even
        {0.7f, " .7 "},            // .69999998...: the carry runs through the nines
        {0.9f, " .9 "},
        {65535.996f, " 65536 "},     // 65535.99609375
        {9999999.5f, " 1E+07 "},     // stored as 10,000,000
        {0.99999994f, " .9999999 "}, // 1 - 2^-24: the first digit cut is 4
        // 3.4028234|66...: rounding at the eighth digit first would give 3.402824
        {3.4028234e38f, " 3.402823E+38 "},
    });
}

// Over a spread of bit patterns: the form reads back within half a unit of the seventh digit,
// and has the shape of the print form.
TEST(NumberForm, ReadsBackWithinSevenDigits) {
    for (std::uint64_t bits = 1; bits < 0x7F800000u; bits += 104729) {
        const float value = std::bit_cast<float>(std::uint32_t(bits));
        for (float v : {value, -value}) {
            const std::string form = numberForm(v);
            ASSERT_GE(form.size(), 3u);
            ASSERT_LE(form.size(), 14u) << form;
            EXPECT_EQ(form.front(), v < 0 ? '-' : ' ') << form;
            EXPECT_EQ(form.back(), ' ') << form;
            EXPECT_NE(form[1], '0') << form; // no zero in front of the point
            const double back = std::strtod(form.c_str() + 1, nullptr);
            const double magnitude = std::fabs(double(v));
            EXPECT_LE(std::fabs(back - magnitude), 5e-7 * magnitude) << form;
        }
    }
}

TEST(WholeNumberForm, SignDigitsBlank) {
    EXPECT_EQ(wholeNumberForm(0), " 0 ");
    EXPECT_EQ(wholeNumberForm(12), " 12 ");
    EXPECT_EQ(wholeNumberForm(32767), " 32767 ");
    EXPECT_EQ(wholeNumberForm(-32768), "-32768 ");
    EXPECT_EQ(wholeNumberForm(16777217), " 16777217 ");
    EXPECT_EQ(wholeNumberForm(std::numeric_limits<long long>::min()), "-9223372036854775808 ");
}

} // namespace
} // namespace mb
