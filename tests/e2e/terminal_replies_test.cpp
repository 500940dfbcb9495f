// A game that asks the terminal a question (its version, as many programs do) and ends before
// the answer comes: the answer, a control string, must never be taken for keys. In tmux the
// answer comes back after the game has ended, to the browser.
#include "browser_screen.h"
#include "missing_tool.h"
#include "tmux_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Two maps whose sizes tell the highlighted one: A.MAP 1 KB, B.MAP 10 KB.
void writeMaps(const TestDir& dir) {
    dir.writeSized("A.MAP", 1024);
    dir.writeSized("B.MAP", 10240);
}

// The game: logs its start, asks the terminal for its version (ESC [ > q) and ends at once.
void writeAskingGame(const TestDir& dir) {
    dir.write("ZORVEL",
              "#!/bin/sh\n"
              "printf 'start\\n' >> '" +
                  dir.file("game.log").string() +
                  "'\n"
                  "printf '\\033[>q'\n"
                  "exit 0\n",
              true);
}

constexpr std::string_view sizeOfB = "Size: 10 KB";

TEST(TerminalReplies, WrittenToTheTerminalAfterTheGameAreNoKeys) {
    TestDir dir;
    writeMaps(dir);
    writeAskingGame(dir);
    auto t = startBrowser(dir);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); })) << t.dump();
    t.type("p");
    ASSERT_TRUE(t.waitFor([&] { return gamesStarted(dir) == 1 && showsPage(t, 1, 1); }))
        << t.dump();
    // The answers of tmux, xterm and a DECRQSS, then an OSC colour answer, as terminals send them.
    t.type("\x1bP>|tmux 3.3a\x1b\\");
    t.type("\x1bP>|xterm(390)\x1b\\\x1bP1$r0m\x1b\\");
    t.type("\x1b]11;rgb:0000/0000/0000\x07");
    t.typeKey("Right");
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(23).find(sizeOfB) != std::string::npos; }))
        << t.dump();
    EXPECT_EQ(gamesStarted(dir), 1) << "letters of an answer were taken for keys";
    EXPECT_TRUE(t.running());
}

// A clipboard's contents (OSC 52, 2.4 KB of base64, where p and m start the game) is no key
// however long it is.
TEST(TerminalReplies, ALongClipboardReplyIsNoKeys) {
    TestDir dir;
    writeMaps(dir);
    writeGame(dir, false);
    auto t = startBrowser(dir);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); })) << t.dump();
    std::string base64;
    while (base64.size() < 2400)
        base64 += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    t.type("\x1b]52;c;" + base64 + "\x07");
    t.type("\x1b]52;c;" + base64 + "\x1b\\");
    t.typeKey("Right");
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(23).find(sizeOfB) != std::string::npos; }))
        << t.dump();
    EXPECT_EQ(gamesStarted(dir), 0) << "letters of the reply were taken for keys";
    EXPECT_TRUE(t.running());
}

// Real tmux answers the game's question itself.
TEST(TerminalReplies, TmuxAnsweringAfterTheGameHasEndedStartsNoGame) {
    if (!haveTmux())
        FAIL_IN_CI_ELSE_SKIP("tmux is missing (Debian: apt-get install tmux)");
    TestDir dir;
    writeMaps(dir);
    writeAskingGame(dir);
    Tmux tmux(dir);
    ASSERT_TRUE(tmux.start("env TERM=tmux-256color LANG=C.UTF-8 " MAPBROWSER_BINARY));
    ASSERT_TRUE(tmux.waitForText("Page: 1 / 1")) << tmux.capture();
    tmux.sendKeys({"p"});
    ASSERT_TRUE(Tmux::poll([&] { return gamesStarted(dir) >= 1; }));
    ASSERT_TRUE(tmux.waitForText("Page: 1 / 1")) << tmux.capture();
    // The answer came before the browser's screen after the game: a key typed once that screen
    // shows is read after it.
    tmux.sendKeys({"Right"});
    ASSERT_TRUE(tmux.waitForText(sizeOfB)) << tmux.capture();
    EXPECT_EQ(gamesStarted(dir), 1) << "tmux's answer was taken for keys";
}

} // namespace
} // namespace e2e
