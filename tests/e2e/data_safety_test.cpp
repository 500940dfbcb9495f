// The user's files come through every run whole: a game's file left aside by an earlier run, a
// link planted where the list of maps is written, and runs ended by a signal at any stage.
#include "browser_screen.h"
#include "fault_helpers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>

namespace e2e {
namespace {

constexpr std::string_view board = "the game's own board\n";

// Pumps the terminal for a while, so that the program can go on; true if it still runs then.
bool stillRunsAfter(Terminal& t, std::chrono::milliseconds pause) {
    t.waitFor([] { return false; }, pause);
    return t.running();
}

enum class End { esc, sigterm, sighup };

struct Ending {
    const char* name;
    End how;
};
std::ostream& operator<<(std::ostream& out, const Ending& e) {
    return out << e.name;
}

int expectedStatus(End how) {
    return how == End::esc ? 0 : how == End::sigterm ? 128 + SIGTERM : 128 + SIGHUP;
}

void endTheRun(LaunchedBrowser& browser, End how) {
    if (how == End::esc)
        browser.terminal().typeKey("Esc");
    else
        browser.signal(how == End::sigterm ? SIGTERM : SIGHUP);
}

class AnEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(AnEnding, KeepsALeftoverGameFileNextToTheGamesFile) {
    TestDir dir;
    const auto names = writeMaps(dir, 2);
    dir.write("newboard.map", board);
    dir.write("newboard.kvq", "left by an earlier run\n");
    LaunchedBrowser browser(dir);
    Terminal& t = browser.terminal();
    // The move aside fails, so the game's file is listed with the maps.
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    EXPECT_TRUE(t.screenContains("newboard.map"));
    endTheRun(browser, GetParam().how);
    EXPECT_EQ(browser.waitForExit(2s), expectedStatus(GetParam().how));
    EXPECT_TRUE(directoryIsBack(dir, board, "left by an earlier run\n"));
    EXPECT_TRUE(sameSettings(browser.settingsBefore(), browser.settingsNow()));
}

TEST_P(AnEnding, NeverWritesOrRemovesThroughALinkPlantedAsTheListFile) {
    TestDir dir;
    TestDir elsewhere;
    writeMaps(dir, 2);
    dir.write("newboard.map", board);
    elsewhere.write("precious.txt", "precious\n");
    std::filesystem::create_symlink(elsewhere.file("precious.txt"), dir.file("dirlist.kvq"));
    LaunchedBrowser browser(dir);
    Terminal& t = browser.terminal();
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    EXPECT_TRUE(t.screenContains("M0002.MAP"));
    EXPECT_FALSE(std::filesystem::is_symlink(dir.file("dirlist.kvq")));
    endTheRun(browser, GetParam().how);
    EXPECT_EQ(browser.waitForExit(2s), expectedStatus(GetParam().how));
    EXPECT_EQ(elsewhere.read("precious.txt"), "precious\n");
    EXPECT_TRUE(directoryIsBack(dir, board));
}

INSTANTIATE_TEST_SUITE_P(Endings, AnEnding,
                         ::testing::Values(Ending{"Esc", End::esc}, Ending{"SIGTERM", End::sigterm},
                                           Ending{"SIGHUP", End::sighup}),
                         [](const auto& test) { return std::string(test.param.name); });

struct Stage {
    const char* name;
    bool startUp; // while the list is made; otherwise while the game runs
    int signal;
};
std::ostream& operator<<(std::ostream& out, const Stage& s) {
    return out << s.name;
}

class SignalWhileACommandRuns : public ::testing::TestWithParam<Stage> {};

// The command keeps the terminal and runs to its end; then the browser ends, everything put
// back.
TEST_P(SignalWhileACommandRuns, WaitsForTheCommandThenEndsWithEverythingPutBack) {
    const Stage& stage = GetParam();
    TestDir dir;
    writeMaps(dir, 2);
    dir.write("newboard.map", board);
    BrowserLaunch launch;
    if (stage.startUp)
        launch.options.env["COMSPEC"] = writeInterpreter(dir, "M0001.MAP\r\nM0002.MAP\r\n", true);
    else
        writeGame(dir, true);
    LaunchedBrowser browser(dir, launch);
    Terminal& t = browser.terminal();
    if (stage.startUp) {
        ASSERT_TRUE(t.waitFor([&] { return commandsRun(dir) == 2 && dir.exists("dirlist.kvq"); }));
    } else {
        ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
        t.type("p");
        ASSERT_TRUE(t.waitForText("game running"));
    }
    ASSERT_TRUE(dir.exists("newboard.kvq"));
    ASSERT_TRUE(dir.exists("dirlist.kvq"));

    browser.signal(stage.signal);
    ASSERT_TRUE(stillRunsAfter(t, 200ms));
    EXPECT_TRUE(sameSettings(browser.settingsBefore(), browser.settingsNow()));
    t.type("\n"); // the command ends
    EXPECT_EQ(browser.waitForExit(2s), 128 + stage.signal);
    if (!stage.startUp) {
        EXPECT_EQ(dir.lines("game.log"),
                  (std::vector<std::string>{"start", "arg M0001.MAP", "end"}));
    }
    EXPECT_TRUE(directoryIsBack(dir, board));
    EXPECT_TRUE(sameSettings(browser.settingsBefore(), browser.settingsNow()));
    EXPECT_TRUE(t.cursorVisible());
    EXPECT_FALSE(t.screenContains(std::string(titleStart))) << "the page came back first";
}

INSTANTIATE_TEST_SUITE_P(Stages, SignalWhileACommandRuns,
                         ::testing::Values(Stage{"StartUp_SIGTERM", true, SIGTERM},
                                           Stage{"StartUp_SIGHUP", true, SIGHUP},
                                           Stage{"Game_SIGTERM", false, SIGTERM},
                                           Stage{"Game_SIGHUP", false, SIGHUP}),
                         [](const auto& test) { return std::string(test.param.name); });

// A signal at any moment of the start-up, with the built-in interpreter: before the handlers
// are in place, between the two commands, while the list is read or once the page is up.
TEST(SignalDuringStartUp, AtAnyMomentLeavesTheDirectoryAndTheTerminalAsTheyWere) {
    int n = 0;
    for (int delayMs : {0, 1, 2, 3, 5, 8, 12, 20, 40}) {
        for (int sig : {SIGTERM, SIGHUP}) {
            SCOPED_TRACE("signal " + std::to_string(sig) + " after " + std::to_string(delayMs) +
                         " ms");
            TestDir dir;
            writeMaps(dir, 2 + n++);
            dir.write("newboard.map", board);
            LaunchedBrowser browser(dir);
            Terminal& t = browser.terminal();
            t.waitFor([] { return false; }, std::chrono::milliseconds(delayMs));
            browser.signal(sig);
            EXPECT_EQ(browser.waitForExit(2s), 128 + sig);
            EXPECT_TRUE(directoryIsBack(dir, board));
            EXPECT_TRUE(sameSettings(browser.settingsBefore(), browser.settingsNow()));
        }
    }
}

} // namespace
} // namespace e2e
