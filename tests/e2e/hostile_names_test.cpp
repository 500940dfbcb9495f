// Map files with names that a shell would take for commands, quotes, options or bytes of other
// encodings: no name ever runs a command, the list holds exactly the names the DOS file system
// could hold, and every listed name reaches the game exactly as it is spelled.
#include "browser_screen.h"
#include "dos/dos_patterns.h"
#include "fault_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> hostileNames = {
    "$(touch pwned).map",
    "`touch pwned`.map",
    "$(id).map",
    "`id`.map",
    "a&id.map",
    "'.map",
    "%PATH%.map",
    "!.map",
    "!!.map",
    "~a.map",
    "#.map",
    "-x.map",
    "--help.map",
    "\x7f.map",
    "\xc3\xa9.map", // é in UTF-8
    "a\nb.map",
    "a\tb.map",
    "a b.map",
    " a.map",
    "a;id.map",
    "a|id.map",
    "*.map",
    "?.map",
    "a\\b.map",
    "a.b.map",
    std::string(251, 'a') + ".map", // 255 bytes
};

// Names that must never be listed, whatever the rules say in detail: blanks, bytes of UTF-8,
// control characters, too long, a second dot, wildcards and separators.
const std::vector<std::string> neverListed = {"$(touch pwned).map",
                                              "`touch pwned`.map",
                                              "\xc3\xa9.map",
                                              "a\nb.map",
                                              "a\tb.map",
                                              "a b.map",
                                              " a.map",
                                              "a;id.map",
                                              "a|id.map",
                                              "*.map",
                                              "?.map",
                                              "a\\b.map",
                                              "a.b.map",
                                              std::string(251, 'a') + ".map"};
// Names the DOS file system holds: listed.
const std::vector<std::string> alwaysListed = {"$(id).map",  "`id`.map",  "a&id.map", "'.map",
                                               "%PATH%.map", "!.map",     "~a.map",   "#.map",
                                               "-x.map",     "--help.map"};

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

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
    for (const std::string& name : hostileNames)
        dir.write(name, name.size() < 40 ? name + "\n" : "long\n");
    // Not regular files: never listed (opening a FIFO for its size would never return).
    ASSERT_EQ(::mkfifo(dir.file("fifo.map").c_str(), 0600), 0);
    fs::create_directory(dir.file("sub.map"));
    fs::create_symlink("fifo.map", dir.file("lnfifo.map"));
    fs::create_symlink("nowhere", dir.file("dangle.map"));
    writeGame(dir, false);

    std::vector<std::string> expected;
    for (const std::string& name : hostileNames)
        if (mb::isDosName(name) && mb::matchesDosPattern("*.MAP", name))
            expected.push_back(name);
    for (const std::string& name : neverListed)
        ASSERT_EQ(std::count(expected.begin(), expected.end(), name), 0) << name;
    for (const std::string& name : alwaysListed)
        ASSERT_EQ(std::count(expected.begin(), expected.end(), name), 1) << name;
    std::stable_sort(
        expected.begin(), expected.end(),
        [](const std::string& a, const std::string& b) { return upper(a) < upper(b); });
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
    for (const std::string& name : hostileNames)
        EXPECT_TRUE(dir.exists(name)) << name;
}

} // namespace
} // namespace e2e
