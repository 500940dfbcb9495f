// The command line: the usage text, the version, and the directory to browse.
#include "app/command_arguments.h"
#include "scratch_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <vector>

namespace mb {
namespace {

// One command line and the answer expected of it. The problem is compared in part for Bad only;
// for the other requests the parsed problem must be empty, whatever stands here.
struct ArgumentCase {
    std::vector<const char*> arguments; // after the program's name
    CommandRequest request;
    std::string directory;
    std::string problem; // a part of the line for standard error, with Bad
};
// GoogleTest finds this function by its name and argument type and uses it to show a case. Control
// bytes become "?", so the case holding an escape prints as '-?[2J' and cannot act on the
// terminal.
void PrintTo(const ArgumentCase& c, std::ostream* out) {
    *out << "mapbrowser";
    for (const char* a : c.arguments) {
        *out << " '";
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and would
        // print as "?" too.
        for (const char* p = a; *p; ++p)
            *out << (static_cast<unsigned char>(*p) < 0x20 ? '?' : *p);
        *out << "'";
    }
}

class Arguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(Arguments, AskForWhatTheUserMeant) {
    const ArgumentCase& c = GetParam();
    std::vector<const char*> argv = {"mapbrowser"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    // As main gets it, argv ends in a null pointer that argc leaves out: {"--", "-maps"} makes
    // four elements and an argc of 3.
    argv.push_back(nullptr);
    const CommandArguments parsed = parseCommandArguments(int(argv.size()) - 1, argv.data());
    EXPECT_EQ(parsed.request, c.request);
    // Checked for Bad as well: {"maps", "-x"} must leave the directory empty although "maps" came
    // first.
    EXPECT_EQ(parsed.directory, c.directory);
    if (c.request == CommandRequest::Bad) {
        EXPECT_TRUE(parsed.problem.starts_with("mapbrowser: ")) << parsed.problem;
        // An empty part would be found in any text, so a Bad case has to give one to test
        // anything.
        EXPECT_NE(parsed.problem.find(c.problem), std::string::npos) << parsed.problem;
        EXPECT_TRUE(parsed.problem.ends_with("\n"));
    } else {
        EXPECT_EQ(parsed.problem, "");
    }
}

using R = CommandRequest;
// Each row becomes a test of its own. When two faults could be named, the row fixes which one is:
// "--help" with "--version" is reported as "--help".
INSTANTIATE_TEST_SUITE_P(
    CommandLines, Arguments,
    ::testing::Values(
        ArgumentCase{{}, R::Browse, "", ""}, ArgumentCase{{"--help"}, R::Help, "", ""},
        ArgumentCase{{"--version"}, R::Version, "", ""},
        ArgumentCase{{"games/zorvel"}, R::Browse, "games/zorvel", ""},
        ArgumentCase{{"/"}, R::Browse, "/", ""},
        ArgumentCase{{"my maps"}, R::Browse, "my maps", ""},
        // "--" ends the options, once; an option-like name after it is a directory's.
        ArgumentCase{{"--"}, R::Browse, "", ""},
        ArgumentCase{{"--", "-maps"}, R::Browse, "-maps", ""},
        ArgumentCase{{"--", "--help"}, R::Browse, "--help", ""},
        ArgumentCase{{"--", "--"}, R::Browse, "--", ""},
        ArgumentCase{{"--", "-"}, R::Browse, "-", ""},
        ArgumentCase{{"maps", "--"}, R::Browse, "maps", ""},
        // Options it does not know, and option-like names before "--".
        ArgumentCase{{"-h"}, R::Bad, "", "unknown option -h"},
        ArgumentCase{{"-"}, R::Bad, "", "unknown option -"},
        ArgumentCase{{"--versio"}, R::Bad, "", "unknown option --versio"},
        ArgumentCase{{"-maps"}, R::Bad, "", "unknown option -maps"},
        ArgumentCase{{"maps", "-x"}, R::Bad, "", "unknown option -x"},
        ArgumentCase{{"-\x1b[2J"}, R::Bad, "", "unknown option -?[2J"},
        // --help and --version stand alone.
        ArgumentCase{{"--help", "maps"}, R::Bad, "", "--help is given with other arguments"},
        ArgumentCase{{"maps", "--version"}, R::Bad, "", "--version is given with other"},
        ArgumentCase{{"--help", "--version"}, R::Bad, "", "--help is given with other"},
        // One directory at most, and a name that is not empty.
        ArgumentCase{{"a", "b"}, R::Bad, "", "more than one directory"},
        ArgumentCase{{"--", "a", "b"}, R::Bad, "", "more than one directory"},
        ArgumentCase{{"a", "--", "-b"}, R::Bad, "", "more than one directory"},
        ArgumentCase{{""}, R::Bad, "", "the directory's name is empty"}));

TEST(EnterDirectory, MakesTheDirectoryTheCurrentOne) {
    // The relative names below work because the scratch directory is the current one while this
    // object lives.
    ScratchDirectory scratch;
    std::filesystem::create_directory("maps");
    // An empty answer means success; a failure gives the whole line for standard error.
    EXPECT_EQ(enterDirectory("maps"), "");
    EXPECT_EQ(std::filesystem::current_path(), scratch.path() / "maps");
}

TEST(EnterDirectory, NamesTheDirectoryAndTheReasonWhenItCannot) {
    ScratchDirectory scratch;
    std::ofstream("a-file") << "not a directory\n";
    EXPECT_EQ(enterDirectory("missing"),
              "mapbrowser: cannot enter missing: No such file or directory\n");
    EXPECT_EQ(enterDirectory("a-file"), "mapbrowser: cannot enter a-file: Not a directory\n");
    // The name holds an escape and a bell, which together would set a terminal's title. Each comes
    // out as "?", while the printable "]0;title" between them stays.
    EXPECT_EQ(enterDirectory("gone\x1b]0;title\a"),
              "mapbrowser: cannot enter gone?]0;title?: No such file or directory\n");
    // Three failed attempts must leave the current directory where it was.
    EXPECT_EQ(std::filesystem::current_path(), scratch.path());
}

} // namespace
} // namespace mb
