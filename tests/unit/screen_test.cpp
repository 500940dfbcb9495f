/*
 * Exercises the text screen of 25 rows by 80 columns: printing, line ends, scrolling, tabs,
 * colours and direct access to its bytes. A typical test places the cursor, prints, and reads the
 * result back from the cell buffer and the cursor state. Many expected values rest on two rules: a
 * full line leaves the cursor in column 81 until something more is written, and only rows 1 to 24
 * scroll. Refused arguments are checked through errorOf as error 5, together with the state they
 * must leave as it was.
 */
#include "base/run_error.h"
#include "console/screen.h"
#include "run_error_of.h"

#include <gtest/gtest.h>

#include <string>

namespace mb {
namespace {

// The characters of a row as a text.
std::string rowText(const Console& c, int row) {
    // Rows and columns count from 1 but the text from 0, so column 70 is found at index 69.
    std::string text;
    for (int column = 1; column <= screenColumns; ++column)
        text += char(c.buffer[cellOffset(row, column)]);
    return text;
}

int attributeAt(const Console& c, int row, int column) {
    // A cell is two bytes, the character and then its attribute, hence the + 1.
    return c.buffer[cellOffset(row, column) + 1];
}

bool rowHasAttribute(const Console& c, int row, int attribute) {
    for (int column = 1; column <= screenColumns; ++column)
        if (attributeAt(c, row, column) != attribute)
            return false;
    return true;
}

std::string padded(std::string text) {
    // resize also cuts, so the result is one full row whatever the length of the text.
    text.resize(screenColumns, ' ');
    return text;
}

// A screen whose every row tells itself apart: row r holds "row r" and a fill of one letter.
struct ScreenTest : ::testing::Test {
    Console c;
    void SetUp() override {
        // Each text is exactly 80 characters, so it ends in column 81 with the line advance still
        // pending. The locate for the next row drops that advance; without it, rows 24 and 25
        // could not be filled without scrolling.
        for (int row = 1; row <= screenRows; ++row) {
            locate(c, row, 1);
            printText(c, padded("row " + std::to_string(row) + " " +
                                std::string(20, char('A' + row - 1))));
        }
        locate(c, 1, 1);
    }
    // Must build the same text as SetUp, since the tests use it to tell that a row is untouched or
    // where a scroll has moved it.
    std::string original(int row) {
        return padded("row " + std::to_string(row) + " " + std::string(20, char('A' + row - 1)));
    }
    // The column may be 81 here, the full-line state, although locate itself refuses 81.
    void expectCursor(int row, int column) {
        EXPECT_EQ(c.state.cursorRow, row);
        EXPECT_EQ(c.state.cursorColumn, column);
    }
    // The 21 rows of 80 letters each (a for row 2 to u for row 22) stand from row 2, and rows 1
    // and 23 are as they were: nothing scrolled.
    void expectTwentyOneRowsFromRowTwo() {
        EXPECT_EQ(rowText(c, 1), original(1));
        for (int row = 2; row <= 22; ++row)
            EXPECT_EQ(rowText(c, row), std::string(80, char('a' + row - 2))) << row;
        EXPECT_EQ(rowText(c, 23), original(23));
    }
};

TEST_F(ScreenTest, WrapIsDeferredAfterColumnEighty) {
    locate(c, 3, 1);
    printText(c, std::string(80, 'x'));
    expectCursor(3, 81);
    EXPECT_EQ(rowText(c, 4), original(4));
    printText(c, "y"); // the fit rule moves it: column 81 has no room left
    expectCursor(4, 2);
    EXPECT_EQ(rowText(c, 4)[0], 'y');
}

TEST_F(ScreenTest, EightyCharactersAndLineEndGiveOneAdvance) {
    locate(c, 3, 1);
    printText(c, std::string(80, 'x'));
    // The line end uses up the pending advance: from column 81 of row 3 it goes to row 4, not to
    // row 5.
    endLine(c);
    expectCursor(4, 1);
    EXPECT_EQ(rowText(c, 4), original(4));
}

TEST_F(ScreenTest, TwentyOneFullRowsFromRowTwoDoNotScroll) {
    locate(c, 2, 1);
    // Each text after the first starts in column 81 and so makes the advance its predecessor left
    // pending. The last one fills row 22 and leaves its own advance undone.
    for (int i = 0; i < 21; ++i)
        printText(c, std::string(80, char('a' + i)));
    expectCursor(22, 81);
    expectTwentyOneRowsFromRowTwo();
}

TEST_F(ScreenTest, LongTextRunsOverRowsWithoutScrolling) {
    std::string text;
    for (int i = 0; i < 21; ++i)
        text += std::string(80, char('a' + i));
    ASSERT_EQ(text.size(), 1680u);
    locate(c, 2, 1);
    // One text of 21 x 80 characters has to give the same rows as 21 separate ones; the line end
    // then moves from column 81 of row 22 to row 23.
    printText(c, text);
    endLine(c);
    expectCursor(23, 1);
    expectTwentyOneRowsFromRowTwo();
}

TEST_F(ScreenTest, FitRule) {
    // 11 characters fit exactly from column 70.
    locate(c, 5, 70);
    // 70 + 11 - 1 = 80, so the last character lands in the last column.
    printText(c, "ABCDEFGHIJK");
    expectCursor(5, 81);
    EXPECT_EQ(rowText(c, 5).substr(69), "ABCDEFGHIJK");

    // 12 do not: the whole text goes to the next row, the rest of this one is left alone.
    locate(c, 7, 70);
    // 70 + 12 - 1 = 81 is one column too far, so the text takes columns 1 to 12 of row 8. The H
    // checked after it is the old fill of row 8, which shows that nothing beyond the text was
    // written.
    printText(c, "ABCDEFGHIJKL");
    expectCursor(8, 13);
    EXPECT_EQ(rowText(c, 7), original(7));
    EXPECT_EQ(rowText(c, 8).substr(0, 13), "ABCDEFGHIJKLH");

    // At column 1 a long text is never moved: it wraps at column 80.
    locate(c, 10, 1);
    printText(c, std::string(100, 'z'));
    expectCursor(11, 21);
    EXPECT_EQ(rowText(c, 10), std::string(80, 'z'));
    // 100 - 80 leaves 20 characters for row 11; the K behind them is that row's old fill.
    EXPECT_EQ(rowText(c, 11).substr(0, 21), std::string(20, 'z') + "K");
}

TEST_F(ScreenTest, EmptyTextNeverMoves) {
    locate(c, 24, 80);
    printText(c, "x");
    expectCursor(24, 81);
    // With the advance pending on row 24, a print that made it would scroll row 1 away, so an
    // empty text must leave before that step.
    printText(c, "");
    expectCursor(24, 81);
    EXPECT_EQ(rowText(c, 1), original(1)); // no scroll
}

TEST_F(ScreenTest, NumberFormFitsAsAWhole) {
    locate(c, 1, 75);
    printNumber(c, 3520); // " 3520 " is six characters: exactly the rest of the line
    expectCursor(1, 81);
    locate(c, 2, 76);
    // From column 76 the six characters would end in column 81, so the number moves to row 3 as a
    // whole, its leading blank included, and ends before column 7.
    printWholeNumber(c, 3520);
    expectCursor(3, 7);
    EXPECT_EQ(rowText(c, 3).substr(0, 6), " 3520 ");
    EXPECT_EQ(rowText(c, 2), original(2));
}

TEST_F(ScreenTest, LineEndOnRowTwentyFourScrollsTheWindowOnly) {
    // Yellow on red is attribute 4 * 16 + 14 = 78. It is set only now, so 78 on row 24 marks the
    // blank row the scroll brought in, while row 25 keeps its 7.
    setColor(c, 14, 4);
    locate(c, 24, 5);
    endLine(c);
    expectCursor(24, 1);
    for (int row = 1; row <= 23; ++row)
        EXPECT_EQ(rowText(c, row), original(row + 1)) << row;
    EXPECT_EQ(rowText(c, 24), std::string(80, ' '));
    EXPECT_TRUE(rowHasAttribute(c, 24, 78));
    EXPECT_EQ(rowText(c, 25), original(25));
    EXPECT_TRUE(rowHasAttribute(c, 25, 7));
}

TEST_F(ScreenTest, CharacterInTheFullLineStateOnRowTwentyFourScrolls) {
    locate(c, 24, 1);
    // Starting in column 1, the 81 characters are not moved by the fit rule. The 80 x fill row 24,
    // and the y then scrolls them up to row 23 before it is written.
    printText(c, std::string(80, 'x') + "y");
    expectCursor(24, 2);
    EXPECT_EQ(rowText(c, 23), std::string(80, 'x'));
    EXPECT_EQ(rowText(c, 24), padded("y"));
    EXPECT_EQ(rowText(c, 22), original(23));
    EXPECT_EQ(rowText(c, 25), original(25));
}

TEST_F(ScreenTest, RowTwentyFiveIsWrittenButNeverScrolled) {
    locate(c, 25, 1);
    printText(c, "bottom");
    expectCursor(25, 7);
    // "bottom" replaces only the six characters of "row 25"; the blank and the Y behind it are the
    // old text.
    EXPECT_EQ(rowText(c, 25).substr(0, 8), "bottom Y");
    endLine(c); // the advance from row 25 scrolls rows 1 to 24 and stays on row 24
    expectCursor(24, 1);
    EXPECT_EQ(rowText(c, 1), original(2));
    EXPECT_EQ(rowText(c, 24), std::string(80, ' '));
    EXPECT_EQ(rowText(c, 25).substr(0, 8), "bottom Y");
}

TEST_F(ScreenTest, ClearScreenBlanksAllRowsInTheColoursInForce) {
    setColor(c, 14, 4);
    // The cursor starts on row 25 to show that clearing includes the row that scrolling leaves
    // alone, and that the cursor goes home from there.
    locate(c, 25, 80);
    clearScreen(c);
    expectCursor(1, 1);
    for (int row = 1; row <= screenRows; ++row) {
        EXPECT_EQ(rowText(c, row), std::string(80, ' ')) << row;
        EXPECT_TRUE(rowHasAttribute(c, row, 78)) << row;
    }
}

TEST(TabTo, TargetColumns) {
    // Targets above 80 wrap in steps of 80 and those below 1 count as 1: 100 gives (100 - 1) % 80
    // + 1 = 20, and 161 gives 1. A target left of the cursor is reached on the next row, while one
    // equal to the cursor's column moves nothing.
    struct Case {
        int startColumn, n, row, column;
    } cases[] = {
        {1, 20, 10, 20}, // the title: 19 blanks, the title starts in column 20
        {30, 5, 11, 5},  // past the target: next row
        {1, 81, 10, 1},   {1, 0, 10, 1},    {1, -7, 10, 1},
        {1, 161, 10, 1},  {1, 100, 10, 20}, {10, 81, 11, 1}, // target 1 from column 10: next row
        {20, 20, 10, 20}, {1, 80, 10, 80},
    };
    for (auto t : cases) {
        Console c;
        clearScreen(c);
        locate(c, 10, t.startColumn);
        tabTo(c, t.n);
        EXPECT_EQ(c.state.cursorRow, t.row) << t.startColumn << " " << t.n;
        EXPECT_EQ(c.state.cursorColumn, t.column) << t.startColumn << " " << t.n;
    }
}

TEST_F(ScreenTest, TabToWritesBlanksInTheColoursInForce) {
    setColor(c, 11, 1);
    locate(c, 3, 1);
    tabTo(c, 20);
    printText(c, "Title");
    // The tab fills columns 1 to 19 and the title columns 20 to 24, all in 1 * 16 + 11 = 27.
    // Column 25 still shows the old C in attribute 7.
    EXPECT_EQ(rowText(c, 3).substr(0, 25), std::string(19, ' ') + "TitleC");
    for (int column = 1; column <= 24; ++column)
        EXPECT_EQ(attributeAt(c, 3, column), 27) << column;
    EXPECT_EQ(attributeAt(c, 3, 25), 7);

    locate(c, 24, 80);
    printText(c, "x");
    tabTo(c, 3); // in the full-line state: a line advance, here a scroll
    EXPECT_EQ(c.state.cursorRow, 24);
    EXPECT_EQ(c.state.cursorColumn, 3);
    EXPECT_EQ(rowText(c, 24), std::string(80, ' '));
}

TEST(SetColor, AttributesFromColours) {
    // The attribute is the low four bits of the foreground, plus 16 times the low three of the
    // background, plus 128 for a foreground from 16 on. So 31 on 0 gives 15 + 128 = 143, and 15 on
    // 13 gives 15 + 5 * 16 = 95. The state keeps the colours as they were passed, not the reduced
    // values.
    struct Case {
        int foreground, background, attribute;
    } cases[] = {{7, 0, 7},  {14, 4, 78}, {15, 13, 95}, {14, 1, 30},  {11, 1, 27},   {12, 1, 28},
                 {7, 1, 23}, {1, 7, 113}, {0, 7, 112},  {31, 0, 143}, {16, 15, 240}, {0, 8, 0}};
    for (auto t : cases) {
        Console c;
        setColor(c, t.foreground, t.background);
        EXPECT_EQ(c.state.textAttribute, t.attribute) << t.foreground << "," << t.background;
        EXPECT_EQ(attributeOf(t.foreground, t.background), t.attribute);
        EXPECT_EQ(c.state.foreground, t.foreground);
        EXPECT_EQ(c.state.background, t.background);
    }
}

TEST(SetColor, OutOfRangeIsIllegalAndChangesNothing) {
    for (auto colours : {std::pair{32, 0}, {0, 16}, {-1, 0}, {0, -1}}) {
        int f = colours.first, b = colours.second;
        Console c;
        // Valid colours other than the defaults come first, so a refused call that stored even one
        // of its arguments would show.
        setColor(c, 14, 4);
        EXPECT_EQ(errorOf([&] { setColor(c, f, b); }), 5) << f << "," << b;
        EXPECT_EQ(c.state.foreground, 14);
        EXPECT_EQ(c.state.background, 4);
        EXPECT_EQ(c.state.textAttribute, 78);
    }
}

TEST(Locate, RangeAndErrors) {
    Console c;
    locate(c, 25, 1);
    EXPECT_EQ(c.state.cursorRow, 25);
    // The last valid place, which each refused call below must leave in force.
    locate(c, 12, 80);
    for (auto place : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}}) {
        int r = place.first, col = place.second;
        EXPECT_EQ(errorOf([&] { locate(c, r, col); }), 5) << r << "," << col;
        EXPECT_EQ(c.state.cursorRow, 12);
        EXPECT_EQ(c.state.cursorColumn, 80);
    }
}

TEST(Locate, ErrorCarriesTheCallersLocation) {
    Console c;
    CodeLocation first, second;
    try {
        locate(c, 0, 1);
    } catch (const RunError& e) {
        first = e.where();
    }
    try {
        setColor(c, 40, 0);
    } catch (const RunError& e) {
        second = e.where();
    }
    // Only the offsets are compared, so the two calls must differ in that part of the location
    // whatever their segments are.
    EXPECT_NE(first.offset, second.offset);
}

TEST_F(ScreenTest, PokeAndPeek) {
    setColor(c, 14, 4);
    locate(c, 5, 6);
    // 3521 is 22 * 160 + 1, the attribute byte of row 23, column 1. A poke changes that byte
    // alone: the character, the cursor and the colour in force stay.
    pokeScreen(c, 3521, 16);
    EXPECT_EQ(attributeAt(c, 23, 1), 16);
    EXPECT_EQ(rowText(c, 23), original(23));
    expectCursor(5, 6);
    EXPECT_EQ(c.state.textAttribute, 78);

    printText(c, "\xDC"
                 "Q");
    // 220 is 0xDC read as an unsigned byte; a signed char would come back negative.
    EXPECT_EQ(peekScreen(c, cellOffset(5, 6)), 220);
    EXPECT_EQ(peekScreen(c, cellOffset(5, 7)), 'Q');
    EXPECT_EQ(peekScreen(c, cellOffset(5, 7) + 1), 78);
    // The last of the 25 * 80 * 2 = 4000 bytes, the attribute of row 25, column 80.
    EXPECT_EQ(peekScreen(c, 3999), 7);
}

// Poking every other byte writes and marks what the same single pokes do, within a row and
// across the end of one.
TEST(PokeEveryOther, SameAsSinglePokes) {
    struct Case {
        int offset, count;
    };
    // The third case crosses a row end: 16 cells from column 70 are 11 in row 6 and 5 in row 7, so
    // both rows need marks. The last one pokes nothing and must mark nothing.
    for (const Case k :
         {Case{cellOffset(3, 17) + 1, 16}, Case{cellOffset(4, 1), 80},
          Case{cellOffset(6, 70) + 1, 16}, Case{cellOffset(9, 5), 1}, Case{cellOffset(9, 5), 0}}) {
        Console many, once;
        // Cleared first, so that the comparison sees only the marks the pokes make.
        many.changed.clear();
        once.changed.clear();
        for (int i = 0; i < k.count; ++i)
            pokeScreen(many, k.offset + 2 * i, 0x4E);
        pokeEveryOther(once, k.offset, k.count, 0x4E);
        EXPECT_EQ(once.buffer, many.buffer) << k.offset;
        for (int row = 1; row <= screenRows; ++row) {
            EXPECT_EQ(once.changed.first(row), many.changed.first(row)) << k.offset << " " << row;
            EXPECT_EQ(once.changed.last(row), many.changed.last(row)) << k.offset << " " << row;
        }
    }
}

TEST(PrintNumber, MapCountOnTheStatusBar) {
    Console c;
    clearScreen(c);
    locate(c, 23, 32);
    printText(c, "Maps found:");
    printNumber(c, 3520);
    const std::string row = rowText(c, 23);
    EXPECT_EQ(row.substr(31, 11), "Maps found:");
    // The label takes columns 32 to 42, the number with its blanks 43 to 48, which leaves the
    // cursor in column 49.
    EXPECT_EQ(row.substr(42, 6), " 3520 ");
    EXPECT_EQ(row.substr(48), std::string(32, ' '));
    EXPECT_EQ(c.state.cursorColumn, 49);
}

// Text written as DOS writes it keeps the cells' colours: on a red screen it is red too.
TEST(WriteKeepingColours, TheCellsKeepTheirAttributes) {
    Console c;
    setColor(c, 14, 4);
    clearScreen(c);
    // The colour in force now differs from the cells' 78, so a write that used it would leave a 7
    // behind.
    setColor(c, 7, 0);
    locate(c, 23, 75);
    // "report" fills columns 75 to 80 exactly, so the line end must make one advance and not two
    // for "next" to stand on row 24.
    writeKeepingColours(c, "report\r\nnext");
    EXPECT_EQ(rowText(c, 23).substr(74), "report");
    EXPECT_EQ(rowText(c, 24).substr(0, 5), "next ");
    for (int column : {75, 80})
        EXPECT_EQ(attributeAt(c, 23, column), 78);
    EXPECT_EQ(attributeAt(c, 24, 1), 78);
    EXPECT_EQ(c.state.cursorRow, 24);
    EXPECT_EQ(c.state.cursorColumn, 5);
    // A line end on row 24 scrolls as the screen does: the new row in the colours in force.
    writeKeepingColours(c, "\r\nlast");
    EXPECT_EQ(rowText(c, 23).substr(0, 5), "next ");
    EXPECT_EQ(rowText(c, 24).substr(0, 5), "last ");
    EXPECT_EQ(attributeAt(c, 23, 1), 78);
    // The scroll made row 24 anew in attribute 7, and "last" keeps that, while "next" took its 78
    // along to row 23.
    EXPECT_EQ(attributeAt(c, 24, 1), 7);
    EXPECT_TRUE(rowHasAttribute(c, 25, 78)) << "row 25 never scrolls";
}

TEST(TakeDisplayCursor, ClampsAndLeavesRowTwentyFive) {
    // Places off the screen are drawn in to its edge: 0,0 becomes 1,1 and column 120 becomes 80. A
    // row from 25 on gives row 24, column 1 after a scroll, whatever the column was.
    struct Case {
        int row, column, cursorRow, cursorColumn;
        bool scrolls;
    } cases[] = {{10, 5, 10, 5, false},  {24, 80, 24, 80, false}, {0, 0, 1, 1, false},
                 {3, 120, 3, 80, false}, {25, 3, 24, 1, true},    {40, 100, 24, 1, true}};
    for (auto t : cases) {
        Console c;
        locate(c, 1, 1);
        printText(c, "top");
        takeDisplayCursor(c, t.row, t.column);
        EXPECT_EQ(c.state.cursorRow, t.cursorRow) << t.row << "," << t.column;
        EXPECT_EQ(c.state.cursorColumn, t.cursorColumn) << t.row << "," << t.column;
        // The text printed on row 1 is gone exactly when the window has scrolled.
        EXPECT_EQ(rowText(c, 1).substr(0, 3) == "top", !t.scrolls);
    }
}

} // namespace
} // namespace mb
