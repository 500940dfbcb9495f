// The DOS game played in the terminal the old way, as a player without a display and without the
// DOS view plays it: the browser in a real terminal (tmux) with DISPLAY unset, so that DOSBox
// draws through its terminal driver (libcaca), and the keys typed into the terminal go to the
// game. The game is a DOS program of
// our own (tests/dos/key_probe.asm) that records each key the BIOS hands it in KEYS.TXT.
#include "base/posix_io.h"
#include "dosbox_helpers.h"
#include "harness.h"
#include "missing_tool.h"
#include "poll_until.h"
#include "tmux_browser.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A DOSBox start takes most of a second here, and may take many on a busy machine.
constexpr auto gameDeadline = 60s;
// The terminal driver gives no key releases: a key stays down until the next one comes, and
// DOSBox repeats a key held for half a second. Each key is typed once the one before it has
// reached the game.
constexpr auto keyDeadline = 5s;

std::optional<std::string> missingTool() {
    const std::string probe = MAPBROWSER_DOS_KEY_PROBE;
    if (probe.empty() || !fs::exists(probe))
        return "the DOS key probe was not built (nasm missing? Debian: apt-get install nasm)";
    if (programOnPath("tmux").empty())
        return "tmux is not on PATH (Debian: apt-get install tmux)";
    if (programOnPath("dosbox").empty())
        return "DOSBox is not on PATH (Debian: apt-get install dosbox)";
    return std::nullopt;
}

#define REQUIRE_TOOLS()                                                                            \
    do {                                                                                           \
        if (auto missing = missingTool())                                                          \
            FAIL_IN_CI_ELSE_SKIP(*missing);                                                        \
    } while (0)

// The game started from the page: the key probe waiting for keys.
::testing::AssertionResult startProbe(const TmuxBrowser& t, const fs::path& keys) {
    t.key("p");
    if (!pollUntil([&] { return fs::exists(keys); }, gameDeadline))
        return ::testing::AssertionFailure() << "the game did not start";
    return ::testing::AssertionSuccess();
}

// The configuration DOSBox writes into a home that has none, as a player who once ran DOSBox in
// a window has it: every setting at its default, usescancodes=true among them. Its path.
fs::path dosboxsDefaultConfiguration(const TestDir& home) {
    const char* path = std::getenv("PATH");
    // -printconf writes the default file when there is none, and names it.
    auto out =
        runTool({programOnPath("dosbox"), "-printconf"},
                {"PATH=" + std::string(path ? path : "/usr/bin:/bin"),
                 "HOME=" + home.path().string(), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
    std::string named = out.value_or("");
    while (!named.empty() && (named.back() == '\n' || named.back() == '\r'))
        named.pop_back();
    return named;
}

std::string contentOf(const fs::path& file) {
    return mb::readWholeFile(file, SIZE_MAX).value_or("");
}

// With no configuration of the player's, and with the one DOSBox wrote, which holds
// usescancodes=true as DOSBox's default: neither is a choice of the player's.
class DosboxTerminalKeys : public ::testing::TestWithParam<bool> {};

TEST_P(DosboxTerminalKeys, ReachTheGameAsTypedAndThePageComesBackWhole) {
    REQUIRE_TOOLS();
    TestDir dir, home;
    const bool withDefault = GetParam();
    fs::path configuration;
    std::string configurationText;
    if (withDefault) {
        configuration = dosboxsDefaultConfiguration(home);
        ASSERT_TRUE(fs::exists(configuration)) << "DOSBox wrote no default configuration";
        configurationText = contentOf(configuration);
        ASSERT_NE(configurationText.find("usescancodes=true"), std::string::npos);
    }
    dir.write("A.MAP", "map a");
    dir.write("B.MAP", "map b");
    fs::copy_file(MAPBROWSER_DOS_KEY_PROBE, dir.file("ZORVEL.COM"));
    TmuxBrowser t(dir, home, {"MAPBROWSER_DOS_VIEW=window"});
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.shows("Page: 1 / 1"));
    const std::string page = t.screen();
    const std::string title = t.title();

    ASSERT_TRUE(startProbe(t, dir.file("KEYS.TXT")));
    const std::vector<TypedKey> typed = {
        {"k", "25 6B"},      {"a", "1E 61"},   {"x", "2D 78"},      {"z", "2C 7A"},
        {"7", "08 37"},      {"0", "0B 30"},   {"Space", "39 20"},  {"Enter", "1C 0D"},
        {"Escape", "01 1B"}, {"Tab", "0F 09"}, {"BSpace", "0E 08"}, {"Right", "4D 00"},
        {"Left", "4B 00"},   {"Up", "48 00"},  {"Down", "50 00"},   {"-", "0C 2D"},
        {".", "34 2E"},
    };
    std::vector<std::string> expected;
    for (const auto& k : typed)
        expected.push_back(k.recorded);
    EXPECT_EQ(typeKeys(t, dir.file("KEYS.TXT"), typed, keyDeadline), expected);

    // The game ended at "."; the page is back as it was, and the terminal's title.
    EXPECT_TRUE(pollUntil([&] { return t.screen() == page; }, gameDeadline))
        << "the page did not come back whole";
    EXPECT_EQ(t.title(), title);
    t.key("Right");
    EXPECT_TRUE(t.shows("B.MAP"));

    // Nothing of the user's DOSBox was created or changed; DOSBox's messages are in the log of
    // ours.
    if (withDefault)
        EXPECT_EQ(contentOf(configuration), configurationText);
    else
        EXPECT_FALSE(fs::exists(home.file(".dosbox")));
    const fs::path log = home.path() / ".local/state/mapbrowser/dosbox.log";
    struct stat st {};
    ASSERT_EQ(::lstat(log.c_str(), &st), 0) << "no log " << log;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::lstat(log.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

INSTANTIATE_TEST_SUITE_P(Configurations, DosboxTerminalKeys, ::testing::Values(false, true),
                         [](const auto& test) {
                             return std::string(test.param ? "dosboxs_default" : "none");
                         });

// A user's configuration that chooses how keys are read is theirs: with usescancodes=true the
// terminal's keys do not arrive as typed, as DOSBox does without the browser.
TEST(DosboxTerminal, TheUsersOwnKeySettingWins) {
    REQUIRE_TOOLS();
    TestDir dir, home;
    dir.write("A.MAP", "map a");
    fs::copy_file(MAPBROWSER_DOS_KEY_PROBE, dir.file("ZORVEL.COM"));
    const std::string version = dosboxVersion();
    ASSERT_FALSE(version.empty());
    fs::create_directory(home.file(".dosbox"));
    std::ofstream(home.file(".dosbox") / ("dosbox-" + version + ".conf"))
        << "[sdl]\n# the player's own\nUseScanCodes = true\n";
    TmuxBrowser t(dir, home, {"MAPBROWSER_DOS_VIEW=window"});
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.shows("Page: 1 / 1"));
    ASSERT_TRUE(startProbe(t, dir.file("KEYS.TXT")));
    t.key("k");
    ASSERT_TRUE(pollUntil([&] { return !fileLines(dir.file("KEYS.TXT")).empty(); }, keyDeadline));
    EXPECT_NE(fileLines(dir.file("KEYS.TXT")).front(), "25 6B");
}

// The demo game of try-browser, a DOS program, in the terminal: it waits for a key and the page
// comes back whole.
TEST(DosboxTerminal, TheDemoGameRunsAndReturns) {
    REQUIRE_TOOLS();
    const std::string demo = MAPBROWSER_DOS_DEMO;
    ASSERT_FALSE(demo.empty()) << "the DOS demo game was not built";
    TestDir dir, home;
    dir.write("A.MAP", "first line\r\nsecond line\r\n");
    fs::copy_file(demo, dir.file("ZORVEL.COM"));
    TmuxBrowser t(dir, home, {"MAPBROWSER_DOS_VIEW=window"});
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.shows("Page: 1 / 1"));
    const std::string page = t.screen();
    t.key("M");
    ASSERT_TRUE(pollUntil([&] { return t.screen().find("Page: 1 / 1") == std::string::npos; },
                          gameDeadline));
    // Keys typed until the game has started are its own to drop; type until the page is back.
    EXPECT_TRUE(pollUntil(
        [&] {
            t.key("x");
            return pollUntil([&] { return t.screen() == page; }, 1s);
        },
        gameDeadline));
}

} // namespace
} // namespace e2e
