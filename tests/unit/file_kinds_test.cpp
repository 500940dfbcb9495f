// A look at a file's status without its length and times gives what the whole look gives of its
// kind, mode, owner and identity, for every kind of entry and for open files.
#include "dos/file_kinds.h"
#include "scratch_directory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace mb {
namespace {

namespace fs = std::filesystem;

// The status fields a look without length and times must give as the whole look does.
void expectSameKindAndIdentity(const struct stat& part, const struct stat& whole) {
    EXPECT_EQ(part.st_dev, whole.st_dev);
    EXPECT_EQ(part.st_ino, whole.st_ino);
    EXPECT_EQ(part.st_mode, whole.st_mode);
    EXPECT_EQ(part.st_uid, whole.st_uid);
    EXPECT_EQ(part.st_gid, whole.st_gid);
    EXPECT_EQ(part.st_rdev, whole.st_rdev);
}

class StatusOf : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream("plain.map") << "some bytes";
        std::ofstream("tool") << "#!/bin/sh\n";
        ASSERT_EQ(::chmod("tool", 0750), 0);
        fs::create_directory("dir.map");
        fs::create_symlink("plain.map", "link.map");
        fs::create_symlink("nowhere", "dangling.map");
        ASSERT_EQ(::mkfifo("fifo.map", 0600), 0);
    }
    ScratchDirectory scratch_{"file-kinds-test-"};
};

TEST_F(StatusOf, AnEntryAsLstatGivesIt) {
    for (const char* name : {"plain.map", "tool", "dir.map", "link.map", "dangling.map", "fifo.map",
                             "/dev/null", "missing.map", "plain.map/x"}) {
        SCOPED_TRACE(name);
        struct stat whole {};
        errno = 0;
        const int wholeResult = ::lstat(name, &whole);
        const int wholeError = errno;
        for (StatusWanted wanted : {StatusWanted::whole, StatusWanted::withoutLengthAndTimes}) {
            struct stat part {};
            errno = 0;
            const int result = statusOf(AT_FDCWD, name, part, wanted);
            ASSERT_EQ(result, wholeResult);
            if (result != 0) {
                EXPECT_EQ(errno, wholeError);
                continue;
            }
            expectSameKindAndIdentity(part, whole);
            if (wanted == StatusWanted::whole) {
                EXPECT_EQ(part.st_size, whole.st_size);
            }
        }
    }
}

TEST_F(StatusOf, AnOpenFileAsFstatGivesIt) {
    struct Opened {
        const char* name;
        int flags;
    };
    for (const Opened& o : {Opened{"plain.map", O_RDONLY}, Opened{"dir.map", O_RDONLY},
                            Opened{"link.map", O_PATH | O_NOFOLLOW},
                            Opened{"fifo.map", O_RDONLY | O_NONBLOCK}, Opened{"tool", O_PATH}}) {
        SCOPED_TRACE(o.name);
        const int fd = ::open(o.name, o.flags | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct stat whole {
        }, part{};
        ASSERT_EQ(::fstat(fd, &whole), 0);
        ASSERT_EQ(statusOf(fd, "", part, StatusWanted::withoutLengthAndTimes), 0);
        expectSameKindAndIdentity(part, whole);
        ::close(fd);
    }
    struct stat st {};
    EXPECT_EQ(statusOf(-1, "", st, StatusWanted::withoutLengthAndTimes), -1);
    EXPECT_EQ(errno, EBADF);
}

} // namespace
} // namespace mb
