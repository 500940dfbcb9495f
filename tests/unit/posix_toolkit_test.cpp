// The POSIX toolkit under every layer: the descriptor owner, the whole-file reader, the path
// join, the compare in any case and the decimal digits.
#include "base/decimal_digits.h"
#include "base/file_descriptor.h"
#include "base/paths.h"
#include "base/posix_io.h"
#include "base/texts.h"

#include "scratch_directory.h"

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace mb {
namespace {

// F_GETFD only asks for the descriptor's flags, so it changes nothing and fails on a number that
// is not open. A closed number can be given out again, so test for closing before another open.
bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(FileDescriptor, ClosesOnceWhereverItIsMoved) {
    int fd = openRetrying("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        FileDescriptor first(fd);
        FileDescriptor second(std::move(first));
        EXPECT_FALSE(first.valid()); // NOLINT(bugprone-use-after-move): what a move leaves
        EXPECT_EQ(second.get(), fd);
        FileDescriptor third;
        third = std::move(second);
        EXPECT_TRUE(isOpen(fd));
    }
    // The descriptor went from first to second to third, so third's destructor is the one that
    // closes it.
    EXPECT_FALSE(isOpen(fd));

    fd = openRetrying("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FileDescriptor released(fd);
    EXPECT_EQ(released.release(), fd);
    EXPECT_EQ(released.close(), 0); // nothing held: nothing closed
    EXPECT_TRUE(isOpen(fd));
    FileDescriptor closing(fd);
    EXPECT_EQ(closing.close(), 0);
    EXPECT_FALSE(closing.valid());
    EXPECT_FALSE(isOpen(fd));
}

TEST(FileDescriptor, AssignedAnotherClosesTheOneItHeld) {
    const int a = openRetrying("/dev/null", O_RDONLY | O_CLOEXEC);
    const int b = openRetrying("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    FileDescriptor held(a);
    // The temporary hands b over and dies at the end of this statement, so b stays open only if
    // the move emptied it.
    held = FileDescriptor(b);
    EXPECT_FALSE(isOpen(a));
    EXPECT_EQ(held.get(), b);
    held.reset();
    EXPECT_FALSE(isOpen(b));
}

TEST(ReadWholeFile, ReadsARegularFileWithinItsLimitOnly) {
    ScratchDirectory scratch;
    // The zero byte in front and the 'y' at the end expose a read that stops at a zero or loses
    // the tail.
    std::string bytes(10000, 'x');
    bytes[0] = '\0';
    bytes.back() = 'y';
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read.
    std::ofstream("file") << bytes;
    std::ofstream("empty").flush();
    ASSERT_EQ(::mkdir("folder", 0700), 0);
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);

    EXPECT_EQ(readWholeFile("file", SIZE_MAX), bytes);
    EXPECT_EQ(readWholeFile("file", bytes.size()), bytes);
    // The limit is inclusive; one byte short gives no value at all instead of the first 9999
    // bytes.
    EXPECT_EQ(readWholeFile("file", bytes.size() - 1), std::nullopt);
    EXPECT_EQ(readWholeFile("empty", SIZE_MAX), "");
    EXPECT_EQ(readWholeFile("missing", SIZE_MAX), std::nullopt);
    EXPECT_EQ(readWholeFile("folder", SIZE_MAX), std::nullopt);
    // An ordinary blocking open of a fifo for reading waits for a writer, which would hang the
    // test here.
    EXPECT_EQ(readWholeFile("fifo", SIZE_MAX), std::nullopt) << "opened, but not read: no writer";
}

TEST(JoinPath, OneSlashBetween) {
    struct Case {
        const char* directory;
        const char* name;
        const char* path;
    };
    // An empty directory adds no slash, since "/ZORVEL" would point at the root.
    for (const Case& c :
         {Case{"/usr/bin", "dosbox", "/usr/bin/dosbox"},
          Case{"/usr/bin/", "dosbox", "/usr/bin/dosbox"}, Case{".", "ZORVEL.EXE", "./ZORVEL.EXE"},
          Case{"/", "tmp", "/tmp"}, Case{"", "ZORVEL", "ZORVEL"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(joinPath(c.directory, c.name), c.path);
    }
}

TEST(EqualInAnyCase, OnlyTheLettersAToZ) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // The pairs [ and {, @ and `, 0xC4 and 0xE4 differ by 0x20 just as the two cases of a letter
    // do, so a compare that merely ignored that bit would find them equal.
    for (const Case& c :
         {Case{"UTF-8", "utf-8", true}, Case{"zorvel.exe", "ZORVEL.EXE", true}, Case{"", "", true},
          Case{"UTF8", "UTF-8", false}, Case{"ab", "abc", false}, Case{"[", "{", false},
          Case{"@", "`", false}, Case{"\xC4", "\xE4", false}}) {
        SCOPED_TRACE(std::string(c.a) + " ~ " + c.b);
        EXPECT_EQ(equalInAnyCase(c.a, c.b), c.equal);
        EXPECT_EQ(equalInAnyCase(c.b, c.a), c.equal);
    }
}

TEST(DecimalDigits, EveryWidth) {
    // Evaluated by the compiler, so the constructor and view() have to stay constexpr.
    static_assert(DecimalDigits(0).view() == "0");
    EXPECT_EQ(DecimalDigits(7).view(), "7");
    EXPECT_EQ(DecimalDigits(10).view(), "10");
    EXPECT_EQ(DecimalDigits(32767).view(), "32767");
    EXPECT_EQ(DecimalDigits(ULLONG_MAX).view(), "18446744073709551615");
}

} // namespace
} // namespace mb
