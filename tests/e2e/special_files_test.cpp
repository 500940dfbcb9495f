// Files the browser reads at start that a user (or an attacker) may replace by a FIFO or a
// device: the start-up goes on as without them.
#include "browser_screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace e2e {
namespace {

// TERM's terminfo entry a FIFO nobody writes: start-up reads it with every signal blocked, so a
// wait in its open would hold the browser until it is killed.
TEST(SpecialFiles, AFifoAsTheTerminfoEntryIsNoEntry) {
    TestDir dir;
    writeMaps(dir, 3);
    TestDir terminfo;
    std::filesystem::create_directories(terminfo.file("x"));
    ASSERT_EQ(::mkfifo(terminfo.file("x/xterm-256color").c_str(), 0600), 0);
    LaunchOptions options;
    options.env["TERMINFO"] = terminfo.path().string();
    auto t = startBrowser(dir, options);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); })) << t.dump();
    t.typeKey("Esc");
    EXPECT_EQ(t.waitForExit(), 0);
}

} // namespace
} // namespace e2e
