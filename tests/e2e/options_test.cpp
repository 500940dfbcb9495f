// The options that print and end: --help and its short form, --version.
#include "browser_screen.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace e2e {
namespace {

// What the program printed, ending with status 0, before it touched the screen.
std::string printedBy(const std::string& option) {
    TestDir dir;
    LaunchOptions options;
    options.argv = {MAPBROWSER_BINARY, option};
    options.keepOutput = true;
    auto t = startBrowser(dir, options);
    EXPECT_EQ(t.waitForExit(), 0) << t.dump();
    EXPECT_EQ(t.output().find('\x1b'), std::string::npos) << "the terminal was sent commands";
    return t.output();
}

TEST(Options, HelpAndItsShortFormPrintTheUsage) {
    const std::string help = printedBy("--help");
    EXPECT_TRUE(help.starts_with("Usage: mapbrowser [--] [DIRECTORY]\r\n")) << help;
    EXPECT_NE(help.find("Keys:"), std::string::npos) << help;
    EXPECT_EQ(printedBy("-h"), help);
}

// The project's version, and from a git checkout what git describe says of it: never another
// version, nor anything after the line.
TEST(Options, VersionIsTheProjectsWithTheCheckoutsCommit) {
    const std::string shown = printedBy("--version");
    const std::regex form(std::string("mapbrowser ") +
                          std::regex_replace(MAPBROWSER_PROJECT_VERSION, std::regex("\\."), "\\.") +
                          "( \\(git [0-9A-Za-z._+/-]+\\))?\r\n");
    EXPECT_TRUE(std::regex_match(shown, form)) << shown;
}

} // namespace
} // namespace e2e
