// The demo a newcomer tries: the browser on a copy of the sample maps, with the demo game.
#include "browser_screen.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace e2e {
namespace {

namespace fs = std::filesystem;

TEST(Demo, BrowsesTheSampleMapsAndPlaysTheDemoGame) {
    TestDir dir;
    for (const auto& entry : fs::directory_iterator(MAPBROWSER_EXAMPLES))
        fs::copy(entry.path(), dir.file(entry.path().filename().string()));
    const std::string board = dir.read("newboard.map");
    auto t = startBrowser(dir);
    ASSERT_TRUE(t.waitFor(
        [&] { return t.rowText(23).starts_with("  Page: 1 / ") && highlightOf(t).has_value(); }));
    const int lastPage = std::stoi(t.rowText(23, 13, 16));
    EXPECT_GE(lastPage, 3);
    ASSERT_TRUE(showsPageAt(t, 1, lastPage, {0, 0, true}));

    // Play the second map on page 2, then the first without enemies.
    t.typeKey("PageDown");
    t.typeKey("Right");
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 2, lastPage, {1, 0, true}); }));
    const std::string second = t.rowText(2, 17, 28);
    const std::string name = second.substr(0, second.find(' '));
    t.type("p");
    // The game draws its screen line by line: wait for each line, not just the first.
    ASSERT_TRUE(t.waitForText("Map:  " + name));
    ASSERT_TRUE(t.waitForText("Mode: with enemies"));
    ASSERT_TRUE(t.waitForText("Press any key to return to the browser"));
    t.type("x");
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 2, lastPage, {1, 0, true}); }));

    t.typeKey("Left");
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 2, lastPage, {0, 0, true}); }));
    t.type("M");
    ASSERT_TRUE(t.waitForText("Mode: without enemies"));
    ASSERT_TRUE(t.waitForText("Press any key to return to the browser"));
    t.type(" ");
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 2, lastPage, {0, 0, true}); }));

    t.typeKey("Esc");
    EXPECT_EQ(t.waitForExit(), 0);
    EXPECT_TRUE(creditsAreShown(t));
    EXPECT_EQ(dir.read("newboard.map"), board);
    EXPECT_FALSE(dir.exists("dirlist.kvq"));
}

} // namespace
} // namespace e2e
