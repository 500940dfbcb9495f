#include "verdict.h"

#include <gtest/gtest.h>

#include <cmath>

namespace bench {
namespace {

const auto atMostHalf = [](double v) { return v <= 0.5; };

TEST(Verdict, ANegativeTimeIsAnErrorNeverAGoalMet) {
    // P to the game's exec, the game's start less the driver's own spawn: -0.02 ms would be
    // "<= 0.5" if taken as a number.
    EXPECT_EQ(judge({0.31, -0.02}, true, atMostHalf), Verdict::negativeTime);
    EXPECT_EQ(judge({-0.02, 0.9}, true, atMostHalf), Verdict::negativeTime);
    EXPECT_EQ(verdictText(Verdict::negativeTime), "(ERROR: negative)");
}

TEST(Verdict, EveryPassMustMeetTheGoal) {
    EXPECT_EQ(judge({0.31, 0.5}, true, atMostHalf), Verdict::met);
    EXPECT_EQ(judge({0.31, 0.51}, true, atMostHalf), Verdict::missed);
    EXPECT_EQ(judge({0.31, NAN}, true, atMostHalf), Verdict::missed); // a pass not measured
    EXPECT_EQ(judge({NAN, NAN}, true, atMostHalf), Verdict::notMeasured);
    // A figure that is not a time may be below zero.
    EXPECT_EQ(judge({-1.0}, false, atMostHalf), Verdict::met);
}

} // namespace
} // namespace bench
