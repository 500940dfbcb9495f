#include "dos/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace mb {
namespace {

TEST(CommandLine, WordsAndRedirection) {
    using Words = std::vector<std::string>;
    struct Case {
        const char* text;
        Words words;
        std::optional<std::string> redirection;
    } cases[] = {
        {"", {}, std::nullopt},
        {"   ", {}, std::nullopt},
        {"REN newboard.map newboard.kvq", {"REN", "newboard.map", "newboard.kvq"}, std::nullopt},
        {" ZORVEL A.MAP        noenemies", {"ZORVEL", "A.MAP", "noenemies"}, std::nullopt},
        {" ZORVEL ABCDEFGH.MAP ", {"ZORVEL", "ABCDEFGH.MAP"}, std::nullopt},
        {"del\tdirlist.kvq", {"del", "dirlist.kvq"}, std::nullopt},
        {"dir /b *.map>dirlist.kvq", {"dir", "/b", "*.map"}, "dirlist.kvq"},
        {"a>b", {"a"}, "b"},
        {"a > b", {"a"}, "b"},
        {"a >b", {"a"}, "b"},
        {"a> b", {"a"}, "b"},
        {">b a", {"a"}, "b"},
        {"a >b c", {"a", "c"}, "b"}, // the redirection may stand anywhere
        {"a >b >c", {"a"}, "c"},     // the last one counts
        {"a>", {"a"}, ""},           // a ">" without a name
        {"a >  ", {"a"}, ""},
        {"$(touch pwned) `x`;&'", {"$(touch", "pwned)", "`x`;&'"}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = parseCommandLine(c.text);
        EXPECT_EQ(parsed.words, c.words) << '"' << c.text << '"';
        EXPECT_EQ(parsed.redirection, c.redirection) << '"' << c.text << '"';
    }
}

} // namespace
} // namespace mb
