// On a file system whose clock stamps whole seconds (ext4 with 128-byte inodes, as FAT stamps two
// seconds), a change that another program makes within the same second as the browser's own is
// seen: the game copied into the directory right after start-up is found and started.
#include "browser_screen.h"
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
// Enough for a file system of ext4's smallest layout and a few maps.
constexpr std::uintmax_t imageBytes = 16 << 20;

// Runs a tool with its output thrown away; true when it ran and succeeded.
bool runTool(const std::vector<std::string>& argv) {
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What the test needs and does not have: root, for the loop mount, and the tools.
std::optional<std::string> missingNeed() {
    if (::geteuid() != 0)
        return "a loop mount needs root";
    if (!runTool({"mkfs.ext4", "-V"}))
        return "no mkfs.ext4 (Debian: e2fsprogs)";
    if (!runTool({"mount", "-V"}))
        return "no mount (Debian: mount)";
    return std::nullopt;
}

// An ext4 file system with 128-byte inodes, whose times have whole seconds only, loop-mounted on
// a directory for as long as the object lives.
class CoarseClockFileSystem {
public:
    explicit CoarseClockFileSystem(const TestDir& on) : on_(on) {
        const fs::path image = imageDir_.file("ext4.img");
        { std::ofstream(image).close(); }
        fs::resize_file(image, imageBytes);
        made_ = runTool({"mkfs.ext4", "-q", "-F", "-I", "128", image.string()}) &&
                runTool({"mount", "-o", "loop", image.string(), on.path().string()});
    }
    ~CoarseClockFileSystem() {
        if (!made_)
            return;
        // Emptied first, as the directory's owner would leave it: the mount point stays.
        for (const auto& entry : fs::directory_iterator(on_.path()))
            fs::remove_all(entry.path());
        ::umount2(on_.path().c_str(), MNT_DETACH);
    }
    CoarseClockFileSystem(const CoarseClockFileSystem&) = delete;
    CoarseClockFileSystem& operator=(const CoarseClockFileSystem&) = delete;
    bool made() const { return made_; }

private:
    const TestDir& on_;
    TestDir imageDir_;
    bool made_ = false;
};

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

TEST(CoarseClock, AGameAddedRightAfterStartUpIsFound) {
    if (auto missing = missingNeed())
        FAIL_IN_CI_ELSE_SKIP(*missing);
    TestDir dir;
    CoarseClockFileSystem mounted(dir);
    ASSERT_TRUE(mounted.made()) << "mkfs.ext4 -I 128 and the loop mount failed";
    writeMaps(dir, 3);
    // Run as an ordinary user, from a copy of the program that the user can reach.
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

    waitForTheStartOfASecond();
    auto t = startBrowser(dir, options);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); })) << t.dump();
    // Copied in by another program, within the second that the start-up's changes were stamped,
    // and spelt in small letters: only the directory's entries tell that it is the game.
    writeGame(dir);
    fs::rename(dir.file("ZORVEL"), dir.file("zorvel"));
    ASSERT_EQ(::chown(dir.file("zorvel").c_str(), nobody, nobody), 0);
    ASSERT_TRUE(playAndComeBack(t, dir, "p", 1, 1, {0, 0, true})) << t.dump();
    EXPECT_EQ(gameStarts(dir), (std::vector<std::vector<std::string>>{{"M0001.MAP"}}));
}

} // namespace
} // namespace e2e
