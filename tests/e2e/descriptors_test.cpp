// Started with standard input, output or error closed: what is closed behaves as the null
// device, and nothing the browser opens takes its place.
#include "browser_screen.h"
#include "fault_helpers.h"

#include <gtest/gtest.h>

#include <ostream>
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

} // namespace
} // namespace e2e
