// The command line: the usage text, the version, and the directory to browse.
#include "app/command_arguments.h"
#include "scratch_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
INSTANTIATE_TEST_SUITE_P(
    CommandLines, Arguments,
    ::testing::Values(
        ArgumentCase{{}, R::Browse, "", ""}, ArgumentCase{{"--help"}, R::Help, "", ""},
        ArgumentCase{{"--version"}, R::Version, "", ""}, ArgumentCase{{"-h"}, R::Help, "", ""},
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
        ArgumentCase{{"-H"}, R::Bad, "", "unknown option -H"},
        ArgumentCase{{"-help"}, R::Bad, "", "unknown option -help"},
        ArgumentCase{{"-"}, R::Bad, "", "unknown option -"},
        ArgumentCase{{"--versio"}, R::Bad, "", "unknown option --versio"},
        ArgumentCase{{"-maps"}, R::Bad, "", "unknown option -maps"},
        ArgumentCase{{"maps", "-x"}, R::Bad, "", "unknown option -x"},
        ArgumentCase{{"-\x1b[2J"}, R::Bad, "", "unknown option -?[2J"},
        // --help and --version stand alone.
        ArgumentCase{{"--help", "maps"}, R::Bad, "", "--help is given with other arguments"},
        ArgumentCase{{"maps", "--version"}, R::Bad, "", "--version is given with other"},
        ArgumentCase{{"--help", "--version"}, R::Bad, "", "--help is given with other"},
        ArgumentCase{{"maps", "-h"}, R::Bad, "", "-h is given with other arguments"},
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

// The C1 controls by the codeset: in UTF-8 the code points U+0080 to U+009F and every byte that
// begins no valid character; in a single-byte codeset the bytes 0x80 to 0x9F. Valid characters
// (Ř is C5 98, whose second byte alone would be a C1 control) stay as they are.
TEST(ShownName, EscapesTheControlsOfTheCodeset) {
    struct Case {
        std::string_view name;
        bool utf8;
        std::string_view shown;
    };
    for (const Case& c : {
             Case{"plain.map", true, "plain.map"},
             Case{"\xc5\x98"
                  "ep\xc3\xad"
                  "k",
                  true,
                  "\xc5\x98"
                  "ep\xc3\xad"
                  "k"},                                                                  // Řepík
             Case{"\xe2\x82\xac\xf0\x9f\x99\x82", true, "\xe2\x82\xac\xf0\x9f\x99\x82"}, // €🙂
             Case{"a\xc2\x9b"
                  "2Jb",
                  true, "a?2Jb"},                                    // U+009B, CSI
             Case{"a\xc2\x80\xc2\x9f\xc2\xa0", true, "a??\xc2\xa0"}, // U+0080, U+009F, U+00A0
             Case{"a\x9b"
                  "2J",
                  true, "a?2J"},                          // a lone continuation byte
             Case{"\xc0\x9b\xe0\x80\x9b", true, "?????"}, // overlong forms
             Case{"\xed\xa0\x80", true, "???"},           // a surrogate
             Case{"\xc5", true, "?"},                     // cut short
             Case{"\x1b]0;x\a\x7f", true, "?]0;x??"},
             Case{"a\x9b"
                  "2J\x80\x9f\xa0\xc5\x98",
                  false, "a?2J??\xa0\xc5?"},
             Case{"\x1b[2J", false, "?[2J"},
         }) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.name)));
        EXPECT_EQ(shownName(c.name, c.utf8), c.shown);
    }
}

// The message on standard error goes by the locale's codeset.
TEST(EnterDirectory, EscapesC1ControlsByTheLocalesCodeset) {
    ScratchDirectory scratch;
    const char* saved = std::getenv("LC_ALL");
    const std::string savedValue = saved != nullptr ? saved : "";
    const std::string name = "gone\xc2\x9b"
                             "2J\xc5\x98";
    ::setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(enterDirectory(name),
              "mapbrowser: cannot enter gone?2J\xc5\x98: No such file or directory\n");
    ::setenv("LC_ALL", "en_US.ISO-8859-1", 1);
    EXPECT_EQ(enterDirectory(name),
              "mapbrowser: cannot enter gone\xc2?2J\xc5?: No such file or directory\n");
    if (saved != nullptr)
        ::setenv("LC_ALL", savedValue.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
}

} // namespace
} // namespace mb
