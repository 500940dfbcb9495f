#include "screen_model.h"

#include <gtest/gtest.h>

#include <string>

namespace bench {
namespace {

TEST(ScreenModel, PlacesTextWithCursorMovesAndColours) {
    ScreenModel m(25, 80);
    m.feed("\x1b[2;5H\x1b[97;41mab\x1b[0m\x1b[3Gc");
    const Picture& p = m.picture();
    EXPECT_EQ(p.at(1, 4).ch, U'a');
    EXPECT_EQ(p.at(1, 4).pen, (Pen{15, 1, 0}));
    EXPECT_EQ(p.at(1, 5).ch, U'b');
    EXPECT_EQ(p.at(1, 2).ch, U'c');
    EXPECT_EQ(p.at(1, 2).pen, Pen{});
    EXPECT_EQ(m.unknownSequences(), 0);
}

TEST(ScreenModel, DefersTheWrapAfterTheLastColumn) {
    ScreenModel m(25, 80);
    m.feed("\x1b[1;80Hx");
    EXPECT_TRUE(m.picture().wrapPending);
    EXPECT_EQ(m.picture().row, 0);
    m.feed("y");
    EXPECT_EQ(m.picture().at(0, 79).ch, U'x');
    EXPECT_EQ(m.picture().at(1, 0).ch, U'y');
}

TEST(ScreenModel, ErasesInTheBackgroundInForceAndCountsSyncEnds) {
    ScreenModel m(25, 80);
    m.feed("\x1b[?2026h\x1b[44m\x1b[2J\x1b[?2026l\xe2\x94\x80");
    EXPECT_EQ(m.picture().at(24, 79).pen.bg, 4);
    EXPECT_EQ(m.syncEnds(), 1);
    EXPECT_EQ(m.picture().at(0, 0).ch, U'\u2500');
    EXPECT_TRUE(m.shows("\xe2\x94\x80"));
}

TEST(PenChangeCost, TakesTheShorterOfStepAndReset) {
    struct Case {
        Pen from;
        bool known;
        Pen to;
        std::size_t bytes;
    } cases[] = {
        {{7, 0, 0}, true, {7, 0, 0}, 0},       // nothing to do
        {{7, 0, 0}, true, {15, 1, 0}, 8},      // ESC[97;41m
        {{7, 1, 0}, true, {7, 0, 0}, 5},       // ESC[40m
        {{7, 0, 0}, false, {15, 1, 0}, 9},     // ESC[;97;41m
        {{7, 0, bold}, true, {-1, -1, 0}, 3},  // ESC[m
        {{-1, -1, 0}, true, {-1, 236, 0}, 11}, // ESC[48;5;236m
    };
    for (const auto& c : cases)
        EXPECT_EQ(penChangeCost(c.from, c.known, c.to), c.bytes) << c.bytes;
}

TEST(CursorMoveCost, PicksTheCheapestForm) {
    Picture p;
    p.rows = 25;
    p.columns = 80;
    p.row = 1;
    p.column = 20;
    EXPECT_EQ(cursorMoveCost(p, 1, 20), 0u);
    EXPECT_EQ(cursorMoveCost(p, 1, 0), 1u);   // CR
    EXPECT_EQ(cursorMoveCost(p, 1, 21), 3u);  // ESC[C
    EXPECT_EQ(cursorMoveCost(p, 1, 18), 2u);  // two backspaces
    EXPECT_EQ(cursorMoveCost(p, 2, 0), 2u);   // CR LF
    EXPECT_EQ(cursorMoveCost(p, 22, 61), 8u); // ESC[23;62H
    p.cursorKnown = false;
    EXPECT_EQ(cursorMoveCost(p, 0, 0), 3u); // ESC[H
}

// A highlight moving one cell right on a row of names: the two 16-cell runs are adjacent, so
// one cursor move, two colour changes and 32 characters.
TEST(MinimumUpdateBytes, OneHighlightMove) {
    ScreenModel m(25, 80);
    m.feed("\x1b[37;40m\x1b[2J\x1b[2;1H");
    m.feed("abc             defgh           ");
    m.feed("\x1b[2;1H\x1b[97;41mabc             \x1b[23;1H");
    const Picture before = m.picture();
    m.feed("\x1b[2;1H\x1b[37;40mabc             \x1b[97;41mdefgh           ");
    const Picture after = m.picture();
    // ESC[2H (4) + ESC[37;40m (8) + 16 + ESC[97;41m (8) + 16
    EXPECT_EQ(minimumUpdateBytes(before, after), 4u + 8 + 16 + 8 + 16);
}

TEST(MinimumUpdateBytes, BlanksDifferingOnlyInForegroundCostNothing) {
    ScreenModel m(25, 80);
    m.feed("\x1b[37;40m\x1b[2J");
    const Picture before = m.picture();
    m.feed("\x1b[33m   ");
    EXPECT_EQ(minimumUpdateBytes(before, m.picture()), 0u);
}

TEST(MinimumUpdateBytes, RewritesAShortGapInsteadOfJumping) {
    ScreenModel m(25, 80);
    const Picture before = m.picture();
    m.feed("a b");
    // From the home cursor: "a", then " " rewritten (1 byte) beats ESC[C (3 bytes), then "b".
    EXPECT_EQ(minimumUpdateBytes(before, m.picture()), 3u);
}

TEST(MinimumRepaintBytes, PaintsEveryCellFromUnknownState) {
    ScreenModel m(25, 80);
    EXPECT_EQ(minimumRepaintBytes(m.picture()), 3u + 3 + 2000); // ESC[H, ESC[m, the cells
}

} // namespace
} // namespace bench
