// Map files with names that a shell would take for commands, quotes, options or bytes of other
// encodings: no name ever runs a command, the list holds exactly the names the DOS file system
// could hold, and every listed name reaches the game exactly as it is spelled.
#include "base/texts.h"
#include "browser_screen.h"
#include "dos/dos_patterns.h"
#include "fault_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Whether a name is listed. Never: blanks, bytes of UTF-8, control characters, too long, a
// second dot, wildcards and separators, whatever the rules say in detail. Always: names the DOS
// file system holds. The others as the file-name rules say.
enum class Listed { always, never, byTheRules };

struct HostileName {
    std::string name;
    Listed listed;
};

const std::vector<HostileName> hostileNames = {
    {"$(touch pwned).map", Listed::never},
    {"`touch pwned`.map", Listed::never},
    {"$(id).map", Listed::always},
    {"`id`.map", Listed::always},
    {"a&id.map", Listed::always},
    {"'.map", Listed::always},
    {"%PATH%.map", Listed::always},
    {"!.map", Listed::always},
    {"!!.map", Listed::byTheRules},
    {"~a.map", Listed::always},
    {"#.map", Listed::always},
    {"-x.map", Listed::always},
    {"--help.map", Listed::always},
    {"\x7f.map", Listed::byTheRules},
    {"\xc3\xa9.map", Listed::never}, // é in UTF-8
    {"a\nb.map", Listed::never},
    {"a\tb.map", Listed::never},
    {"a b.map", Listed::never},
    {" a.map", Listed::never},
    {"a;id.map", Listed::never},
    {"a|id.map", Listed::never},
    {"*.map", Listed::never},
    {"?.map", Listed::never},
    {"a\\b.map", Listed::never},
    {"a.b.map", Listed::never},
    {std::string(251, 'a') + ".map", Listed::never}, // 255 bytes
};

// Programs a name could call on, early in PATH: each leaves a line in "fired" when run.
std::string writeCanaries(const TestDir& canaries) {
    for (const char* name : {"touch", "sh", "bash", "id", "ls", "rm", "cat", "echo", "env", "x",
                             "help", "a", "b", "PATH"})
        canaries.write(name,
                       "#!/bin/sh\nprintf '%s\\n' \"$0 $*\" >> '" +
                           canaries.file("fired").string() + "'\n",
                       true);
    return canaries.path().string() + ":/usr/bin:/bin";
}

TEST(HostileNames, RunNoCommandAndReachTheGameExactlyAsListed) {
    TestDir dir;
    TestDir canaries;
    for (const auto& [name, listed] : hostileNames)
        dir.write(name, name.size() < 40 ? name + "\n" : "long\n");
    // Not regular files: never listed (opening a FIFO for its size would never return).
    ASSERT_EQ(::mkfifo(dir.file("fifo.map").c_str(), 0600), 0);
    fs::create_directory(dir.file("sub.map"));
    fs::create_symlink("fifo.map", dir.file("lnfifo.map"));
    fs::create_symlink("nowhere", dir.file("dangle.map"));
    writeGame(dir, false);

    std::vector<std::string> expected;
    for (const auto& [name, listed] : hostileNames) {
        const bool byTheRules = mb::isDosName(name) && mb::matchesDosPattern("*.MAP", name);
        if (listed != Listed::byTheRules) {
            ASSERT_EQ(byTheRules, listed == Listed::always) << name;
        }
        if (byTheRules)
            expected.push_back(name);
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](const std::string& a, const std::string& b) {
                         return mb::upperCase(a) < mb::upperCase(b);
                     });
    ASSERT_LE(expected.size(), 105u); // one page

    BrowserLaunch launch;
    launch.options.env["PATH"] = writeCanaries(canaries);
    LaunchedBrowser browser(dir, launch);
    Terminal& t = browser.terminal();
    const int count = int(expected.size());
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    EXPECT_EQ(dir.lines("dirlist.kvq"), expected);
    EXPECT_TRUE(t.screenContains("Maps found: " + std::to_string(count) + " "));
    for (const std::string& name : expected)
        EXPECT_TRUE(name[0] == '\x7f' || t.screenContains(name)) << name;

    // Each listed name started, in order, and the first without enemies.
    for (int i = 0; i < count; ++i) {
        const std::string& name = expected[std::size_t(i)];
        const Highlight at{i % 5, i / 5, true};
        ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, at); }))
            << "name " << i << ": " << describe(highlightOf(t));
        t.type(i == 0 ? "m" : "p");
        const bool started = t.waitFor([&] { return gamesStarted(dir) == i + 1; });
        ASSERT_FALSE(canaries.exists("fired")) << name << " ran " << canaries.read("fired");
        ASSERT_TRUE(started) << "no game on " << name;
        const auto arguments = gameStarts(dir).back();
        if (i == 0)
            EXPECT_EQ(arguments, (std::vector<std::string>{name, "noenemies"}));
        else
            EXPECT_EQ(arguments, std::vector<std::string>{name});
        ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, at); }));
        t.typeKey("Right");
    }

    t.typeKey("Esc");
    EXPECT_EQ(browser.waitForExit(), 0);
    EXPECT_FALSE(canaries.exists("fired")) << canaries.read("fired");
    EXPECT_FALSE(dir.exists("pwned"));
    EXPECT_FALSE(dir.exists("dirlist.kvq"));
    for (const auto& [name, listed] : hostileNames)
        EXPECT_TRUE(dir.exists(name)) << name;
}

} // namespace
} // namespace e2e
