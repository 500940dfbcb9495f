// A look at a file's status without its length and times gives what the whole look gives of its
// kind, mode, owner and identity, for every kind of entry and for open files.
#include "dos/file_kinds.h"
#include "in_child.h"
#include "scratch_directory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// Makes every statx of this process fail with error, as a sandbox's filter may; false where no
// filter can be set (qemu's user mode refuses them).
bool refuseStatx(int error) {
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_statx, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (std::uint32_t(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Where statx is refused (a sandbox's filter) or missing (which the C library makes up for), the
// look without length and times still gives the entry's kind and identity, and its errors.
TEST_F(StatusOf, WithoutStatxTheKindAndIdentityAreGiven) {
    constexpr int noFilter = 77;
    // A C library whose stat is made of statx (32-bit ones with 64-bit times) fails the whole
    // look there too: nothing is left to compare.
    constexpr int wholeLookRefused = 78;
    for (int error : {EPERM, ENOSYS}) {
        SCOPED_TRACE(error);
        const auto result = returnedInChild(
            [error] {
                if (!refuseStatx(error))
                    return noFilter;
                if (error == EPERM) {
                    struct statx sx {};
                    if (::statx(AT_FDCWD, "plain.map", 0, STATX_INO, &sx) == 0)
                        return 1; // the filter is not in force
                }
                struct stat part {};
                struct stat whole {};
                if (::lstat("plain.map", &whole) != 0)
                    return wholeLookRefused;
                if (statusOf(AT_FDCWD, "plain.map", part, StatusWanted::withoutLengthAndTimes) !=
                        0 ||
                    part.st_ino != whole.st_ino || part.st_dev != whole.st_dev ||
                    part.st_mode != whole.st_mode)
                    return 2;
                errno = 0;
                if (statusOf(AT_FDCWD, "missing.map", part, StatusWanted::withoutLengthAndTimes) !=
                        -1 ||
                    errno != ENOENT)
                    return 3;
                return 0;
            },
            std::chrono::seconds(10));
        ASSERT_TRUE(result.has_value());
        if (*result == noFilter)
            GTEST_SKIP() << "no seccomp filter can be set here";
        if (*result == wholeLookRefused)
            continue;
        EXPECT_EQ(*result, 0);
    }
}

} // namespace
} // namespace mb
