// Started with standard input, output or error closed: what is closed behaves as the null
// device, and nothing the browser opens takes its place. Started with few descriptors to open:
// the browser lists the maps whole, or ends at start-up with error 53 and everything put back.
#include "browser_screen.h"
#include "fault_helpers.h"

#include <gtest/gtest.h>

#include <iostream>
#include <ostream>
#include <sys/resource.h>
#include <vector>

namespace e2e {
namespace {

constexpr std::string_view board = "the game's own board\n";

struct Closed {
    const char* name;
    std::vector<int> descriptors;
};
std::ostream& operator<<(std::ostream& out, const Closed& c) {
    return out << c.name;
}
std::string nameOf(const ::testing::TestParamInfo<Closed>& info) {
    return info.param.name;
}

// A closed standard input is an empty one: the end of the input, at once, after start-up.
class ClosedInput : public ::testing::TestWithParam<Closed> {};

TEST_P(ClosedInput, EndsTheRunAsAnEmptyInputDoes) {
    TestDir dir;
    writeMaps(dir, 3);
    dir.write("newboard.map", board);
    BrowserLaunch launch;
    launch.closedDescriptors = GetParam().descriptors;
    LaunchedBrowser browser(dir, launch);
    EXPECT_EQ(browser.waitForExit(2s), 0) << browser.terminal().dump();
    EXPECT_TRUE(directoryIsBack(dir, board));
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedInput,
                         ::testing::Values(Closed{"Input", {0}}, Closed{"All", {0, 1, 2}}), nameOf);

// With standard output or error closed the browser draws on nothing, takes its keys from the
// terminal, and the game it starts finds descriptors 0, 1 and 2 open.
class ClosedOutput : public ::testing::TestWithParam<Closed> {};

TEST_P(ClosedOutput, TheBrowserRunsAndTheGameHasItsThreeDescriptors) {
    TestDir dir;
    writeMaps(dir, 3);
    dir.write("newboard.map", board);
    const std::string log = dir.file("fds.log").string();
    dir.write("ZORVEL",
              "#!/bin/sh\n"
              "for fd in 0 1 2; do [ -e /proc/$$/fd/$fd ] && echo $fd >> '" +
                  log + "'; done\necho done >> '" + log + "'\nexit 0\n",
              true);
    BrowserLaunch launch;
    launch.closedDescriptors = GetParam().descriptors;
    LaunchedBrowser browser(dir, launch);
    ASSERT_TRUE(browser.terminal().waitFor([&] {
        const auto settings = browser.settingsNow();
        return dir.exists("dirlist.kvq") && settings && isRaw(*settings);
    })) << "the browser did not start";

    browser.terminal().type("p");
    ASSERT_TRUE(browser.terminal().waitFor([&] {
        const auto lines = dir.lines("fds.log");
        return !lines.empty() && lines.back() == "done";
    })) << "the game did not run";
    EXPECT_EQ(dir.lines("fds.log"), (std::vector<std::string>{"0", "1", "2", "done"}));

    browser.terminal().typeKey("Esc");
    EXPECT_EQ(browser.waitForExit(2s), 0);
    EXPECT_TRUE(directoryIsBack(dir, board));
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedOutput,
                         ::testing::Values(Closed{"Output", {1}}, Closed{"Error", {2}},
                                           Closed{"OutputAndError", {1, 2}}),
                         nameOf);

// The lowest limit of descriptors (RLIMIT_NOFILE) at which the program starts at all: below it
// the dynamic loader cannot open the C library. From it up to one that is plenty, every limit.
constexpr rlim_t lowestStartingLimit = 4;
constexpr rlim_t plentyOfDescriptors = 16;

enum class Outcome { listed, error53 };

std::string outcomeName(Outcome o) {
    return o == Outcome::listed ? "listed" : "error 53";
}

// The browser with `limit` descriptors in a directory of three maps and the game's file spelt
// `gameFile`: either it lists the three maps and quits, or it ends at start-up
// with the report of error 53, as when DOS has no free file handle. Either way the directory is
// left exactly as it was (no list file, the game's file back under its spelling) and the
// terminal's settings as they were.
std::optional<Outcome> runWithDescriptors(rlim_t limit, const std::string& gameFile) {
    TestDir dir;
    const auto names = writeMaps(dir, 3);
    dir.write(gameFile, board);
    const auto before = entriesOf(dir);
    BrowserLaunch launch;
    launch.descriptorLimit = limit;
    LaunchedBrowser browser(dir, launch);
    Terminal& t = browser.terminal();
    constexpr std::string_view keyPrompt = "Hit any key to return to system";
    if (!t.waitFor([&] { return showsPage(t, 1, 1) || t.screenContains(keyPrompt); })) {
        ADD_FAILURE() << "neither the page nor the report of an error: " << t.dump();
        return std::nullopt;
    }
    std::optional<Outcome> outcome;
    if (!t.screenContains(keyPrompt)) {
        outcome = Outcome::listed;
        EXPECT_TRUE(t.screenContains("Maps found: 3 ")) << t.dump();
        for (const auto& name : names)
            EXPECT_TRUE(t.screenContains(name)) << name << "\n" << t.dump();
        t.typeKey("Esc");
        EXPECT_EQ(browser.waitForExit(2s), 0) << t.dump();
    } else {
        outcome = Outcome::error53;
        EXPECT_EQ(answerErrorPrompt(browser), 53) << t.dump();
        EXPECT_TRUE(t.screenContains("File not found in module")) << t.dump();
        EXPECT_FALSE(t.screenContains(titleStart)) << t.dump();
    }
    EXPECT_EQ(entriesOf(dir), before);
    EXPECT_TRUE(sameSettings(browser.settingsBefore(), browser.settingsNow()));
    return outcome;
}

class FewDescriptors : public ::testing::TestWithParam<const char*> {};

TEST_P(FewDescriptors, EveryLimitListsTheMapsOrEndsWithError53AndPutsAllBack) {
#ifdef MAPBROWSER_SANITIZED
    GTEST_SKIP() << "the sanitizers' own checks take descriptors (UBSan's check of a vptr opens a "
                    "pipe), which the limit leaves them none of: they report faults that are not";
#endif
    std::optional<rlim_t> firstListed;
    for (rlim_t limit = lowestStartingLimit; limit <= plentyOfDescriptors; ++limit) {
        SCOPED_TRACE("ulimit -n " + std::to_string(limit));
        const auto outcome = runWithDescriptors(limit, GetParam());
        if (!outcome)
            continue;
        std::cout << "ulimit -n " << limit << ": " << outcomeName(*outcome) << "\n";
        if (*outcome == Outcome::listed && !firstListed)
            firstListed = limit;
        // More descriptors never make it worse.
        EXPECT_TRUE(!firstListed || *outcome == Outcome::listed);
    }
    EXPECT_TRUE(firstListed) << "the maps were never listed";
}

INSTANTIATE_TEST_SUITE_P(Descriptors, FewDescriptors,
                         ::testing::Values("newboard.map", "NewBoard.Map"), [](const auto& test) {
                             return std::string(test.param[0] == 'n' ? "GameFileInSmallLetters"
                                                                     : "GameFileInMixedCase");
                         });

} // namespace
} // namespace e2e
