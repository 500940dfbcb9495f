// Keys typed ahead of a game belong to the game, as on the PC, where the game reads what was
// typed after P from the same keyboard buffer: the browser takes no byte past the key it acts on.
#include "browser_screen.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

// P and the game's line in one write, then a key for the browser: the game reads its line, the
// browser gets the key after the game.
TEST(TypeAhead, KeysTypedWithPAtATerminalGoToTheGame) {
    TestDir dir;
    writeMaps(dir, 3);
    writeGame(dir); // reads a line before it ends
    auto t = startBrowser(dir);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); })) << t.dump();
    t.type("p\n" + keyBytes("Right"));
    ASSERT_TRUE(t.waitFor([&] {
        const auto lines = dir.lines("game.log");
        return !lines.empty() && lines.back() == "end";
    })) << "the game did not get its line\n"
        << t.dump();
    EXPECT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {1, 0, true}); })) << t.dump();
}

// With input redirected from a file, each key is one byte: the game started by P reads the
// input from the byte after P, in order.
TEST(TypeAhead, RedirectedInputAfterPIsTheGamesInOrder) {
    TestDir dir;
    writeMaps(dir, 3);
    const std::string log = dir.file("game.log").string();
    dir.write("ZORVEL",
              "#!/bin/sh\n"
              "read -r line\n"
              "printf 'read %s\\n' \"$line\" >> '" +
                  log + "'\n",
              true);
    dir.write("input", "pline for the game\nP");
    LaunchOptions options;
    options.stdinFile = dir.file("input");
    auto t = startBrowser(dir, options);
    ASSERT_EQ(t.waitForExit(), 0) << t.dump();
    EXPECT_EQ(dir.lines("game.log"), (std::vector<std::string>{"read line for the game", "read "}));
}

} // namespace
} // namespace e2e
