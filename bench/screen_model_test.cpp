#include "screen_model.h"

#include <gtest/gtest.h>

#include <string>

namespace bench {
namespace {

TEST(ScreenModel, PlacesTextWithCursorMovesAndColours) {
    ScreenModel m(25, 80);
    m.feed("\x1b[2;5H\x1b[97;41mab\x1b[0m\x1b[3Gc\x1b[4;38;5;236;48;2;1;2;3m");
    const Picture p = m.picture();
    EXPECT_EQ(p.at(1, 4).ch, U'a');
    EXPECT_EQ(p.at(1, 4).pen, (Pen{15, 1, 0}));
    EXPECT_EQ(p.at(1, 5).ch, U'b');
    EXPECT_EQ(p.at(1, 2).ch, U'c');
    EXPECT_EQ(p.at(1, 2).pen, Pen{});
    EXPECT_EQ(p.row, 1);
    EXPECT_EQ(p.column, 3);
    EXPECT_EQ(p.pen, (Pen{236, rgbFlag | 0x010203, underline}));
    EXPECT_EQ(m.unknownSequences(), 0);
}

// The deferred wrap is pending exactly when the next character goes to the start of the next
// row: the model's guess is checked against what the terminal then does.
TEST(ScreenModel, KnowsWhenTheWrapIsPending) {
    const struct Case {
        const char* bytes;
        bool pending;
    } cases[] = {
        {"\x1b[1;80Hx", true},                     // written in the last column
        {"\x1b[1;79Hab", true},                    // the cursor is reported after the run
        {"\x1b[1;80Hx\x1b[1;1H", false},           // moved away
        {"\x1b[1;80Hx\x1b[1;1H\x1b[1;80H", false}, // moved away and back
        {"\x1b[1;80H\x1b[K", false},               // an erase in the last column writes nothing
        {"\x1b[1;80H\x1b[X", false},
        {"\x1b[?7l\x1b[1;80Hx", false}, // no wrapping at all
        {"\x1b[1;79Hx", false},
        {"\x1b[1;79H\xe4\xb8\x80", true}, // a wide character in the last two columns
    };
    for (const auto& c : cases) {
        ScreenModel m(25, 80);
        m.feed(c.bytes);
        const Picture before = m.picture();
        EXPECT_EQ(before.wrapPending, c.pending) << c.bytes + 1;
        m.feed("y");
        const Picture after = m.picture();
        EXPECT_EQ(after.at(1, 0).ch == U'y', c.pending) << c.bytes + 1;
    }
}

TEST(ScreenModel, ErasesInTheBackgroundInForceAndCountsSyncEnds) {
    ScreenModel m(25, 80);
    m.feed("\x1b[?2026h\x1b[44m\x1b[2J\x1b[?202");
    m.feed("6l\xe2\x94\x80");
    const Picture p = m.picture();
    EXPECT_EQ(p.at(24, 79).pen.bg, 4);
    EXPECT_EQ(p.at(24, 79).ch, U' ');
    EXPECT_EQ(m.syncEnds(), 1);
    EXPECT_EQ(p.at(0, 0).ch, U'\u2500');
    EXPECT_TRUE(m.shows("\xe2\x94\x80"));
}

TEST(ScreenModel, KeepsTheMainScreenBehindTheAlternateOne) {
    ScreenModel m(25, 80);
    m.feed("main\x1b[?1049h\x1b[Halternate");
    EXPECT_TRUE(m.shows("alternate"));
    m.feed("\x1b[?1049l");
    EXPECT_TRUE(m.shows("main"));
    EXPECT_FALSE(m.shows("alternate"));
}

TEST(ScreenModel, CountsSequencesItDoesNotFollow) {
    ScreenModel m(25, 80);
    m.feed("\x1b[?25l\x1b]0;title\x07\x1b[6n"); // known, or answered: followed
    EXPECT_EQ(m.unknownSequences(), 0);
    m.feed("\x1b[5i"); // printer control
    EXPECT_EQ(m.unknownSequences(), 1);
}

TEST(PenChangeCost, TakesTheShorterOfStepAndReset) {
    struct Case {
        Pen from;
        bool known;
        Pen to;
        std::size_t bytes;
    } cases[] = {
        {{7, 0, 0}, true, {7, 0, 0}, 0},                   // nothing to do
        {{7, 0, 0}, true, {15, 1, 0}, 8},                  // ESC[97;41m
        {{7, 1, 0}, true, {7, 0, 0}, 5},                   // ESC[40m
        {{7, 0, 0}, false, {15, 1, 0}, 9},                 // ESC[;97;41m
        {{7, 0, bold}, true, {-1, -1, 0}, 3},              // ESC[m
        {{-1, -1, 0}, true, {-1, 236, 0}, 11},             // ESC[48;5;236m
        {{7, 0, bold}, true, {7, 0, 0}, 5},                // ESC[22m
        {{7, 0, 0}, true, {7, 0, reverse | underline}, 6}, // ESC[4;7m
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
    m.feed("\xe4\xb8\x80"); // a wide character: three bytes for two cells
    const Picture p = m.picture();
    EXPECT_EQ(p.at(0, 1).ch, U'\0');
    EXPECT_EQ(m.rowText(0).substr(0, 4), "\xe4\xb8\x80 ");
    EXPECT_EQ(minimumRepaintBytes(p), 3u + 3 + 3 + 1998);
}

} // namespace
} // namespace bench
