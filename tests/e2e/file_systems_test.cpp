// The user's files on file systems that lack what the browser would rather use: FAT through FUSE,
// which renames in no way that refuses to replace and has no hard links, and where names in any
// letter case are one; and a file system that cannot rename safely at all.
#include "browser_screen.h"
#include "fault_helpers.h"
#include "file_systems.h"
#include "missing_tool.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace e2e {
namespace {

constexpr std::string_view board = "the game's own board\n";

TEST(FatThroughFuse, MovesTheGamesFileAsideWithoutListingItAndBackOnQuitting) {
    if (auto missing = missingForFat())
        FAIL_IN_CI_ELSE_SKIP(*missing);
    TestDir dir;
    FatFileSystem fat(dir);
    ASSERT_TRUE(fat.made()) << "mkfs.fat and the fusefat mount failed";
    writeMaps(dir, 2);
    dir.write("newboard.map", board);
    auto t = startBrowser(dir);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); })) << t.dump();
    EXPECT_TRUE(t.screenContains("M0002.MAP")) << t.dump();
    EXPECT_FALSE(t.screenContains("newboard") || t.screenContains("NEWBOARD")) << t.dump();
    EXPECT_EQ(dir.read("newboard.kvq"), board);
    t.typeKey("Esc");
    ASSERT_EQ(t.waitForExit(), 0) << t.dump();
    EXPECT_TRUE(directoryIsBack(dir, board));
}

// The game's file comes back under the spelling it has, not the one the REN asked for, though
// there the look at "newboard.map" finds it under that name too.
TEST(FatThroughFuse, PutsTheGamesFileBackUnderItsOwnSpelling) {
    if (auto missing = missingForFat())
        FAIL_IN_CI_ELSE_SKIP(*missing);
    TestDir dir;
    FatFileSystem fat(dir);
    ASSERT_TRUE(fat.made()) << "mkfs.fat and the fusefat mount failed";
    writeMaps(dir, 2);
    dir.write("NewBoard.Map", board);
    const auto found = entriesOf(dir);
    auto t = startBrowser(dir);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); })) << t.dump();
    EXPECT_FALSE(t.screenContains("NewBoard")) << t.dump();
    t.typeKey("Esc");
    ASSERT_EQ(t.waitForExit(), 0) << t.dump();
    EXPECT_EQ(entriesOf(dir), found);
}

// Where names in any letter case are one, a DIRLIST.KVQ of the user's is the list file's own name:
// it is kept as it was, and the list, which cannot be made, is never read (error 53).
TEST(FatThroughFuse, KeepsAListOfTheUsersUnderTheListFilesNameInCapitals) {
    if (auto missing = missingForFat())
        FAIL_IN_CI_ELSE_SKIP(*missing);
    TestDir dir;
    FatFileSystem fat(dir);
    ASSERT_TRUE(fat.made()) << "mkfs.fat and the fusefat mount failed";
    writeMaps(dir, 2);
    dir.write("newboard.map", board);
    dir.write("DIRLIST.KVQ", "the user's own list\n");
    const auto before = entriesOf(dir);
    LaunchedBrowser browser(dir);
    Terminal& t = browser.terminal();
    ASSERT_TRUE(t.waitForText("File not found in module")) << t.dump();
    EXPECT_EQ(answerErrorPrompt(browser), 53) << t.dump();
    EXPECT_EQ(entriesOf(dir), before);
}

// The fault shim's triggers, for as long as the object lives, preloaded into the browser.
struct ShimTriggers {
    TestDir dir;
    BrowserLaunch launch(const char* trigger) const {
        dir.write(trigger, "");
        BrowserLaunch launch;
#ifdef MAPBROWSER_SANITIZED
        launch.options.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
#endif
        launch.preload = MAPBROWSER_FAULT_SHIM;
        launch.options.env["MAPBROWSER_TEST_FAULTS"] = dir.path().string();
        return launch;
    }
};

// A directory that opens but cannot be read (an I/O error of the disk): the listing is never
// taken as complete, the run ends with error 53, and no list file is left.
TEST(ADirectoryThatCannotBeRead, EndsTheRunWithError53AndLeavesNoList) {
    TestDir dir;
    writeMaps(dir, 2);
    dir.write("newboard.map", board);
    const ShimTriggers triggers;
    LaunchedBrowser browser(dir, triggers.launch("fail-directory-reads"));
    Terminal& t = browser.terminal();
    ASSERT_TRUE(t.waitForText("File not found in module")) << t.dump();
    EXPECT_EQ(answerErrorPrompt(browser), 53) << t.dump();
    EXPECT_FALSE(t.screenContains(titleStart)) << t.dump();
    EXPECT_TRUE(directoryIsBack(dir, board));
    EXPECT_EQ(entriesOf(dir).size(), 3u);
}

// A file system that has neither a no-replace rename, nor hard links, nor a rename onto a file of
// its own: the game's file keeps its name, and the run ends before the listing could show it.
TEST(NoSafeRename, EndsTheRunBeforeTheListingNamingTheFileSystem) {
    TestDir dir;
    writeMaps(dir, 2);
    dir.write("newboard.map", board);
    const ShimTriggers triggers;
    LaunchedBrowser browser(dir, triggers.launch("no-safe-renames"));
    Terminal& t = browser.terminal();
    ASSERT_TRUE(t.waitForText("Permission denied in module")) << t.dump();
    EXPECT_EQ(answerErrorPrompt(browser), 70) << t.dump();
    EXPECT_FALSE(t.screenContains(titleStart)) << t.dump();
    EXPECT_TRUE(t.waitForText("mapbrowser: cannot rename newboard.map to newboard.kvq on this "
                              "file system (",
                              1s))
        << t.dump();
    EXPECT_TRUE(t.screenContains("): Operation not permitted; it keeps its name")) << t.dump();
    EXPECT_EQ(entriesOf(dir).size(), 3u) << "a list file, or a placeholder, was left";
    EXPECT_TRUE(directoryIsBack(dir, board));
}

// The list file is held for the identity checks alone, by a descriptor that cannot write: the
// file system can be remounted read-only while the browser shows its page, and back.
TEST(Ext4OnALoopDevice, CanBeRemountedReadOnlyWhileTheBrowserRuns) {
    if (auto missing = missingForExt4())
        FAIL_IN_CI_ELSE_SKIP(*missing);
    TestDir dir;
    const Ext4FileSystem mounted(dir, 256);
    ASSERT_TRUE(mounted.made()) << "mkfs.ext4 and the loop mount failed";
    writeMaps(dir, 2);
    dir.write("newboard.map", board);
    auto t = startBrowser(dir);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); })) << t.dump();
    EXPECT_TRUE(mounted.remount(true)) << "a descriptor open for writing holds the file system";
    EXPECT_TRUE(mounted.remount(false));
    t.typeKey("Esc");
    ASSERT_EQ(t.waitForExit(), 0) << t.dump();
    EXPECT_TRUE(directoryIsBack(dir, board));
}

} // namespace
} // namespace e2e
