/*
 * Runs a table of command lines through parseCommandLine and compares the three parts of each
 * result: the words, the redirection's file name and the tail. Spaces and tabs separate words, and
 * a redirection is taken out of both the words and the tail. Shell characters such as "$(" and ";"
 * stay plain text.
 */
#include "interpreter/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace mb {
namespace {

TEST(CommandLine, WordsRedirectionAndTail) {
    using Words = std::vector<std::string>;
    struct Case {
        const char* text;
        Words words;
        // Empty optional: no ">" at all. An empty string: a ">" with no name after it, as in "a>".
        std::optional<std::string> redirection;
        // What follows the first word, spacing kept. In "a >b c" the spaces before ">" and after
        // "b" both stay, giving two before "c"; a space between ">" and its name goes with the
        // redirection.
        std::string tail; // what a DOS program is handed
    } cases[] = {
        {"", {}, std::nullopt, ""},
        {"   ", {}, std::nullopt, ""},
        {"REN newboard.map newboard.kvq",
         {"REN", "newboard.map", "newboard.kvq"},
         std::nullopt,
         " newboard.map newboard.kvq"},
        {" ZORVEL A.MAP        noenemies",
         {"ZORVEL", "A.MAP", "noenemies"},
         std::nullopt,
         " A.MAP        noenemies"},
        {" ZORVEL ABCDEFGH.MAP ", {"ZORVEL", "ABCDEFGH.MAP"}, std::nullopt, " ABCDEFGH.MAP "},
        {" ZORVEL", {"ZORVEL"}, std::nullopt, ""},
        {"del\tdirlist.kvq", {"del", "dirlist.kvq"}, std::nullopt, "\tdirlist.kvq"},
        {"dir /b *.map>dirlist.kvq", {"dir", "/b", "*.map"}, "dirlist.kvq", " /b *.map"},
        {"a>b", {"a"}, "b", ""},
        {"a > b", {"a"}, "b", " "},
        {"a >b", {"a"}, "b", " "},
        {"a> b", {"a"}, "b", ""},
        {">b a", {"a"}, "b", ""},
        {"a >b c", {"a", "c"}, "b", "  c"}, // the redirection may stand anywhere
        {"a >b >c", {"a"}, "c", "  "},      // the last one counts
        {"a>", {"a"}, "", ""},              // a ">" without a name
        {"a >  ", {"a"}, "", " "},
        {"$(touch pwned) `x`;&'", {"$(touch", "pwned)", "`x`;&'"}, std::nullopt, " pwned) `x`;&'"},
    };
    for (const auto& c : cases) {
        auto parsed = parseCommandLine(c.text);
        EXPECT_EQ(parsed.words, c.words) << '"' << c.text << '"';
        EXPECT_EQ(parsed.redirection, c.redirection) << '"' << c.text << '"';
        EXPECT_EQ(parsed.tail, c.tail) << '"' << c.text << '"';
    }
}

} // namespace
} // namespace mb
