// Start-up as the user sees it: the searching screen, then page 1 of the maps of the directory.
#include "browser_screen.h"
#include "stand_ins.h"

#include <gtest/gtest.h>

#include <ostream>

namespace e2e {
namespace {

TEST(Startup, ShowsTheSearchingScreenWhileTheListIsMade) {
    TestDir dir;
    LaunchOptions options;
    options.env["COMSPEC"] = writeInterpreter(dir, "A.MAP\r\n", true);
    auto t = startBrowser(dir, options);
    ASSERT_TRUE(t.waitForRowText(12, "Searching for map files..."));
    // While a command runs, the cursor is shown where the console's cursor stands.
    ASSERT_TRUE(t.waitFor([&] {
        return dir.lines("comspec.log").size() == 2 && t.cursorVisible() && t.cursorRow() == 13 &&
               t.cursorColumn() == 1;
    }));

    EXPECT_EQ(t.rowText(12, 28, 53), "Searching for map files...");
    int wrong = 0;
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            const Cell c = t.cellAt(row, column);
            wrong += c.bg != design::searchingScreen.background ||
                     (c.ch != U' ' && c.fg != design::searchingScreen.foreground);
        }
    EXPECT_EQ(wrong, 0) << "cells not yellow on red";

    t.type("\n");
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    EXPECT_FALSE(t.cursorVisible());
}

// Commands that write nothing (the rename of the game's file, the redirected listing, and at the
// quit the deletion and the rename back) keep the terminal as the browser has it: the cursor is
// hidden once at start and shown once at the end, and never in between.
TEST(Startup, KeepsTheTerminalAroundCommandsThatWriteNothing) {
    TestDir dir;
    writeMaps(dir, 3);
    dir.write("newboard.map", "board\n");
    LaunchOptions options;
    options.keepOutput = true;
    auto t = startBrowser(dir, options);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    const auto count = [&](std::string_view sequence) {
        int n = 0;
        for (auto at = t.output().find(sequence); at != std::string::npos;
             at = t.output().find(sequence, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("\x1b[?25h"), 0);
    EXPECT_EQ(count("\x1b[?25l"), 1);
    t.typeKey("Esc");
    EXPECT_EQ(t.waitForExit(), 0);
    EXPECT_EQ(count("\x1b[?25h"), 1);
    EXPECT_EQ(count("\x1b[?25l"), 1);
    EXPECT_TRUE(dir.exists("newboard.map"));
}

// The interpreter's own message (the rename that finds no game's file) moves the cursor as the
// browser knows; only after a program had the terminal is the terminal asked where it is.
TEST(Startup, AsksTheTerminalForTheCursorOnlyAfterAProgram) {
    TestDir dir;
    writeMaps(dir, 3);
    writeGame(dir);
    auto t = startBrowser(dir);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    EXPECT_EQ(t.cursorReportsAsked(), 0);
    ASSERT_TRUE(playAndComeBack(t, dir, "p", 1, 1, {0, 0, true}));
    EXPECT_EQ(t.cursorReportsAsked(), 1);
}

TEST(Startup, ListsTheMapsOfTheDirectoryOnPageOne) {
    TestDir dir;
    const std::vector<std::string> names = {"A1B2.MAP", "ABCDEFGH.MAP", "CASTLE.MAP", "X.MAP",
                                            "ZZ.MAP"};
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        dir.writeSized(*it, 3000); // 2.9 KB: shown as 3
    dir.write("newboard.map", "the game's own board\n");
    dir.write("readme.txt", "not a map\n");
    auto t = startBrowser(dir);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));

    EXPECT_TRUE(pageIsDrawn(t, 1, 1, 5, names, {0, 0, true}, 3));
    EXPECT_FALSE(t.cursorVisible());
    // While the browser runs, the game's file is moved aside and the list is kept.
    EXPECT_FALSE(dir.exists("newboard.map"));
    EXPECT_EQ(dir.read("newboard.kvq"), "the game's own board\n");
    EXPECT_EQ(dir.lines("dirlist.kvq"), names);
}

struct Count {
    int maps;
    int lastPage;
};
void PrintTo(const Count& c, std::ostream* out) {
    *out << c.maps << " maps";
}

class MapCount : public ::testing::TestWithParam<Count> {};

TEST_P(MapCount, PagesAndCounterFollowTheNumberOfMaps) {
    const Count c = GetParam();
    TestDir dir;
    const auto names = writeMaps(dir, c.maps);
    auto namesOf = [&](int page) {
        const auto from = std::min<std::size_t>(names.size(), std::size_t(page - 1) * 105);
        const auto to = std::min<std::size_t>(names.size(), from + 105);
        return std::vector<std::string>(names.begin() + long(from), names.begin() + long(to));
    };
    auto t = startBrowser(dir);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, c.lastPage); }));
    EXPECT_TRUE(pageIsDrawn(t, 1, c.lastPage, c.maps, namesOf(1), {0, 0, c.maps > 0}, 0));

    t.typeKey("End");
    const bool lastOnName = c.maps > (c.lastPage - 1) * 105;
    ASSERT_TRUE(t.waitFor([&] {
        return showsPageAt(t, c.lastPage, c.lastPage, {0, 0, lastOnName});
    }));
    EXPECT_TRUE(
        pageIsDrawn(t, c.lastPage, c.lastPage, c.maps, namesOf(c.lastPage), {0, 0, lastOnName}, 0));
}

INSTANTIATE_TEST_SUITE_P(Maps, MapCount,
                         ::testing::Values(Count{0, 1}, Count{105, 2}, Count{106, 2},
                                           Count{300, 3}),
                         [](const auto& test) { return std::to_string(test.param.maps); });

} // namespace
} // namespace e2e
