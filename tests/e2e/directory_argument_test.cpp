// The directory named on the command line: the browser works there as if started in it, and
// the caller's directory is left as it was.
#include "browser_screen.h"
#include "fault_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

namespace e2e {
namespace {

namespace fs = std::filesystem;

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
    const auto before = entriesOf(caller);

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
    EXPECT_EQ(entriesOf(caller), before);
}

struct RefusedCase {
    std::string name;
    std::vector<std::string> arguments;
    std::string message; // the first line on standard error
    bool usage;          // the usage's first line and where the help is follow it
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
    const auto before = entriesOf(caller);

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
        // As GNU programs answer a bad argument: three lines, not the whole help.
        EXPECT_EQ(output, c.message + "\r\nUsage: mapbrowser [--] [DIRECTORY]\r\n" +
                              "Try 'mapbrowser --help' for more information.\r\n");
    } else {
        EXPECT_EQ(output, c.message + "\r\n");
        EXPECT_EQ(t.rowText(1).substr(0, c.message.size()), c.message) << t.dump();
    }
    EXPECT_EQ(entriesOf(caller), before);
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
        RefusedCase{"two", {".", "a-file"}, "mapbrowser: more than one directory given", true},
        RefusedCase{"version_and_more",
                    {"--version", "."},
                    "mapbrowser: --version is given with other arguments",
                    true}),
    [](const auto& test) { return test.param.name; });

// A directory the user may enter but neither read nor write: the browser given it does what it
// does when started in it. Run as an ordinary user, since root may read and write anything.
TEST(DirectoryArgument, ADirectoryItCanOnlyEnterIsAsIfStartedInIt) {
    TestDir caller;
    writeCallersFiles(caller);
    fs::create_directory(caller.file("locked"));
    caller.write("locked/A.MAP", "a map\n");
    caller.write("locked/newboard.map", "the game's board\n");
    TestDir programDir;
    LaunchOptions options;
    runAsOrdinaryUser(options, programDir);
    options.env["ESCDELAY"] = "25";
    // Input at its end at once: a run-time error's report then waits for no key.
    programDir.write("empty", "");
    fs::permissions(programDir.file("empty"), fs::perms(0644));
    options.stdinFile = programDir.file("empty");
    fs::permissions(caller.path(), fs::perms(0755));
    fs::permissions(caller.file("locked"), fs::perms(0111));
    struct Writable {
        fs::path path;
        ~Writable() { fs::permissions(path, fs::perms::owner_all); }
    } writableAfterwards{caller.file("locked")};
    const auto before = entriesOf(caller);

    auto run = [&](const fs::path& workDir, std::vector<std::string> arguments) {
        LaunchOptions o = options;
        o.workDir = workDir;
        o.argv.insert(o.argv.end(), arguments.begin(), arguments.end());
        Terminal t(o);
        const auto status = t.waitForExit();
        return std::pair(status, t.screenText());
    };
    const auto startedThere = run(caller.file("locked"), {});
    const auto named = run(caller.path(), {"locked"});
    ASSERT_TRUE(startedThere.first.has_value()) << startedThere.second;
    EXPECT_EQ(named.first, startedThere.first) << named.second;
    EXPECT_EQ(named.second, startedThere.second);
    EXPECT_EQ(entriesOf(caller), before);
}

// A directory the user may not enter at all is refused before the screen is touched.
TEST(DirectoryArgument, ADirectoryItMayNotEnterIsRefused) {
    TestDir caller;
    writeCallersFiles(caller);
    fs::create_directory(caller.file("shut"));
    TestDir programDir;
    LaunchOptions options;
    runAsOrdinaryUser(options, programDir);
    options.argv.push_back("shut");
    options.keepOutput = true;
    fs::permissions(caller.path(), fs::perms(0755));
    fs::permissions(caller.file("shut"), fs::perms(0600));
    const auto before = entriesOf(caller);

    auto t = startBrowser(caller, options);
    EXPECT_EQ(t.waitForExit(), 2) << t.dump();
    EXPECT_EQ(t.output(), "mapbrowser: cannot enter shut: Permission denied\r\n");
    EXPECT_EQ(entriesOf(caller), before);
}

} // namespace
} // namespace e2e
