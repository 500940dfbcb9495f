/*
 * Checks the rounding of long double values to whole numbers, the text operations with their
 * length limits, and the report and origin of run-time errors. Results are compared directly,
 * while failures go through errorOf, which turns a raised RunError into its number and gives 0
 * when nothing is raised. Number 6 is expected for a value outside sixteen bits, 5 for a text too
 * long or a negative count.
 */
#include "base/numbers.h"
#include "base/run_error.h"
#include "base/texts.h"
#include "run_error_of.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace mb {
namespace {

TEST(ToWhole, RoundsHalvesToEven) {
    struct Case {
        long double value;
        int whole;
    } cases[] = {{19.5L, 20}, {20.5L, 20}, {2.5L, 2},     {1.5L, 2},         {0.5L, 0},
                 {-0.5L, 0},  {-1.5L, -2}, {12.056L, 12}, {32767.4L, 32767}, {-32768.0L, -32768}};
    for (auto c : cases)
        EXPECT_EQ(toWhole(c.value), c.whole) << double(c.value);
}

TEST(RoundHalfEven, EverySizeOfValue) {
    // The sums with 0.5 and 1.5 need 64 bits of mantissa: 63 for the whole part from 2^62 on and
    // one for the half. In a 53-bit double the neighbours of 2^62 lie hundreds apart and the
    // halves would be lost.
    const long double twoTo62 = 4611686018427387904.0L, twoTo63 = 2 * twoTo62;
    struct Case {
        long double value, whole;
    } cases[] = {
        {0.0L, 0.0L},
        {0.49999L, 0.0L},
        {0.5L, 0.0L},
        {-2.5L, -2.0L},
        {-3.5L, -4.0L},
        {3.5L, 4.0L},
        {-0.75L, -1.0L},
        {1048575.5L, 1048576.0L},
        {33553919.0L / 1024, 32767.0L},
        {twoTo62 + 0.5L, twoTo62},
        {twoTo62 + 1.5L, twoTo62 + 2},
        {-twoTo62 - 1.5L, -twoTo62 - 2},
        {twoTo63, twoTo63},
        {-twoTo63, -twoTo63},
        {1e30L, 1e30L},
        {-std::numeric_limits<long double>::infinity(),
         -std::numeric_limits<long double>::infinity()},
    };
    for (auto c : cases)
        EXPECT_EQ(roundHalfEven(c.value), c.whole) << double(c.value);
}

TEST(ToWhole, OutsideSixteenBitsIsOverflow) {
    // The range applies after rounding: 32767.5 goes to the even 32768, one too many.
    EXPECT_EQ(errorOf([] { toWhole(32767.5L); }), 6);
    EXPECT_EQ(errorOf([] { toWhole(-32768.6L); }), 6);
    EXPECT_EQ(errorOf([] { toWhole(1e30L); }), 6);
    EXPECT_EQ(errorOf([] { toWhole(-32768.5L); }), 0); // -32768.5 rounds to the even -32768
}

TEST(Texts, JoinLimit) {
    // 32000 + 767 is 32767, the longest text allowed; one more character raises error 5.
    std::string a(32000, 'a'), b(767, 'b');
    EXPECT_EQ(joinText(a, b).size(), 32767u);
    EXPECT_EQ(errorOf([&] { joinText(a, b + "c"); }), 5);
}

TEST(Texts, LastChars) {
    const std::string blanks(12, ' ');
    EXPECT_EQ(lastChars(blanks, 11), std::string(11, ' '));
    EXPECT_EQ(lastChars(blanks, 12), blanks);
    EXPECT_EQ(lastChars(blanks, 15), blanks);
    EXPECT_EQ(lastChars(blanks, 0), "");
    EXPECT_EQ(lastChars("ABCDEF", 2), "EF");
    EXPECT_EQ(errorOf([&] { lastChars(blanks, -1); }), 5);
}

TEST(Texts, LowerCaseChangesOnlyAToZ) {
    EXPECT_EQ(lowerCase("P"), "p");
    // The length is given because a literal alone would end at its zero byte.
    EXPECT_EQ(lowerCase(std::string("\0M", 2)), std::string("\0m", 2));
    EXPECT_EQ(lowerCase("\xC4Z[@"), "\xC4z[@");
}

TEST(RunErrorReport, WordingAndAddress) {
    EXPECT_EQ(runErrorReport(53, {0x1A2B, 0x00FF}),
              "\r\nFile not found in module MAPBROWS at address 1A2B:00FF\r\n");
    EXPECT_EQ(runErrorText(99), "Unprintable error");
}

TEST(RunErrorReport, CallSitesDiffer) {
    CodeLocation a{}, b{};
    try {
        raiseRunError(ErrorNumber::illegalFunctionCall);
    } catch (const RunError& e) {
        a = e.where();
    }
    try {
        raiseRunError(ErrorNumber::illegalFunctionCall);
    } catch (const RunError& e) {
        b = e.where();
    }
    EXPECT_FALSE(a.segment == b.segment && a.offset == b.offset);
}

} // namespace
} // namespace mb
