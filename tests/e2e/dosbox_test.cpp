// The game as it shipped, a DOS program, played in the real DOSBox, headless. The game is a small
// DOS program of our own (tests/dos/zorvel_probe.asm) that appends its command tail and the first
// 16 bytes of the map it is given to PROBE.TXT in its current directory.
#include "browser_screen.h"
#include "dosbox_helpers.h"
#include "fault_helpers.h"
#include "missing_tool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// A DOSBox start takes most of a second here, and may take many on a busy machine.
constexpr auto gameDeadline = 60s;

// Why the DOSBox tests cannot run here, if they cannot.
std::optional<std::string> missingTool() {
    const std::string probe = MAPBROWSER_DOS_PROBE;
    if (probe.empty())
        return "nasm was not found when the tests were built (Debian: apt-get install nasm)";
    if (!fs::exists(probe))
        return "the DOS probe program " + probe + " was not built";
    for (const char* emulator : {"dosbox", "dosbox-x", "dosbox-staging"})
        if (!programOnPath(emulator).empty())
            return std::nullopt;
    return "no DOSBox on PATH (Debian: apt-get install dosbox)";
}

// Missing tools fail the test in CI and skip it elsewhere.
#define REQUIRE_DOSBOX()                                                                           \
    do {                                                                                           \
        if (auto missing = missingTool())                                                          \
            FAIL_IN_CI_ELSE_SKIP(*missing);                                                        \
    } while (0)

// DOSBox without a display or sound, its configuration in a home of its own; in its own way,
// not in the DOS view (which the tests of dosbox_view_test.cpp play in).
LaunchOptions headless(const TestDir& home) {
    LaunchOptions options;
    options.env["MAPBROWSER_DOS_VIEW"] = "window";
    options.env["SDL_VIDEODRIVER"] = "dummy";
    options.env["SDL_AUDIODRIVER"] = "dummy";
    options.env["HOME"] = home.path().string();
    options.env["DOSBOX"] = std::nullopt;
    return options;
}

void copyProbe(const fs::path& to) {
    fs::copy_file(MAPBROWSER_DOS_PROBE, to, fs::copy_options::overwrite_existing);
}

// The tail DOS hands the game for a cell's name: the game command's blank, the 12-character
// cell, and " noenemies" when asked for. DOSBox drops the blanks at the end of a command line.
std::string tailFor(std::string name, bool noEnemies) {
    if (noEnemies)
        name.resize(12, ' ');
    return " " + name + (noEnemies ? " noenemies" : "");
}

Lines probeLines(const std::string& name, bool noEnemies, std::string_view mapBytes) {
    return {"TAIL=[" + tailFor(name, noEnemies) + "]", "MAP=[" + std::string(mapBytes) + "]"};
}

std::size_t lineCount(const fs::path& file) {
    std::ifstream in(file);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        ++n;
    return n;
}

// Types the key, waits until the game has written `lines` lines in all into `probe`, then for
// the page with the highlight where it was.
::testing::AssertionResult play(Terminal& t, const fs::path& probe, std::string_view key,
                                std::size_t lines, Highlight at) {
    t.type(key);
    if (!t.waitFor([&] { return lineCount(probe) >= lines; }, gameDeadline))
        return ::testing::AssertionFailure()
               << "the game did not run; " << probe << " has " << lineCount(probe) << " lines";
    if (!t.waitFor([&] { return showsPageAt(t, 1, 1, at); }, gameDeadline))
        return ::testing::AssertionFailure() << "the page did not come back at " << describe(at)
                                             << ", but " << describe(highlightOf(t));
    return ::testing::AssertionSuccess();
}

struct MapFile {
    std::string name;
    std::string content; // more than the 16 bytes the game shows
};

void writeMapFiles(const TestDir& dir, const std::vector<MapFile>& maps,
                   const fs::path& where = {}) {
    for (const auto& map : maps)
        std::ofstream(where.empty() ? dir.file(map.name) : where / map.name, std::ios::binary)
            << map.content;
}

TEST(Dosbox, PlaysTheDosGameOnTheMapsOfTheBrowsersDirectory) {
    REQUIRE_DOSBOX();
    TestDir dir, home;
    const std::vector<MapFile> maps = {
        {"ABCDEFGH.MAP", "twelve-character name, then more"},
        {"CAVE.MAP", "the cave's own bytes, and more"},
        {"Z.MAP", "z"},
    };
    writeMapFiles(dir, maps);
    copyProbe(dir.file("ZORVEL.COM"));
    auto t = startBrowser(dir, headless(home));
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));

    ASSERT_TRUE(play(t, dir.file("PROBE.TXT"), "p", 2, {0, 0, true}));
    EXPECT_EQ(dir.lines("PROBE.TXT"), probeLines("ABCDEFGH.MAP", false, "twelve-character"));

    t.typeKey("Right");
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {1, 0, true}); }));
    ASSERT_TRUE(play(t, dir.file("PROBE.TXT"), "M", 4, {1, 0, true}));
    Lines expected = probeLines("ABCDEFGH.MAP", false, "twelve-character");
    for (auto& line : probeLines("CAVE.MAP", true, "the cave's own b"))
        expected.push_back(line);
    EXPECT_EQ(dir.lines("PROBE.TXT"), expected);
    EXPECT_TRUE(pageIsDrawn(t, 1, 1, 3, {"ABCDEFGH.MAP", "CAVE.MAP", "Z.MAP"}, {1, 0, true}, 0));

    t.typeKey("Esc");
    EXPECT_EQ(t.waitForExit(), 0);
    EXPECT_TRUE(creditsAreShown(t));
}

// A game in a directory of PATH is on drive D:, the maps stay on C:, the current drive; a batch
// file is called, so that DOSBox ends after it too.
struct Placement {
    const char* name;
    bool onPath;
    bool batchFile;
};

void PrintTo(const Placement& p, std::ostream* out) {
    *out << p.name;
}

class DosboxGamePlacement : public ::testing::TestWithParam<Placement> {};

TEST_P(DosboxGamePlacement, PlaysAndComesBack) {
    REQUIRE_DOSBOX();
    const Placement& p = GetParam();
    TestDir dir, home, bin;
    writeMapFiles(dir, {{"A.MAP", "bytes of map A, and more"}});
    const fs::path gameDir = p.onPath ? bin.path() : dir.path();
    if (p.batchFile) {
        copyProbe(gameDir / "PROBE.COM");
        std::ofstream(gameDir / "zorvel.bat", std::ios::binary)
            << "@echo off\r\n"
            << (p.onPath ? "D:\\PROBE.COM" : "PROBE.COM") << " %1 %2\r\n";
    } else {
        copyProbe(gameDir / "Zorvel.Com");
    }
    LaunchOptions options = headless(home);
    const char* path = std::getenv("PATH");
    options.env["PATH"] = bin.path().string() + ":" + (path ? path : "/usr/bin:/bin");
    auto t = startBrowser(dir, options);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    ASSERT_TRUE(play(t, dir.file("PROBE.TXT"), "M", 2, {0, 0, true}));
    const Lines lines = dir.lines("PROBE.TXT");
    // A batch file hands on its arguments, not the blanks between them.
    EXPECT_EQ(lines[0],
              p.batchFile ? "TAIL=[ A.MAP noenemies]" : "TAIL=[" + tailFor("A.MAP", true) + "]");
    EXPECT_EQ(lines[1], "MAP=[bytes of map A, ]");
    EXPECT_FALSE(fs::exists(bin.file("PROBE.TXT")));
    EXPECT_TRUE(t.running());
}

INSTANTIATE_TEST_SUITE_P(Places, DosboxGamePlacement,
                         ::testing::Values(Placement{"com_on_path", true, false},
                                           Placement{"bat_here", false, true},
                                           Placement{"bat_on_path", true, true}),
                         [](const auto& test) { return std::string(test.param.name); });

// Names and a directory with the characters DOSBox's shell could act on: "%" (its batch
// variables), "&", "^", "!", blanks and brackets. The game gets each name as shown.
TEST(Dosbox, NamesAndDirectoriesReachTheGameUnchanged) {
    REQUIRE_DOSBOX();
    TestDir top, home;
    const fs::path place = top.path() / "game dir %PATH% & (1) %1 !x!";
    fs::create_directory(place);
    const std::vector<MapFile> maps = {
        {"%1.MAP", "percent one map."},
        {"%PATH%.MAP", "percent path map"},
        {"(~@)^!.MAP", "brackets and all"},
        {"A&B.MAP", "ampersand map..."},
    };
    writeMapFiles(top, maps, place);
    copyProbe(place / "ZORVEL.COM");
    LaunchOptions options = headless(home);
    options.workDir = place;
    options.env["ESCDELAY"] = "25";
    Terminal t(options);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));

    const std::string probe = place.filename().string() + "/PROBE.TXT";
    Lines expected;
    for (std::size_t i = 0; i < maps.size(); ++i) {
        SCOPED_TRACE(maps[i].name);
        if (i > 0)
            t.typeKey("Right");
        const Highlight at{int(i), 0, true};
        ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, at); }));
        ASSERT_TRUE(play(t, top.file(probe), "p", 2 * (i + 1), at));
        for (auto& line : probeLines(maps[i].name, false, maps[i].content))
            expected.push_back(line);
    }
    EXPECT_EQ(top.lines(probe), expected);
}

// The user's DOSBox configuration is used as it is, its [autoexec] too, even one that mounts
// drives C: and D: elsewhere and makes C: current: the browser's drives replace those. It is
// found where DOSBox looks when given none: dosbox.conf in the current directory, else the
// per-user file; with a display DOSBox is left to find it, without one the browser names it.
struct UserConfiguration {
    const char* name;
    bool inCurrentDirectory;
    bool display;
};

void PrintTo(const UserConfiguration& c, std::ostream* out) {
    *out << c.name;
}

class DosboxUserConfiguration : public ::testing::TestWithParam<UserConfiguration> {};

TEST_P(DosboxUserConfiguration, RunsAndTheBrowsersDrivesWin) {
    REQUIRE_DOSBOX();
    const UserConfiguration& c = GetParam();
    TestDir dir, home, elsewhere;
    writeMapFiles(dir, {{"A.MAP", "bytes of map A, and more"}});
    copyProbe(dir.file("ZORVEL.COM"));
    copyProbe(elsewhere.file("ZORVEL.COM"));
    const std::string version = dosboxVersion();
    ASSERT_FALSE(version.empty()) << "DOSBox did not tell its version";
    fs::path configuration = dir.file("dosbox.conf");
    if (!c.inCurrentDirectory) {
        fs::create_directory(home.file(".dosbox"));
        configuration = home.file(".dosbox") / ("dosbox-" + version + ".conf");
    }
    const std::string other = elsewhere.path().string();
    std::ofstream(configuration) << "[autoexec]\nmount c \"" << other << "\"\nmount d \"" << other
                                 << "\"\nc:\necho ran>c:\\AUTOEXEC.RAN\n";
    LaunchOptions options = headless(home);
    if (c.display)
        options.env["DISPLAY"] = ":0"; // not opened: SDL has no video but its dummy driver
    auto t = startBrowser(dir, options);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    ASSERT_TRUE(play(t, dir.file("PROBE.TXT"), "M", 2, {0, 0, true}));
    EXPECT_TRUE(elsewhere.exists("AUTOEXEC.RAN")) << "the user's [autoexec] did not run";
    EXPECT_FALSE(elsewhere.exists("PROBE.TXT"));
    EXPECT_EQ(dir.lines("PROBE.TXT").back(), "MAP=[bytes of map A, ]");
}

INSTANTIATE_TEST_SUITE_P(Places, DosboxUserConfiguration,
                         ::testing::Values(UserConfiguration{"per_user", false, false},
                                           UserConfiguration{"current_directory", true, false},
                                           UserConfiguration{"per_user_window", false, true}),
                         [](const auto& test) { return std::string(test.param.name); });

// Without a display nothing of the user's is created: DOSBox, given a configuration of ours,
// writes no default one.
TEST(Dosbox, WithoutADisplayNothingOfTheUsersIsCreated) {
    REQUIRE_DOSBOX();
    TestDir dir, home;
    writeMapFiles(dir, {{"A.MAP", "bytes of map A, and more"}});
    copyProbe(dir.file("ZORVEL.COM"));
    auto t = startBrowser(dir, headless(home));
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    ASSERT_TRUE(play(t, dir.file("PROBE.TXT"), "p", 2, {0, 0, true}));
    EXPECT_FALSE(fs::exists(home.file(".dosbox")));
}

// The browser's process's children, from /proc.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& process : processes())
        if (process.parent == parent)
            children.push_back(process.pid);
    return children;
}

// A game that waits for a key DOSBox never gets headless: Ctrl+C on the terminal ends DOSBox,
// not the browser, which comes back. The game says when it waits: DOSBox without video draws
// nothing, so its start-up messages stay on the terminal.
TEST(Dosbox, CtrlCEndsDosboxAndTheBrowserComesBack) {
    REQUIRE_DOSBOX();
    TestDir dir, home;
    writeMapFiles(dir, {{"A.MAP", "a"}, {"B.MAP", "b"}});
    dir.write("ZORVEL.BAT", "@ECHO waiting>WAITING.TXT\r\n@PAUSE\r\n");
    auto t = startBrowser(dir, headless(home));
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    t.typeKey("Right");
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {1, 0, true}); }));
    t.type("p");
    ASSERT_TRUE(t.waitFor([&] { return !childrenOf(t.pid()).empty(); }, gameDeadline));
    // The Ctrl+C once the game waits, DOSBox past its start: one that comes while its SDL starts
    // may be lost, and SDL 1.2's SIGINT handler can deadlock DOSBox for good when it comes while
    // SDL holds its event queue's lock, so each Ctrl+C is given time to end it before the next.
    ASSERT_TRUE(t.waitFor([&] { return dir.exists("WAITING.TXT"); }, gameDeadline));
    const auto end = std::chrono::steady_clock::now() + gameDeadline;
    bool back = false;
    while (!back && std::chrono::steady_clock::now() < end) {
        t.type("\x03");
        back = t.waitFor([&] { return showsPageAt(t, 1, 1, {1, 0, true}); }, 5s);
    }
    ASSERT_TRUE(back);
    EXPECT_TRUE(childrenOf(t.pid()).empty());
    EXPECT_TRUE(t.running());
    t.typeKey("Left");
    EXPECT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {0, 0, true}); }));
}

std::string linkOf(const std::string& path) {
    std::error_code error;
    const fs::path target = fs::read_symlink(path, error);
    return error ? std::string() : target.string();
}

// Started with standard output or error closed, the browser still hands DOSBox its log as
// standard error and its configuration of keys on a descriptor of its own.
class DosboxClosedDescriptors : public ::testing::TestWithParam<std::vector<int>> {};

TEST_P(DosboxClosedDescriptors, TheLogAndTheKeyConfigurationKeepTheirPlaces) {
    REQUIRE_DOSBOX();
    TestDir dir, home;
    writeMapFiles(dir, {{"A.MAP", "a"}});
    dir.write("ZORVEL.BAT", "@PAUSE\r\n");
    BrowserLaunch launch;
    launch.options = headless(home);
    launch.closedDescriptors = GetParam();
    LaunchedBrowser browser(dir, launch);
    Terminal& t = browser.terminal();
    ASSERT_TRUE(t.waitFor([&] { return dir.exists("dirlist.kvq"); }));
    t.type("p");
    // DOSBox itself, not the question of its version that comes first.
    std::string proc;
    std::vector<std::string> argv;
    ASSERT_TRUE(t.waitFor(
        [&] {
            for (pid_t child : childrenOf(browser.pid())) {
                proc = "/proc/" + std::to_string(child);
                std::ifstream cmdline(proc + "/cmdline");
                argv.clear();
                for (std::string word; std::getline(cmdline, word, '\0');)
                    argv.push_back(word);
                if (argv.size() > 3)
                    return true;
            }
            return false;
        },
        gameDeadline));
    EXPECT_EQ(linkOf(proc + "/fd/2"),
              (home.path() / ".local/state/mapbrowser/dosbox.log").string());
    ASSERT_GE(argv.size(), 3u);
    EXPECT_EQ(argv[1], "-conf");
    const std::string prefix = "/dev/fd/";
    ASSERT_TRUE(argv[2].starts_with(prefix)) << argv[2];
    EXPECT_GT(std::stoi(argv[2].substr(prefix.size())), 2);
    EXPECT_NE(linkOf(proc + "/fd/" + argv[2].substr(prefix.size())).find("memfd:"),
              std::string::npos);
    // The game waits for a key that DOSBox without video never gets: it is ended here.
    for (pid_t child : childrenOf(browser.pid()))
        ::kill(child, SIGKILL);
    EXPECT_TRUE(t.waitFor([&] { return childrenOf(browser.pid()).empty(); }, gameDeadline));
}

INSTANTIATE_TEST_SUITE_P(Descriptors, DosboxClosedDescriptors,
                         ::testing::Values(std::vector<int>{2}, std::vector<int>{1, 2}),
                         [](const auto& test) {
                             return std::string(test.param.size() == 1 ? "error"
                                                                       : "output_and_error");
                         });

// No DOSBox installed: the message on the cleared screen stays until a key is pressed, which
// does nothing more, and the browser goes on.
TEST(Dosbox, WithoutDosboxTheMessageStaysUntilAKeyAndTheBrowserGoesOn) {
    TestDir dir, empty;
    writeMaps(dir, 3);
    dir.write("ZORVEL.EXE", "MZ");
    LaunchOptions options;
    options.env["PATH"] = empty.path().string();
    options.env["DOSBOX"] = std::nullopt;
    options.keepOutput = true;
    auto t = startBrowser(dir, options);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    t.typeKey("Right");
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {1, 0, true}); }));
    const std::size_t before = t.output().size();
    t.type("p");
    const std::string message = "ZORVEL.EXE is a DOS program: install DOSBox to play it";
    ASSERT_TRUE(t.waitFor([&] { return t.screenContains(message); })) << t.dump();
    EXPECT_FALSE(t.waitFor([&] { return !t.screenContains(message); }, 500ms))
        << "the message went before a key was pressed\n"
        << t.dump();
    EXPECT_FALSE(t.cursorVisible());
    t.typeKey("Right"); // only takes the message away
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {1, 0, true}); })) << t.dump();
    // The page is painted again after it.
    const std::string after = t.output().substr(before);
    EXPECT_NE(after.find("\x1b[2J", after.find(message)), std::string::npos);
    t.typeKey("Right");
    EXPECT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {2, 0, true}); }));
    EXPECT_TRUE(t.running());
}

} // namespace
} // namespace e2e
