// The snapshot of the current directory: the interpreter's own changes show at once, and a change
// made by anyone else is seen as soon as the directory's times tell of it.
#include "dos/directory_snapshot.h"
#include "dos/interpreter.h"
#include "scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace mb {
namespace {

namespace fs = std::filesystem;

class DirectorySnapshot : public ::testing::Test {
protected:
    void SetUp() override { unsetenv("COMSPEC"); }
    void TearDown() override {}
    static std::set<std::string> entries() {
        std::set<std::string> names;
        forEachCurrentEntry([&](std::string_view name, unsigned char) { names.emplace(name); });
        return names;
    }
    static std::string read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    ScratchDirectory scratch_{"snapshot-test-"};
    const fs::path& dir_ = scratch_.path();
};

TEST_F(DirectorySnapshot, TheInterpretersOwnChangesShowAtOnce) {
    std::ofstream("newboard.map") << "board";
    std::ofstream("a.map") << "a";
    ASSERT_EQ(entries(), (std::set<std::string>{"newboard.map", "a.map"}));
    // The commands of start-up, one right after the other.
    executeCommand("REN newboard.map newboard.kvq");
    executeCommand("dir /b *.map>dirlist.kvq");
    EXPECT_EQ(read("dirlist.kvq"), "a.map\r\n");
    EXPECT_EQ(entries(), (std::set<std::string>{"newboard.kvq", "a.map", "dirlist.kvq"}));
    executeCommand("del dirlist.kvq");
    executeCommand("REN newboard.kvq newboard.map");
    EXPECT_EQ(entries(), (std::set<std::string>{"newboard.map", "a.map"}));
    EXPECT_EQ(read("newboard.map"), "board");
}

TEST_F(DirectorySnapshot, AChangeByAnotherIsSeenWhenTheDirectorysTimesMove) {
    std::ofstream("a.map") << "a";
    ASSERT_EQ(entries(), (std::set<std::string>{"a.map"}));
    std::ofstream("b.map") << "b";
    // Whatever the clock's grain, the directory's times now differ from those of the snapshot.
    timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 100, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, ".", later, 0), 0);
    EXPECT_EQ(entries(), (std::set<std::string>{"a.map", "b.map"}));
}

TEST_F(DirectorySnapshot, AnotherDirectoryIsReadAfresh) {
    std::ofstream("a.map") << "a";
    ASSERT_EQ(entries(), (std::set<std::string>{"a.map"}));
    fs::create_directories("sub");
    std::ofstream("sub/z.map") << "z";
    fs::current_path("sub");
    EXPECT_EQ(entries(), (std::set<std::string>{"z.map"}));
    fs::current_path("..");
}

} // namespace
} // namespace mb
