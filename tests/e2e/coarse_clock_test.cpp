// On a file system whose clock stamps whole seconds (ext4 with 128-byte inodes, as FAT stamps two
// seconds), a change that another program makes within the same second as the browser's own is
// seen: the game copied into the directory right after start-up is found and started, with an
// inotify watch on the directory and where none can be had (the directory's times alone).
#include "browser_screen.h"
#include "file_systems.h"
#include "missing_tool.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr uid_t nobody = 65534;
// ext4's inodes too small for times finer than a second.
constexpr int coarseClockInodeBytes = 128;

// Polls until the clock has just passed a whole second, so that what follows happens within one
// second of the file system's clock.
void waitForTheStartOfASecond() {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + 2s;
    auto fraction = [] {
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()) % 1000;
    };
    while (fraction() > 100ms && steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
}

// Whether the browser holds an inotify instance.
bool holdsAWatch(pid_t pid) {
    std::error_code ignored;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored))
        if (fs::read_symlink(fd.path(), ignored) == "anon_inode:inotify")
            return true;
    return false;
}

class CoarseClock : public ::testing::TestWithParam<bool> {};

TEST_P(CoarseClock, AGameAddedRightAfterStartUpIsFound) {
    const bool watch = GetParam();
    if (auto missing = missingForExt4())
        FAIL_IN_CI_ELSE_SKIP(*missing);
    TestDir dir;
    const Ext4FileSystem mounted(dir, coarseClockInodeBytes);
    ASSERT_TRUE(mounted.made()) << "mkfs.ext4 -I 128 and the loop mount failed";
    writeMaps(dir, 3);
    // Run as an ordinary user, from a copy of the program (and of the shim that takes the watch
    // away) that the user can reach.
    ASSERT_EQ(::chown(dir.path().c_str(), nobody, nobody), 0);
    fs::permissions(dir.path(), fs::perms(0755));
    TestDir programDir;
    const fs::path program = programDir.file("mapbrowser");
    fs::copy_file(MAPBROWSER_BINARY, program);
    fs::permissions(program, fs::perms(0755));
    fs::permissions(programDir.path(), fs::perms(0755));
    LaunchOptions options;
    options.user = LaunchOptions::User{nobody, nobody};
    options.argv = {program.string()};
    options.env["PATH"] = "/usr/bin:/bin";
    if (!watch) {
        const fs::path shim = programDir.file("fault_shim.so");
        fs::copy_file(MAPBROWSER_FAULT_SHIM, shim);
        fs::permissions(shim, fs::perms(0755));
        programDir.write("no-directory-watch", "");
        options.env["LD_PRELOAD"] = shim.string();
        options.env["MAPBROWSER_TEST_FAULTS"] = programDir.path().string();
#ifdef MAPBROWSER_SANITIZED
        options.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
#endif
    }

    waitForTheStartOfASecond();
    auto t = startBrowser(dir, options);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); })) << t.dump();
    ASSERT_EQ(holdsAWatch(t.pid()), watch);
    // Copied in by another program, within the second that the start-up's changes were stamped,
    // and spelt in small letters: only the directory's entries tell that it is the game.
    writeGame(dir);
    fs::rename(dir.file("ZORVEL"), dir.file("zorvel"));
    ASSERT_EQ(::chown(dir.file("zorvel").c_str(), nobody, nobody), 0);
    ASSERT_TRUE(playAndComeBack(t, dir, "p", 1, 1, {0, 0, true})) << t.dump();
    EXPECT_EQ(gameStarts(dir), (std::vector<std::vector<std::string>>{{"M0001.MAP"}}));
}

INSTANTIATE_TEST_SUITE_P(Directories, CoarseClock, ::testing::Values(true, false),
                         [](const auto& test) {
                             return std::string(test.param ? "WithAWatch" : "WithoutAWatch");
                         });

} // namespace
} // namespace e2e
