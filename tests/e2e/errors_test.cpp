// Run-time error reports as the user sees them: the message with its location, the key prompt
// on a terminal, the exit status, and the directory put back.
#include "browser_screen.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <ostream>

namespace e2e {
namespace {

struct Failure {
    std::string_view name;
    bool missingInterpreter;                 // COMSPEC names no program
    std::optional<std::string_view> listing; // what the interpreter lists, when there is one
    bool terminalInput;                      // standard input is the terminal
    std::string_view message;
    int status;
};
void PrintTo(const Failure& f, std::ostream* out) {
    *out << f.message << ", status " << f.status;
}

class ErrorReport : public ::testing::TestWithParam<Failure> {};

// The address of the report on the screen ("SSSS:OOOO", upper-case hexadecimal), or empty.
std::string reportAddress(const Terminal& t, std::string_view message) {
    const std::string lead = std::string(message) + " in module MAPBROWS at address ";
    for (int row = 1; row <= t.rows(); ++row) {
        const std::string text = t.rowText(row);
        const auto at = text.find(lead);
        if (at == std::string::npos || text.size() < at + lead.size() + 9)
            continue;
        const std::string address = text.substr(at + lead.size(), 9);
        bool wellFormed = address[4] == ':';
        for (int i : {0, 1, 2, 3, 5, 6, 7, 8})
            wellFormed = wellFormed &&
                         std::isxdigit(static_cast<unsigned char>(address[std::size_t(i)])) &&
                         !std::islower(static_cast<unsigned char>(address[std::size_t(i)]));
        if (wellFormed)
            return address;
    }
    return "";
}

TEST_P(ErrorReport, EndsTheRunWithTheErrorsNumber) {
    const Failure f = GetParam();
    TestDir dir;
    dir.write("newboard.map", "board\n");
    dir.write("A.MAP", "map\n");
    dir.write("empty", "");
    LaunchOptions options;
    options.env["COMSPEC"] = f.missingInterpreter ? dir.file("no-such-shell").string()
                                                  : writeInterpreter(dir, f.listing);
    if (!f.terminalInput)
        options.stdinFile = dir.file("empty");
    auto t = startBrowser(dir, options);
    ASSERT_TRUE(t.waitFor([&] { return !reportAddress(t, f.message).empty(); }));
    if (f.terminalInput) {
        ASSERT_TRUE(t.waitForText("Hit any key to return to system"));
        EXPECT_TRUE(t.running()) << "ended before a key was typed";
        // Keys typed before the prompt is ready are thrown away: type until one is taken.
        for (int tries = 0; tries < 20 && t.running(); ++tries) {
            t.type("x");
            t.waitForExit(250ms);
        }
    }
    EXPECT_EQ(t.waitForExit(), f.status);
    if (!f.terminalInput) {
        EXPECT_FALSE(t.screenContains("Hit any key"));
    }
    EXPECT_FALSE(dir.exists("dirlist.kvq"));
    EXPECT_FALSE(dir.exists("newboard.kvq"));
    EXPECT_EQ(dir.read("newboard.map"), "board\n");
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ErrorReport,
    ::testing::Values(Failure{"missing_interpreter", true, std::nullopt, true,
                              "Illegal function call", 5},
                      Failure{"missing_interpreter_no_terminal", true, std::nullopt, false,
                              "Illegal function call", 5},
                      Failure{"no_list_file", false, std::nullopt, true, "File not found", 53},
                      Failure{"name_too_long", false, "A.MAP\r\nABCDEFGHIJKLMNOPQ\r\n", true,
                              "Illegal function call", 5},
                      Failure{"blanks_after_the_last_line", false, "A.MAP\r\n   ", false,
                              "Input past end of file", 62}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ErrorReport, DifferentFailingCallsReportDifferentAddresses) {
    std::string addresses[2];
    for (int i = 0; i < 2; ++i) {
        TestDir dir;
        dir.write("empty", "");
        LaunchOptions options;
        options.stdinFile = dir.file("empty");
        options.env["COMSPEC"] = i == 0 ? dir.file("no-such-shell").string()
                                        : writeInterpreter(dir, "ABCDEFGHIJKLMNOPQ\r\n");
        auto t = startBrowser(dir, options);
        ASSERT_EQ(t.waitForExit(), 5);
        addresses[i] = reportAddress(t, "Illegal function call");
        ASSERT_FALSE(addresses[i].empty());
    }
    EXPECT_NE(addresses[0], addresses[1]);
}

// The report and the interpreter's messages are written as DOS writes them: in the colours of
// the cells they land in, here the searching screen's yellow on red. The display's cursor stays
// hidden while the key prompt waits, and is shown once the program has ended.
TEST(ErrorReport, KeepsTheColoursOfTheCellsAndTheCursorHiddenWhileItWaits) {
    TestDir dir;
    dir.write("A.MAP", "map\n");
    std::filesystem::create_directory(dir.file("dirlist.kvq")); // the listing cannot be written
    auto t = startBrowser(dir);
    ASSERT_TRUE(t.waitForText("Hit any key to return to system")) << t.dump();
    auto inSearchColours = [&](std::string_view text) {
        for (int row = 1; row <= t.rows(); ++row) {
            const auto at = t.rowText(row).find(text);
            if (at == std::string::npos)
                continue;
            for (int column = int(at) + 1; column <= int(at + text.size()); ++column) {
                const Cell c = t.cellAt(row, column);
                if (c.fg != 14 || c.bg != 4)
                    return ::testing::AssertionFailure()
                           << "\"" << text << "\" at " << row << "," << column << " in " << c.fg
                           << " on " << c.bg << "\n"
                           << t.dump();
            }
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "no \"" << text << "\"\n" << t.dump();
    };
    EXPECT_TRUE(inSearchColours("File creation error"));
    EXPECT_TRUE(inSearchColours("Path/File access error in module MAPBROWS at address "));
    EXPECT_TRUE(inSearchColours("Hit any key to return to system"));
    EXPECT_FALSE(t.cursorVisible()) << "the cursor shows while the prompt waits";
    for (int tries = 0; tries < 20 && t.running(); ++tries) {
        t.type("x");
        t.waitForExit(250ms);
    }
    EXPECT_EQ(t.waitForExit(), 75);
    EXPECT_TRUE(t.cursorVisible()) << "the cursor is shown again at the end";
}

} // namespace
} // namespace e2e
