// The directory named on the command line: the browser works there as if started in it, and
// the caller's directory is left as it was.
#include "browser_screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Every file of a directory with its content, to see that nothing in it changed.
std::map<std::string, std::string> contentsOf(const TestDir& dir) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        contents[name] = entry.is_regular_file() ? dir.read(name) : "(not a file)";
    }
    return contents;
}

// The caller's own directory: a map and a game's file of its own, which the browser must
// neither list nor move.
void writeCallersFiles(const TestDir& caller) {
    caller.write("CALLER.MAP", "the caller's own map\n");
    caller.write("newboard.map", "the caller's own board\n");
}

TEST(DirectoryArgument, BrowsesThatDirectoryAndLeavesTheCallersAlone) {
    TestDir caller;
    writeCallersFiles(caller);
    const std::string sub = "my maps";
    fs::create_directory(caller.file(sub));
    caller.writeSized(sub + "/A.MAP", 3000); // 2.9 KB: shown as 3
    caller.writeSized(sub + "/B.MAP", 100);
    caller.write(sub + "/newboard.map", "the game's board\n");
    // The game, found in the browsed directory only, notes where it runs and what it sees there.
    const std::string log = caller.file(sub + "/game.log").string();
    caller.write(sub + "/ZORVEL",
                 "#!/bin/sh\n"
                 "{ printf 'cwd %s\\n' \"$(pwd -P)\"; printf 'arg %s\\n' \"$@\";\n"
                 "  ls newboard.map newboard.kvq 2>/dev/null | sed 's/^/has /'; } >> '" +
                     log +
                     "'\n"
                     "printf 'game running\\n'\n"
                     "read -r line\n"
                     "exit 0\n",
                 true);
    const auto before = contentsOf(caller);

    LaunchOptions options;
    options.argv = {MAPBROWSER_BINARY, sub};
    auto t = startBrowser(caller, options);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); })) << t.dump();
    EXPECT_TRUE(pageIsDrawn(t, 1, 1, 2, {"A.MAP", "B.MAP"}, {0, 0, true}, 3));
    // The list and the game's file moved aside are in the browsed directory.
    EXPECT_EQ(caller.lines(sub + "/dirlist.kvq"), (std::vector<std::string>{"A.MAP", "B.MAP"}));
    EXPECT_FALSE(caller.exists(sub + "/newboard.map"));
    EXPECT_EQ(caller.read(sub + "/newboard.kvq"), "the game's board\n");

    t.type("p");
    ASSERT_TRUE(t.waitForText("game running")) << t.dump();
    const std::string where = fs::canonical(caller.file(sub)).string();
    EXPECT_EQ(caller.lines(sub + "/game.log"),
              (std::vector<std::string>{"cwd " + where, "arg A.MAP", "has newboard.kvq"}));
    t.type("\n");
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {0, 0, true}); })) << t.dump();

    t.typeKey("Esc");
    EXPECT_EQ(t.waitForExit(), 0) << t.dump();
    EXPECT_TRUE(creditsAreShown(t));
    EXPECT_EQ(caller.read(sub + "/newboard.map"), "the game's board\n");
    EXPECT_FALSE(caller.exists(sub + "/newboard.kvq"));
    EXPECT_FALSE(caller.exists(sub + "/dirlist.kvq"));
    EXPECT_EQ(contentsOf(caller), before);
}

struct RefusedCase {
    std::string name;
    std::vector<std::string> arguments;
    std::string message; // the first line on standard error
    bool usage;          // the usage text follows it
};
void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedArguments : public ::testing::TestWithParam<RefusedCase> {};

// Status 2 and a message before the screen is touched: the terminal gets the message and nothing
// else, and no file is written anywhere.
TEST_P(RefusedArguments, EndWithAMessageAndStatusTwoBeforeTheScreen) {
    const RefusedCase& c = GetParam();
    TestDir caller;
    writeCallersFiles(caller);
    caller.write("a-file", "not a directory\n");
    const auto before = contentsOf(caller);

    LaunchOptions options;
    options.argv = {MAPBROWSER_BINARY};
    options.argv.insert(options.argv.end(), c.arguments.begin(), c.arguments.end());
    options.keepOutput = true;
    auto t = startBrowser(caller, options);
    EXPECT_EQ(t.waitForExit(), 2) << t.dump();
    const std::string& output = t.output();
    EXPECT_TRUE(output.starts_with(c.message + "\r\n")) << output;
    EXPECT_EQ(output.find('\x1b'), std::string::npos) << "the terminal was sent commands";
    if (c.usage) {
        EXPECT_NE(output.find("Usage: mapbrowser [--] [DIRECTORY]\r\n"), std::string::npos)
            << output;
    } else {
        EXPECT_EQ(output, c.message + "\r\n");
        EXPECT_EQ(t.rowText(1).substr(0, c.message.size()), c.message) << t.dump();
    }
    EXPECT_EQ(contentsOf(caller), before);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, RefusedArguments,
    ::testing::Values(
        RefusedCase{"missing",
                    {"no such dir"},
                    "mapbrowser: cannot enter no such dir: No such file or directory",
                    false},
        RefusedCase{"file", {"a-file"}, "mapbrowser: cannot enter a-file: Not a directory", false},
        RefusedCase{"option", {"-x"}, "mapbrowser: unknown option -x", true},
        RefusedCase{"two", {".", "a-file"}, "mapbrowser: more than one directory given", true}),
    [](const auto& test) { return test.param.name; });

} // namespace
} // namespace e2e
