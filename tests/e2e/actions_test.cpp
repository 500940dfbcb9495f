// The actions: playing a map with and without enemies, the help screen, and quitting.
#include "browser_screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

namespace e2e {
namespace {

using Lines = std::vector<std::string>;

// 105 maps fill page 1, so that the names of 5 and 12 characters stand on page 2.
void writeTwoPages(const TestDir& dir) {
    // A page holds 21 rows of 5 cells, and the M names come before the two Z names, which
    // therefore stand alone in row 0 of page 2.
    for (int i = 0; i < 105; ++i)
        dir.write(mapName(i + 1), "map\n");
    dir.write("Z.MAP", "five\n");
    dir.write("ZABCDEFG.MAP", "twelve\n");
}

struct Play {
    std::string_view key;
    int column; // cell column on page 2: 0 holds Z.MAP, 1 holds ZABCDEFG.MAP
    Lines arguments;
};
// GoogleTest finds this by argument-dependent lookup and prints a failing case with it instead of
// the bytes of the struct.
void PrintTo(const Play& p, std::ostream* out) {
    *out << p.key << " on column " << p.column;
}

class PlayKeys : public ::testing::TestWithParam<Play> {};

TEST_P(PlayKeys, StartTheGameOnTheMapAndComeBackToTheSameCell) {
    const Play& p = GetParam();
    TestDir dir;
    writeTwoPages(dir);
    writeGame(dir);
    auto t = startBrowser(dir);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 2); }));
    t.typeKey("PageDown");
    if (p.column == 1)
        t.typeKey("Right");
    // On page 2 the highlight is expected in row 0, in the column that Right did or did not move
    // it to. Waiting for it ensures that the play key acts on the intended map.
    const Highlight at{p.column, 0, true};
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 2, 2, at); }));

    ASSERT_TRUE(playAndComeBack(t, dir, p.key, 2, 2, at));
    // Comparing with a list of one start also fails when the game was started twice for one key.
    EXPECT_EQ(gameStarts(dir), std::vector<Lines>{p.arguments});
    // The count covers both pages, 105 + 2 = 107, and a map of a few bytes is shown as 0 KB.
    EXPECT_TRUE(pageIsDrawn(t, 2, 2, 107, {"Z.MAP", "ZABCDEFG.MAP"}, at, 0));
    EXPECT_TRUE(t.running());
}

INSTANTIATE_TEST_SUITE_P(Keys, PlayKeys,
                         ::testing::Values(Play{"p", 0, {"Z.MAP"}}, Play{"P", 1, {"ZABCDEFG.MAP"}},
                                           Play{"m", 0, {"Z.MAP", "noenemies"}},
                                           Play{"M", 1, {"ZABCDEFG.MAP", "noenemies"}}),
                         [](const auto& test) {
                             // GoogleTest needs unique names of letters, digits and underscores.
                             // Key p on column 0 gives lower_p_0 and P on column 1 gives
                             // upper_P_1, so the names differ by more than letter case.
                             return std::string(test.param.key == "p" || test.param.key == "m"
                                                    ? "lower_"
                                                    : "upper_") +
                                    std::string(test.param.key) + "_" +
                                    std::to_string(test.param.column);
                         });

TEST(Play, OnAnEmptyCellDoesNothing) {
    TestDir dir;
    writeTwoPages(dir);
    writeGame(dir);
    auto t = startBrowser(dir);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 2); }));
    t.typeKey("PageDown");
    // Page 2 has names only in row 0, so one step down from Z.MAP reaches an empty cell.
    t.typeKey("Down");
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 2, 2, {0, 1, false}); }));
    t.type("pPmM");
    // Keys are taken in order, so once Up has moved the highlight the four play keys before it
    // have been dealt with. Without this the check for game.log could run too early and pass by
    // chance.
    t.typeKey("Up");
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 2, 2, {0, 0, true}); }));
    EXPECT_FALSE(dir.exists("game.log"));
}

TEST(Play, FindsTheGameOnPathInAnyLetterCase) {
    TestDir dir;
    writeMaps(dir, 3);
    // The game gets a directory of its own, so that it can be found through PATH but not beside
    // the maps.
    TestDir bin;
    writeGame(bin);
    std::filesystem::rename(bin.file("ZORVEL"), bin.file("zorvel"));
    LaunchOptions options;
    options.env["PATH"] = bin.path().string() + ":/usr/bin:/bin";
    auto t = startBrowser(dir, options);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    ASSERT_TRUE(playAndComeBack(t, bin, "M", 1, 1, {0, 0, true}));
    EXPECT_EQ(gameStarts(bin), (std::vector<Lines>{{"M0001.MAP", "noenemies"}}));
}

TEST(Play, WithoutTheGameTheBrowserGoesOn) {
    TestDir dir;
    writeMaps(dir, 3);
    TestDir empty;
    LaunchOptions options;
    // PATH holds one empty directory and the maps' directory has no game either, so the search
    // must fail.
    options.env["PATH"] = empty.path().string();
    auto t = startBrowser(dir, options);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    t.type("p");
    // The highlight can move only if the browser still reads keys after the failed start, which a
    // check of the process alone would not show.
    t.typeKey("Right");
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {1, 0, true}); }));
    EXPECT_TRUE(t.running());
}

TEST(Play, KeysTypedDuringTheGameReachTheBrowserAfterwards) {
    TestDir dir;
    writeMaps(dir, 3);
    writeGame(dir);
    auto t = startBrowser(dir);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    t.type("p");
    // Typing before this text appears could hand the keys to the browser while it still has the
    // terminal, and the test would then prove nothing.
    ASSERT_TRUE(t.waitForText("game running"));
    // The game reads its line; the two Right keys after it are left for the browser.
    t.type("\n" + keyBytes("Right") + keyBytes("Right"));
    // From column 0 two Right keys lead to column 2; column 1 would mean that one was lost, column
    // 0 that both were.
    ASSERT_TRUE(t.waitFor([&] {
        return showsPageAt(t, 1, 1, {2, 0, true});
    })) << describe(highlightOf(t));
}

TEST(Commands, GoToTheInterpreterNamedByComspecExactlyAndInOrder) {
    TestDir dir;
    dir.write("newboard.map", "board\n");
    dir.write("ABCDEFGH.MAP", "twelve\n");
    dir.write("A.MAP", "five\n");
    LaunchOptions options;
    // The interpreter's listing puts ABCDEFGH.MAP before A.MAP, the reverse of alphabetical order.
    // The plays below therefore also show that the cells follow the listing as it was given.
    options.env["COMSPEC"] = writeInterpreter(dir, "ABCDEFGH.MAP\r\nA.MAP\r\n");
    auto t = startBrowser(dir, options);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    ASSERT_TRUE(playAndComeBack(t, dir, "P", 1, 1, {0, 0, true}));
    t.typeKey("Right");
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {1, 0, true}); }));
    ASSERT_TRUE(playAndComeBack(t, dir, "m", 1, 1, {1, 0, true}));
    t.typeKey("Esc");
    EXPECT_EQ(t.waitForExit(), 0);
    // Each entry is the number of arguments and then the arguments, so a whole command must arrive
    // as the single one after /C. In the play without enemies, eight blanks bring the 5 characters
    // of A.MAP to 13, one more than the 12 of the longest 8.3 name; the plain play has no blanks
    // at its end.
    EXPECT_EQ(dir.lines("comspec.log"),
              (Lines{
                  "2|/C|REN newboard.map newboard.kvq",
                  "2|/C|dir /b *.map>dirlist.kvq",
                  "2|/C| ZORVEL ABCDEFGH.MAP",
                  "2|/C| ZORVEL A.MAP" + std::string(8, ' ') + "noenemies",
                  "2|/C|del dirlist.kvq",
                  "2|/C|REN newboard.kvq newboard.map",
              }));
    // The file was renamed away at the start and back at the end, so its content must have
    // survived both.
    EXPECT_EQ(dir.read("newboard.map"), "board\n");
}

TEST(Help, ShowsThePanelTakesAnyKeyAndGivesThePageBack) {
    TestDir dir;
    // 300 maps make pages of 105, 105 and 90 names, hence the last page 3.
    const auto names = writeMaps(dir, 300);
    auto t = startBrowser(dir);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 3); }));
    // Leaving the first cell makes a return to the old highlight distinguishable from a page that
    // was started afresh.
    t.typeKey("Right");
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 3, {1, 0, true}); }));

    const Lines helpLines = {"",
                             "",
                             "  [PAGE DN/UP] = go to next/prev page",
                             "    [HOME/END] = go to first/last page",
                             "        [CRSR] = move around screen",
                             "",
                             "           [P] = play map",
                             "           [M] = play without enemies",
                             "",
                             "         [ESC] = quit",
                             ""};
    auto helpShown = [&] { return t.rowText(24).starts_with("  Press any key to continue..."); };
    // Keys the page would act on are only taken as "any key" here.
    for (std::string_view key : {"PageDown", "x", "Esc", "F1", "End", "Down", "p"}) {
        // Names the key in the failure messages of this round, since all rounds share the same
        // checks.
        SCOPED_TRACE(key);
        t.typeKey("F1");
        ASSERT_TRUE(t.waitFor(helpShown));
        for (int row = 2; row <= 22; ++row) {
            // Element 0 belongs to row 2, so the 11 lines end on row 12 and rows 13 to 22 must be
            // blank. Padding to 80 columns makes the comparison catch leftovers of the names too.
            std::string expected = row - 2 < int(helpLines.size()) ? helpLines[row - 2] : "";
            expected.resize(80, ' ');
            EXPECT_EQ(t.rowText(row), expected) << "row " << row;
            for (int column = 1; column <= 80; ++column) {
                const Cell c = t.cellAt(row, column);
                EXPECT_TRUE(c.bg == design::helpPanel.background &&
                            (c.ch == U' ' || c.fg == design::helpPanel.foreground))
                    << "row " << row << " column " << column;
            }
        }
        // The panel replaces rows 2 to 22 and the hint on row 24; the title and the page counter
        // must stay visible around it.
        EXPECT_NE(t.rowText(1).find(titleStart), std::string::npos);
        EXPECT_TRUE(t.rowText(23).starts_with(pageCounter(1, 3)));
        // The hint with its two leading blanks is 30 characters long, so only these columns are
        // held to its colours.
        for (int column = 1; column <= 30; ++column) {
            const Cell c = t.cellAt(24, column);
            EXPECT_TRUE(c.bg == design::helpHint.background &&
                        (c.ch == U' ' || c.fg == design::helpHint.foreground))
                << column;
        }
        // A single character is typed as it is, while names such as PageDown must be turned into
        // their key's bytes.
        if (key.size() == 1)
            t.type(key);
        else
            t.typeKey(key);
        // The same page and cell after every round show that the key only closed the panel: End
        // did not change the page, and Esc did not quit.
        ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 3, {1, 0, true}); }));
    }
    EXPECT_TRUE(pageIsDrawn(t, 1, 3, 300, std::vector(names.begin(), names.begin() + 105),
                            {1, 0, true}, 0));
    EXPECT_TRUE(t.running());
}

TEST(Quit, LeavesTheCreditsAndPutsTheDirectoryBack) {
    TestDir dir;
    writeMaps(dir, 4);
    dir.write("newboard.map", "the game's own board\n");
    auto t = startBrowser(dir);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    // Seeing the list file while the browser runs gives meaning to the later check that it is
    // gone.
    ASSERT_TRUE(dir.exists("dirlist.kvq"));
    t.typeKey("Esc");
    ASSERT_EQ(t.waitForExit(), 0);
    EXPECT_TRUE(creditsAreShown(t));
    for (int row = 5; row <= 25; ++row)
        EXPECT_EQ(t.rowText(row), std::string(80, ' ')) << "row " << row;
    // The cursor is given back below the credits.
    EXPECT_TRUE(t.cursorVisible());
    EXPECT_EQ(t.cursorRow(), 5);
    EXPECT_EQ(t.cursorColumn(), 1);
    EXPECT_FALSE(dir.exists("dirlist.kvq"));
    EXPECT_FALSE(dir.exists("newboard.kvq"));
    EXPECT_EQ(dir.read("newboard.map"), "the game's own board\n");
}

TEST(Quit, WithoutTheGamesFileReportsTheFailedRenameBelowTheCredits) {
    TestDir dir;
    writeMaps(dir, 4);
    auto t = startBrowser(dir);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    t.typeKey("Esc");
    // The failed rename is only reported: the exit status stays 0.
    ASSERT_EQ(t.waitForExit(), 0);
    EXPECT_TRUE(creditsAreShown(t));
    // The message has 37 characters, and 43 blanks fill the row to 80.
    EXPECT_EQ(t.rowText(5), "Duplicate file name or file not found" + std::string(43, ' '));
    EXPECT_FALSE(dir.exists("dirlist.kvq"));
    EXPECT_FALSE(dir.exists("newboard.map"));
}

// Where its own message leaves the cursor the browser knows: a terminal that never says where its
// cursor is gets it back on the line below the message, at once.
TEST(Quit, GivesTheCursorBackBelowTheMessageOnATerminalThatDoesNotAnswer) {
    TestDir dir;
    writeMaps(dir, 4);
    LaunchOptions options;
    options.answersCursorReports = false;
    auto t = startBrowser(dir, options);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    t.typeKey("Esc");
    ASSERT_EQ(t.waitForExit(), 0);
    EXPECT_EQ(t.rowText(5), "Duplicate file name or file not found" + std::string(43, ' '));
    EXPECT_TRUE(t.cursorVisible());
    // The message takes row 5, so the cursor belongs one row lower than after a quit without a
    // message.
    EXPECT_EQ(t.cursorRow(), 6);
    EXPECT_EQ(t.cursorColumn(), 1);
    // The position must come from what the browser wrote itself, so not even an unanswered
    // question to the terminal is allowed.
    EXPECT_EQ(t.cursorReportsAsked(), 0);
}

TEST(Quit, ALoneEscQuitsOnceEscdelayHasPassed) {
    TestDir dir;
    writeMaps(dir, 4);
    LaunchOptions options;
    // An entry without a value still counts as present, which keeps startBrowser from putting in
    // its own 25.
    options.env["ESCDELAY"] = std::nullopt; // the default wait
    auto t = startBrowser(dir, options);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    // This byte also begins the sequences of the cursor and function keys, so it can count as Esc
    // only when nothing has followed it for the length of the wait.
    t.type("\x1b");
    ASSERT_EQ(t.waitForExit(), 0);
    EXPECT_TRUE(creditsAreShown(t));
}

} // namespace
} // namespace e2e
