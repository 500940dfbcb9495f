// The terminal handed back as it was found: after a program, the modes it may have left are undone
// before the page is drawn; at every end the shell gets the terminal's default colours.
#include "browser_screen.h"
#include "missing_tool.h"
#include "tmux_session.h"

#include <gtest/gtest.h>

#include <ostream>

namespace e2e {
namespace {

// The parameters of the last SGR (ESC [ ... m) in bytes; nothing when there is none.
std::optional<std::string> lastSgr(std::string_view bytes) {
    std::optional<std::string> last;
    for (std::size_t at = bytes.find("\x1b["); at != std::string_view::npos;
         at = bytes.find("\x1b[", at + 1)) {
        const std::size_t end = bytes.find_first_not_of("0123456789;", at + 2);
        if (end != std::string_view::npos && bytes[end] == 'm')
            last = std::string(bytes.substr(at + 2, end - at - 2));
    }
    return last;
}

// Whether an SGR's parameters leave the default colours in force.
bool leavesDefaultColours(const std::string& parameters) {
    if (parameters.empty() || parameters == "0")
        return true;
    return parameters.find("39") != std::string::npos && parameters.find("49") != std::string::npos;
}

// The game: logs its start, leaves the modes below on and ends.
void writeModesGame(const TestDir& dir) {
    dir.write("ZORVEL",
              "#!/bin/sh\n"
              "printf 'start\\n' >> '" +
                  dir.file("game.log").string() +
                  "'\n"
                  "printf '\\033(0\\033[4h\\033[5;10r\\033[?6h\\033[?1004h\\033[?2004h"
                  "\\033=\\033[>1u\\033[3;1Hqqq'\n",
              true);
}

// A game that leaves what a full-screen program may set: the line-drawing character set, insert
// mode, origin mode with a scroll region, focus and paste reports, the application keypad and the
// kitty keyboard protocol pushed. The page comes back drawn as before, and keys act on it.
TEST(ProgramModes, AreUndoneBeforeThePageIsDrawnAgain) {
    TestDir dir;
    const auto names = writeMaps(dir, 3);
    writeModesGame(dir);
    auto t = startBrowser(dir);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); })) << t.dump();
    t.type("p");
    ASSERT_TRUE(t.waitFor([&] { return gamesStarted(dir) == 1 && showsPage(t, 1, 1); }))
        << t.dump();
    EXPECT_TRUE(pageIsDrawn(t, 1, 1, 3, names, {0, 0, true}, 0));
    t.typeKey("Right");
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {1, 0, true}); })) << t.dump();
    EXPECT_TRUE(pageIsDrawn(t, 1, 1, 3, names, {1, 0, true}, 0));
}

// The same in real tmux, whose soft reset leaves origin and insert mode as the game left them.
TEST(ProgramModes, AreUndoneInTmux) {
    if (!haveTmux())
        FAIL_IN_CI_ELSE_SKIP("tmux is missing (Debian: apt-get install tmux)");
    TestDir dir;
    writeMaps(dir, 3);
    writeModesGame(dir);
    Tmux tmux(dir);
    ASSERT_TRUE(tmux.start("env TERM=tmux-256color LANG=C.UTF-8 PATH=" + dir.path().string() +
                           ":/usr/bin:/bin " MAPBROWSER_BINARY));
    ASSERT_TRUE(tmux.waitForText("Page: 1 / 1")) << tmux.capture();
    tmux.sendKeys({"p"});
    ASSERT_TRUE(Tmux::poll([&] { return gamesStarted(dir) == 1; })) << tmux.capture();
    // Right moves the highlight and writes the size field: the page is drawn again by then.
    tmux.sendKeys({"Right"});
    ASSERT_TRUE(tmux.waitForText("M0002.MAP")) << tmux.capture();
    const auto rowsNow = [&] {
        std::vector<std::string> rows;
        const std::string text = tmux.capture();
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            rows.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return rows;
    };
    ASSERT_TRUE(Tmux::poll([&] {
        const auto rows = rowsNow();
        return rows.size() > 2 && rows[0].find("by the mapbrowser authors") != std::string::npos &&
               rows[1].starts_with("M0001.MAP       M0002.MAP       M0003.MAP");
    })) << tmux.capture();
}

struct End {
    std::string_view name;
    bool runError; // the listing cannot be written: a run-time error's report and its key
};
void PrintTo(const End& e, std::ostream* out) {
    *out << e.name;
}

class EndColours : public ::testing::TestWithParam<End> {};

TEST_P(EndColours, LeaveTheTerminalsDefaultColoursForTheShell) {
    const End e = GetParam();
    TestDir dir;
    writeMaps(dir, 3);
    if (e.runError)
        std::filesystem::create_directory(dir.file("dirlist.kvq"));
    LaunchOptions options;
    options.keepOutput = true;
    auto t = startBrowser(dir, options);
    if (e.runError) {
        ASSERT_TRUE(t.waitForText("Hit any key to return to system")) << t.dump();
        for (int tries = 0; tries < 20 && t.running(); ++tries) {
            t.type("x");
            t.waitForExit(250ms);
        }
    } else {
        ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); })) << t.dump();
        t.typeKey("Esc");
    }
    ASSERT_TRUE(t.waitForExit()) << t.dump();
    const auto sgr = lastSgr(t.output());
    ASSERT_TRUE(sgr);
    EXPECT_TRUE(leavesDefaultColours(*sgr)) << "the last SGR is ESC[" << *sgr << "m";
}

INSTANTIATE_TEST_SUITE_P(Ends, EndColours,
                         ::testing::Values(End{"quit", false}, End{"run_error", true}),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace e2e
