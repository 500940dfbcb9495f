// The DOS game in the terminal through the DOS view, as a player over ssh plays it: the browser
// in a real terminal (tmux) with DISPLAY unset, the viewer (mapbrowser-dosview) running the real
// DOSBox in the real Xvfb. The games are DOS programs of our own: tests/dos/key_probe.asm records
// each key it gets, tests/dos/view_probe.asm shows a known text screen, a picture, or hangs.
#include "dosbox_helpers.h"
#include "harness.h"
#include "missing_tool.h"
#include "poll_until.h"
#include "tmux_browser.h"

#include "base/posix_io.h"
#include "console/cp437.h"
#include "interpreter/dos_view.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// A start of Xvfb and DOSBox takes about a second here, and may take many on a busy machine.
constexpr auto gameDeadline = 60s;
constexpr auto keyDeadline = 5s;
// The viewer's key chord that ends a game: Ctrl+] twice within a second.
const std::vector<std::string> chordKeys = {"C-]", "C-]"};

std::optional<std::string> missingCommonTool() {
    if (programOnPath("tmux").empty())
        return "tmux is not on PATH (Debian: apt-get install tmux)";
    if (programOnPath("dosbox").empty())
        return "DOSBox is not on PATH (Debian: apt-get install dosbox)";
    for (const std::string probe : {MAPBROWSER_DOS_KEY_PROBE, MAPBROWSER_DOS_VIEW_PROBE})
        if (probe.empty() || !fs::exists(probe))
            return "the DOS probes were not built (nasm missing? Debian: apt-get install nasm)";
    return std::nullopt;
}

#define REQUIRE(missing)                                                                           \
    do {                                                                                           \
        if (auto why = (missing))                                                                  \
            FAIL_IN_CI_ELSE_SKIP(*why);                                                            \
    } while (0)

// The browser on one map, the game being the probe given, with the viewer named.
struct Played {
    TestDir dir, home;
    std::unique_ptr<TmuxBrowser> tmux;
    std::string page, title;

    Played(const std::string& probe, const std::string& map, const std::string& viewer,
           int columns = 80, int rows = 25) {
        dir.write(map, "map");
        fs::copy_file(probe, dir.file("ZORVEL.COM"));
        tmux = std::make_unique<TmuxBrowser>(
            dir, home, std::vector<std::string>{"MAPBROWSER_DOSVIEW=" + viewer}, columns, rows);
    }
    const TmuxBrowser& t() const { return *tmux; }
    // The page as it is before the game; the game's bytes kept in output.bin from then on.
    ::testing::AssertionResult showsPage() {
        if (!tmux->started())
            return ::testing::AssertionFailure() << "tmux did not start";
        if (!tmux->shows("Page: 1 / 1"))
            return ::testing::AssertionFailure() << "no page";
        page = tmux->screen();
        title = tmux->title();
        if (!tmux->recordOutput(output()))
            return ::testing::AssertionFailure() << "tmux does not keep the pane's output";
        return ::testing::AssertionSuccess();
    }
    fs::path output() const { return home.file("output.bin"); }
    std::string outputBytes() const { return mb::readWholeFile(output(), SIZE_MAX).value_or(""); }
    // The page shown, then the game played from it with key: it has started once sign exists.
    ::testing::AssertionResult play(const char* key, const fs::path& sign) {
        if (auto shown = showsPage(); !shown)
            return shown;
        tmux->key(key);
        if (!pollUntil([&] { return fs::exists(sign); }, gameDeadline))
            return ::testing::AssertionFailure() << "the game did not start";
        return ::testing::AssertionSuccess();
    }
    // The page exactly as it was, and the terminal's title.
    ::testing::AssertionResult pageIsBack() const {
        if (!pollUntil([&] { return tmux->screen() == page; }, gameDeadline))
            return ::testing::AssertionFailure() << "the page did not come back whole";
        if (tmux->title() != title)
            return ::testing::AssertionFailure() << "the title is " << tmux->title();
        return ::testing::AssertionSuccess();
    }
};

// Without the viewer, one line says what to install, and DOSBox draws the game the old way.
TEST(DosView, WithoutTheViewerOneLineSaysWhatToInstallAndTheGamePlays) {
    REQUIRE(missingCommonTool());
    TestDir elsewhere;
    Played game(MAPBROWSER_DOS_KEY_PROBE, "A.MAP", elsewhere.file("mapbrowser-dosview"));
    ASSERT_TRUE(game.play("p", game.dir.file("KEYS.TXT")));
    EXPECT_NE(game.outputBytes().find(mb::dosViewerMissingLine), std::string::npos)
        << "the terminal was not sent: " << mb::dosViewerMissingLine;
    EXPECT_EQ(typeKeys(game.t(), game.dir.file("KEYS.TXT"), {{"k", "25 6B"}, {".", "34 2E"}},
                       keyDeadline),
              (std::vector<std::string>{"25 6B", "34 2E"}));
    EXPECT_TRUE(game.pageIsBack());
}

} // namespace
} // namespace e2e
