// A fault of the program itself: a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT), a
// stack that ran out, an exception that nothing caught. The run still ends with the terminal in
// its own settings, the cursor shown, the game's file back under its spelling and this run's list
// file gone; and it ends as the fault would have, a death by the signal.
#include "browser_screen.h"
#include "fault_helpers.h"
#include "file_systems.h"
#include "missing_tool.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <sys/wait.h>

namespace e2e {
namespace {

constexpr std::string_view board = "the game's own board\n";
constexpr std::string_view usersList = "the user's own list\n";

struct Fault {
    const char* name;
    int signal;          // what the run dies by
    bool sent;           // sent by kill; else a trigger of the preloaded fault shim
    const char* trigger; // the shim's trigger file
    const char* message; // shown below the screen, or nullptr
};
std::ostream& operator<<(std::ostream& out, const Fault& f) {
    return out << f.name;
}

std::string describe(int status) {
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status))
        return "exited with " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

// The browser on page 1 of three maps, the game's file (in a spelling of its own) moved aside,
// a DIRLIST.KVQ of the user's beside this run's dirlist.kvq; then the fault.
class FatalFault : public ::testing::TestWithParam<Fault> {
protected:
    void SetUp() override {
        writeMaps(dir, 3);
        dir.write("NewBoard.Map", board);
        dir.write("DIRLIST.KVQ", usersList);
        found = entriesOf(dir);
        BrowserLaunch launch;
        if (!GetParam().sent) {
#ifdef MAPBROWSER_SANITIZED
            if (std::string(GetParam().trigger) == "fail-allocation")
                GTEST_SKIP() << "the sanitizer's allocator cannot be made to fail once";
            launch.options.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
#endif
            launch.preload = MAPBROWSER_FAULT_SHIM;
            launch.options.env["MAPBROWSER_TEST_FAULTS"] = triggers.path().string();
        }
        browser.emplace(dir, launch);
        ASSERT_TRUE(t().waitFor([&] { return showsPage(t(), 1, 1); })) << t().dump();
        ASSERT_TRUE(dir.exists("dirlist.kvq"));
        ASSERT_TRUE(dir.exists("newboard.kvq"));
        const auto running = browser->settingsNow();
        ASSERT_TRUE(running && isRaw(*running));
        ASSERT_FALSE(t().cursorVisible());
    }
    Terminal& t() {
        return browser->terminal();
    }

    TestDir dir;
    TestDir triggers;
    std::map<std::string, std::string> found;
    std::optional<LaunchedBrowser> browser;
};

TEST_P(FatalFault, RestoresTheTerminalAndTheDirectoryAndDiesByTheSignal) {
    const Fault& fault = GetParam();
    if (fault.sent) {
        browser->signal(fault.signal);
    } else {
        triggers.write(fault.trigger, "");
        // Keys: the browser works, and meets the fault. A move allocates nothing; the help
        // screen's update needs more room than a move's.
        t().typeKey("Right");
        t().typeKey("F1");
    }
    const std::optional<int> status = browser->waitStatus(4s);
    ASSERT_TRUE(status) << "the browser did not end\n" << t().dump();
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == fault.signal)
        << describe(*status) << "\n"
        << t().dump();
    if (fault.trigger) {
        EXPECT_FALSE(triggers.exists(fault.trigger)) << "the fault never came";
    }

    // The directory as found: NewBoard.Map under its spelling, no newboard.kvq, no dirlist.kvq,
    // the user's DIRLIST.KVQ as it was.
    EXPECT_EQ(entriesOf(dir), found);
    EXPECT_TRUE(sameSettings(browser->settingsBefore(), browser->settingsNow()));
    EXPECT_TRUE(t().waitFor([&] { return t().cursorVisible(); }, 1s)) << t().dump();
    if (fault.message) {
        EXPECT_TRUE(t().waitForText(fault.message, 1s)) << t().dump();
    }
}

const Fault faults[] = {
    {"SIGSEGV", SIGSEGV, true, nullptr, nullptr},
    {"SIGABRT", SIGABRT, true, nullptr, nullptr},
    {"SIGBUS", SIGBUS, true, nullptr, nullptr},
    {"SIGILL", SIGILL, true, nullptr, nullptr},
    {"SIGFPE", SIGFPE, true, nullptr, nullptr},
    // A real fault on the stack's guard page: the handler needs a stack of its own.
    {"StackOverflow", SIGSEGV, false, "overflow-stack", nullptr},
    // An exception that nothing below main catches: the run ends as after a signal, tells what
    // it was, and dies by SIGABRT as an uncaught exception does.
    {"OutOfMemory", SIGABRT, false, "fail-allocation", "internal error: std::bad_alloc"},
};

INSTANTIATE_TEST_SUITE_P(Faults, FatalFault, ::testing::ValuesIn(faults),
                         [](const auto& test) { return std::string(test.param.name); });

// A game's file that the player renamed to NEWBOARD.KVQ while the browser ran is the one file
// moved aside all the same: the crash puts it back from there.
TEST(FatalFaultAfterARename, PutsTheGamesFileBackFromTheNameInCapitals) {
    TestDir dir;
    writeMaps(dir, 3);
    dir.write("NewBoard.Map", board);
    const auto found = entriesOf(dir);
    LaunchedBrowser browser(dir);
    Terminal& t = browser.terminal();
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); })) << t.dump();
    std::filesystem::rename(dir.file("newboard.kvq"), dir.file("NEWBOARD.KVQ"));
    browser.signal(SIGSEGV);
    const std::optional<int> status = browser.waitStatus(4s);
    ASSERT_TRUE(status) << "the browser did not end\n" << t.dump();
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV) << describe(*status);
    EXPECT_EQ(entriesOf(dir), found);
}

// A crash in the moment after a change of the start-up (the game's file moved aside, the list
// file made) and before anything else: the change is in the record already, and put back. Also
// on FAT through FUSE, where the list file is made under its name at once (no O_TMPFILE) and the
// game's file is moved onto a placeholder.
struct ChangeCase {
    const char* name;
    const char* trigger;
    bool onFat;
};
std::ostream& operator<<(std::ostream& out, const ChangeCase& c) {
    return out << c.name;
}

class FatalFaultRightAfterAChange : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(FatalFaultRightAfterAChange, PutsItBack) {
    const ChangeCase& change = GetParam();
    if (change.onFat) {
        if (auto missing = missingForFat())
            FAIL_IN_CI_ELSE_SKIP(*missing);
    }
    TestDir dir;
    std::optional<FatFileSystem> fat;
    if (change.onFat) {
        fat.emplace(dir);
        ASSERT_TRUE(fat->made()) << "mkfs.fat and the fusefat mount failed";
    }
    TestDir triggers;
    writeMaps(dir, 3);
    dir.write("NewBoard.Map", board);
    if (!change.onFat) // there the list file's own name (kept, and the run would end first)
        dir.write("DIRLIST.KVQ", usersList);
    const auto found = entriesOf(dir);
    triggers.write(change.trigger, "");
    BrowserLaunch launch;
#ifdef MAPBROWSER_SANITIZED
    launch.options.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
#endif
    launch.preload = MAPBROWSER_FAULT_SHIM;
    launch.options.env["MAPBROWSER_TEST_FAULTS"] = triggers.path().string();
    LaunchedBrowser browser(dir, launch);
    const std::optional<int> status = browser.waitStatus(4s);
    ASSERT_TRUE(status) << "the browser did not end\n" << browser.terminal().dump();
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV) << describe(*status);
    EXPECT_EQ(entriesOf(dir), found);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FatalFaultRightAfterAChange,
    ::testing::Values(ChangeCase{"TheGamesFileMovedAside", "crash-after-moving-aside", false},
                      ChangeCase{"TheListFileMade", "crash-after-making-the-list", false},
                      ChangeCase{"TheGamesFileMovedAsideOnFat", "crash-after-moving-aside", true},
                      ChangeCase{"TheListFileMadeOnFat", "crash-after-making-the-list", true}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace e2e
