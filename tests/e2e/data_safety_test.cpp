// The user's files come through every run whole: a game's file left aside by an earlier run or
// spelt in capitals, a link planted where the list of maps is written, a list of the user's own,
// one that cannot be replaced or written whole, and runs ended by a signal at any stage.
#include "browser_screen.h"
#include "fault_helpers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <ostream>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace e2e {
namespace {

constexpr std::string_view board = "the game's own board\n";

// Pumps the terminal for a while, so that the program can go on; true if it still runs then.
bool stillRunsAfter(Terminal& t, std::chrono::milliseconds pause) {
    t.waitFor([] { return false; }, pause);
    return t.running();
}

// The directory's permissions for the test; the owner's all given back afterwards, so that it
// can be removed.
class DirectoryMode {
public:
    DirectoryMode(const TestDir& dir, std::filesystem::perms mode) : dir_(dir) {
        std::filesystem::permissions(dir_.path(), mode);
    }
    ~DirectoryMode() {
        std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all);
    }
    DirectoryMode(const DirectoryMode&) = delete;
    DirectoryMode& operator=(const DirectoryMode&) = delete;

private:
    const TestDir& dir_;
};

// The run ended at start-up with the report of error 53, the page never shown.
::testing::AssertionResult endedWithError53(Terminal& t) {
    const auto status = t.waitForExit();
    if (status != 53)
        return ::testing::AssertionFailure()
               << "status " << (status ? std::to_string(*status) : "none") << ", not 53";
    if (!t.screenContains("File not found in module") || t.screenContains(titleStart))
        return ::testing::AssertionFailure() << "not the report of error 53 alone";
    return ::testing::AssertionSuccess();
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

// A game that removes the list file while the browser runs: a list of the user's own under the
// same name in other letters is no concern of any end.
TEST_P(AnEnding, RemovesOnlyTheListFileItWroteNeverAUsersInOtherLetters) {
    TestDir dir;
    writeMaps(dir, 2);
    dir.write("newboard.map", board);
    dir.write("DIRLIST.KVQ", "the user's own list\n");
    dir.write("ZORVEL", "#!/bin/sh\nrm -f dirlist.kvq\nprintf 'game running\\n'\nread -r line\n",
              true);
    LaunchedBrowser browser(dir);
    Terminal& t = browser.terminal();
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    ASSERT_TRUE(dir.exists("dirlist.kvq"));
    t.type("p");
    ASSERT_TRUE(t.waitForText("game running"));
    t.type("\n");
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    ASSERT_FALSE(dir.exists("dirlist.kvq"));
    endTheRun(browser, GetParam().how);
    EXPECT_EQ(browser.waitForExit(2s), expectedStatus(GetParam().how));
    EXPECT_EQ(dir.read("DIRLIST.KVQ"), "the user's own list\n") << t.dump();
    EXPECT_TRUE(directoryIsBack(dir, board));
}

INSTANTIATE_TEST_SUITE_P(Endings, AnEnding,
                         ::testing::Values(Ending{"Esc", End::esc}, Ending{"SIGTERM", End::sigterm},
                                           Ending{"SIGHUP", End::sighup}),
                         [](const auto& test) { return std::string(test.param.name); });

// A game that makes a newboard.map of its own: the quit cannot put the player's back. It says which
// file and where it is now, and ends with that error's status (58, "File already exists"); both
// files are kept.
TEST(AQuitThatCannotPutTheGamesFileBack, SaysWhereItIsAndEndsWithTheError) {
    TestDir dir;
    writeMaps(dir, 2);
    dir.write("newboard.map", board);
    dir.write("ZORVEL", "#!/bin/sh\nprintf 'the game made this\\n' > newboard.map\n", true);
    LaunchedBrowser browser(dir);
    Terminal& t = browser.terminal();
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); })) << t.dump();
    t.type("p");
    ASSERT_TRUE(t.waitFor([&] { return dir.exists("newboard.map"); })) << t.dump();
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); })) << t.dump();
    ASSERT_TRUE(dir.exists("newboard.kvq"));
    t.typeKey("Esc");
    ASSERT_TRUE(t.waitForText("File already exists in module")) << t.dump();
    EXPECT_EQ(answerErrorPrompt(browser), 58) << t.dump();
    EXPECT_TRUE(t.waitForText("mapbrowser: newboard.map could not be put back (File exists)", 1s))
        << t.dump();
    EXPECT_TRUE(t.screenContains("it is now newboard")) << t.dump();
    EXPECT_EQ(dir.read("newboard.kvq"), board);
    EXPECT_EQ(dir.read("newboard.map"), "the game made this\n");
    EXPECT_FALSE(dir.exists("dirlist.kvq"));
}

// A directory that became read-only while the browser ran: the quit cannot remove the list file.
// It says so, and ends with that error's status (70, "Permission denied"). Only the user's own
// permissions count: as root the browser runs as nobody.
TEST(AQuitThatCannotRemoveTheList, SaysSoAndEndsWithTheError) {
    TestDir dir;
    writeMaps(dir, 2);
    dir.write("newboard.map", board);
    LaunchOptions options;
    TestDir programDir;
    runAsOrdinaryUser(options, programDir);
    if (options.user) {
        ASSERT_EQ(::chown(dir.path().c_str(), options.user->uid, options.user->gid), 0);
    }
    auto t = startBrowser(dir, options);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); })) << t.dump();
    {
        const DirectoryMode mode(dir, std::filesystem::perms(0555));
        t.typeKey("Esc");
        ASSERT_TRUE(t.waitForText("Permission denied in module")) << t.dump();
        EXPECT_EQ(answerErrorPrompt(t), 70) << t.dump();
        EXPECT_TRUE(
            t.waitForText("mapbrowser: dirlist.kvq could not be removed (Permission denied)", 1s))
            << t.dump();
    }
    EXPECT_TRUE(dir.exists("dirlist.kvq"));
    EXPECT_EQ(dir.read("newboard.kvq"), board);
}

// The game's file in letter cases of its own, alone or beside another spelling of its name.
struct GameFiles {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
};

std::ostream& operator<<(std::ostream& out, const GameFiles& g) {
    return out << g.name;
}

class TheGamesFile : public ::testing::TestWithParam<std::tuple<GameFiles, Ending>> {};

// Every end puts back the file that start-up moved aside, under the spelling it had, and nothing
// else is renamed, replaced or left behind.
TEST_P(TheGamesFile, ComesBackUnderItsOwnSpellingOnEveryEnd) {
    const auto& [game, ending] = GetParam();
    TestDir dir;
    writeMaps(dir, 2);
    for (const auto& [name, content] : game.files)
        dir.write(name, content);
    const auto before = entriesOf(dir);
    LaunchedBrowser browser(dir);
    Terminal& t = browser.terminal();
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    ASSERT_TRUE(dir.exists("newboard.kvq")) << "nothing was moved aside";
    endTheRun(browser, ending.how);
    EXPECT_EQ(browser.waitForExit(2s), expectedStatus(ending.how));
    EXPECT_EQ(entriesOf(dir), before);
    EXPECT_FALSE(t.screenContains("Duplicate file name")) << t.dump();
}

INSTANTIATE_TEST_SUITE_P(
    SpellingsAndEndings, TheGamesFile,
    ::testing::Combine(
        ::testing::Values(GameFiles{"capitals", {{"NEWBOARD.MAP", "board in capitals\n"}}},
                          GameFiles{"mixed", {{"NewBoard.Map", "board in mixed case\n"}}},
                          GameFiles{"two_spellings",
                                    {{"NEWBOARD.MAP", "a map in capitals\n"},
                                     {"newboard.map", "the game's board\n"}}},
                          GameFiles{"backup_name_taken_in_capitals",
                                    {{"newboard.map", "the game's board\n"},
                                     {"NEWBOARD.KVQ", "a file of the user's\n"}}}),
        ::testing::Values(Ending{"Esc", End::esc}, Ending{"SIGTERM", End::sigterm},
                          Ending{"SIGHUP", End::sighup})),
    [](const auto& test) {
        return std::string(std::get<0>(test.param).name) + "_" + std::get<1>(test.param).name;
    });

// Where the list file cannot be replaced, the old one is never read as the listing: its names
// (here names of files outside the directory) are neither shown nor handed to the game, and the
// run ends with error 53 as for a list that the listing failed to write.
struct Unwritable {
    const char* name;
    bool sticky; // a sticky directory where another user owns the list; else a read-only one
};

std::ostream& operator<<(std::ostream& out, const Unwritable& u) {
    return out << u.name;
}

class AListFileItCannotReplace : public ::testing::TestWithParam<Unwritable> {};

TEST_P(AListFileItCannotReplace, IsNeverReadAndTheRunEndsWithError53) {
    const bool root = ::geteuid() == 0;
    if (GetParam().sticky && !root)
        GTEST_SKIP() << "a list file of another user can be made only by root";
    TestDir dir;
    writeMaps(dir, 2);
    dir.write("dirlist.kvq", "/etc/passwd\r\n../x/A.MAP\r\n");
    dir.write("NewBoard.Map", board);
    dir.write("empty", "");
    LaunchOptions options;
    options.stdinFile = dir.file("empty");
    constexpr uid_t otherUser = 1;
    TestDir programDir;
    runAsOrdinaryUser(options, programDir);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        std::filesystem::permissions(entry.path(), std::filesystem::perms(0644));
    if (GetParam().sticky) {
        ASSERT_EQ(::chown(dir.file("dirlist.kvq").c_str(), otherUser, otherUser), 0);
        ASSERT_EQ(::chown(dir.file("NewBoard.Map").c_str(), nobodyUser, nobodyUser), 0);
    }
    const auto before = entriesOf(dir);
    const DirectoryMode mode(dir, std::filesystem::perms(GetParam().sticky ? 01777 : 0555));

    auto t = startBrowser(dir, options);
    EXPECT_TRUE(endedWithError53(t));
    EXPECT_FALSE(t.screenContains("passwd")) << t.dump();
    EXPECT_EQ(entriesOf(dir), before);
    struct stat list {};
    ASSERT_EQ(::lstat(dir.file("dirlist.kvq").c_str(), &list), 0);
    if (GetParam().sticky) {
        EXPECT_EQ(list.st_uid, otherUser);
    }
}

INSTANTIATE_TEST_SUITE_P(Directories, AListFileItCannotReplace,
                         ::testing::Values(Unwritable{"sticky_another_users_list", true},
                                           Unwritable{"read_only", false}),
                         [](const auto& test) { return std::string(test.param.name); });

// A listing that the file system takes only in part, or not at all (a file size limit stands in
// for a full disk), leaves no list file: no short or cut list is ever shown, and the run ends
// with error 53.
struct SpaceLeft {
    const char* name;
    rlim_t bytes;
};

std::ostream& operator<<(std::ostream& out, const SpaceLeft& s) {
    return out << s.name << " (" << s.bytes << " bytes)";
}

class AListingThatCannotBeWrittenWhole : public ::testing::TestWithParam<SpaceLeft> {};

TEST_P(AListingThatCannotBeWrittenWhole, LeavesNoListAndEndsWithError53) {
    TestDir dir;
    writeMaps(dir, 300);
    dir.write("newboard.map", board);
    dir.write("empty", "");
    const auto before = entriesOf(dir);
    LaunchOptions options;
    options.stdinFile = dir.file("empty");
    options.fileSizeLimit = GetParam().bytes;
    auto t = startBrowser(dir, options);
    EXPECT_TRUE(endedWithError53(t));
    EXPECT_TRUE(t.screenContains("Insufficient disk space")) << t.dump();
    EXPECT_EQ(entriesOf(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Limits, AListingThatCannotBeWrittenWhole,
                         ::testing::Values(SpaceLeft{"nothing_fits", 0},
                                           SpaceLeft{"cut_in_a_name", 40}),
                         [](const auto& test) { return std::string(test.param.name); });

// A directory that the user may change but not read (write and search permission, no read): DIR
// cannot list it, and the run ends with error 53 as for a listing that could not be written
// whole, never with an empty list that hides the maps. Root reads any directory, so the user is
// an ordinary one.
TEST(ADirectoryItCannotRead, EndsTheRunWithError53AndLeavesItAsItWas) {
    TestDir dir;
    writeMaps(dir, 2);
    dir.write("newboard.map", board);
    dir.write("empty", "");
    LaunchOptions options;
    options.stdinFile = dir.file("empty");
    TestDir programDir;
    runAsOrdinaryUser(options, programDir);
    if (options.user) {
        ASSERT_EQ(::chown(dir.path().c_str(), options.user->uid, options.user->gid), 0);
    }
    const auto before = entriesOf(dir);
    {
        const DirectoryMode mode(dir, std::filesystem::perms(0300)); // write and search, no read
        auto t = startBrowser(dir, options);
        EXPECT_TRUE(endedWithError53(t));
        EXPECT_TRUE(t.screenContains("Access denied")) << t.dump();
    }
    // Read once this user may read it again: only root reads a directory without read permission.
    EXPECT_EQ(entriesOf(dir), before);
}

struct Stage {
    const char* name;
    bool startUp; // while the list is made; otherwise while the game runs
    int signal;
    bool gameTrapsIt = false; // the game takes the signal and goes on until a line is typed
};

// A game that logs the signals it gets and ends only when a line is typed.
void writeGameThatTrapsSignals(const TestDir& dir) {
    const std::string log = dir.file("game.log").string();
    dir.write("ZORVEL",
              "#!/bin/sh\n"
              "trap \"printf 'got TERM\\n' >> '" +
                  log +
                  "'\" TERM\n"
                  "trap \"printf 'got HUP\\n' >> '" +
                  log +
                  "'\" HUP\n"
                  "printf 'start\\n' >> '" +
                  log +
                  "'\n"
                  "printf 'game running\\n'\n"
                  "until read -r line; do :; done\n"
                  "printf 'end\\n' >> '" +
                  log + "'\n",
              true);
}
std::ostream& operator<<(std::ostream& out, const Stage& s) {
    return out << s.name;
}

class SignalWhileACommandRuns : public ::testing::TestWithParam<Stage> {};

// The signal is passed on to the command, as a supervisor that ends the browser means the whole
// of it to end; the browser ends once the command has, everything put back.
TEST_P(SignalWhileACommandRuns, IsPassedOnAndTheRunEndsWithEverythingPutBack) {
    const Stage& stage = GetParam();
    TestDir dir;
    writeMaps(dir, 2);
    dir.write("newboard.map", board);
    BrowserLaunch launch;
    if (stage.startUp)
        launch.options.env["COMSPEC"] = writeInterpreter(dir, "M0001.MAP\r\nM0002.MAP\r\n", true);
    else if (stage.gameTrapsIt)
        writeGameThatTrapsSignals(dir);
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
    if (stage.gameTrapsIt) {
        // The game got it once, and goes on: the browser waits for it.
        const std::string got = stage.signal == SIGTERM ? "got TERM" : "got HUP";
        EXPECT_TRUE(t.waitFor([&] { return dir.lines("game.log").size() == 2; }));
        ASSERT_TRUE(stillRunsAfter(t, 200ms));
        EXPECT_EQ(dir.lines("game.log"), (std::vector<std::string>{"start", got}));
        EXPECT_TRUE(sameSettings(browser.settingsBefore(), browser.settingsNow()));
        t.type("\n");
        EXPECT_EQ(browser.waitForExit(2s), 128 + stage.signal);
        EXPECT_EQ(dir.lines("game.log"), (std::vector<std::string>{"start", got, "end"}));
    } else {
        EXPECT_EQ(browser.waitForExit(2s), 128 + stage.signal);
    }
    if (!stage.startUp && !stage.gameTrapsIt) {
        // Ended by the signal, not by a line typed.
        EXPECT_EQ(dir.lines("game.log"), (std::vector<std::string>{"start", "arg M0001.MAP"}));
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
                                           Stage{"Game_SIGHUP", false, SIGHUP},
                                           Stage{"GameGoesOn_SIGTERM", false, SIGTERM, true},
                                           Stage{"GameGoesOn_SIGHUP", false, SIGHUP, true}),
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
