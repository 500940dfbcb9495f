#include "base/run_error.h"
#include "dos/channels.h"
#include "run_error_of.h"
#include "scratch_directory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mb {
namespace {

namespace fs = std::filesystem;

// A fresh current directory, and a channel table closed at the end.
class Channels : public ::testing::Test {
protected:
    void TearDown() override { closeAllFiles(table_); }
    static void write(const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    int openError(std::string_view name, int channel = 1) {
        return errorOf([&] { openForInput(table_, name, channel); });
    }
    std::vector<std::string> readAll(int channel) {
        std::vector<std::string> fields;
        while (!atEndOfFile(table_, channel))
            fields.push_back(readField(table_, channel));
        return fields;
    }
    // The length of the file open on the channel.
    long long lengthOfOpenFile(int channel) {
        struct stat st {};
        EXPECT_EQ(::fstat(table_.open.at(channel).dosHandle, &st), 0);
        return st.st_size;
    }

    ScratchDirectory scratch_{"channels-test-"};
    ChannelTable table_;
};

TEST_F(Channels, OpenReadClose) {
    write("list.txt", "A.MAP\r\nB.MAP\r\n");
    openForInput(table_, "LIST.TXT", 1);
    const FileChannel& c = table_.open.at(1);
    EXPECT_EQ(c.channel, 1);
    EXPECT_EQ(c.openMode, 1);
    EXPECT_EQ(c.fullPath, "C:LIST.TXT");
    EXPECT_EQ(readAll(1), (std::vector<std::string>{"A.MAP", "B.MAP"}));
    EXPECT_EQ(errorOf([&] { readField(table_, 1); }), 62);
    closeFile(table_, 1);
    EXPECT_TRUE(table_.open.empty());
    // The channel can be opened again, and reads from the start.
    openForInput(table_, "list.txt", 1);
    EXPECT_EQ(readField(table_, 1), "A.MAP");
}

TEST_F(Channels, NamesInAnyCaseWithCellBlanks) {
    write("a.map", "x");
    EXPECT_EQ(openError("A.MAP       "), 0);
    EXPECT_EQ(openError("a.map", 2), 0);
    EXPECT_EQ(table_.open.at(1).fullPath, "C:A.MAP");
}

// Among spellings of one name, the entry spelled as given is opened, and for a spelling that no
// entry has, the lowest in byte order; a dangling link spelled as given is a missing file.
TEST_F(Channels, OpensTheSpellingGivenElseTheLowest) {
    write("a.txt", "lower");
    write("A.TXT", "upper");
    write("A.txt", "mixed");
    fs::create_symlink("nowhere", "gone.map");
    struct Case {
        std::string_view name, field;
    };
    for (const Case k : {Case{"a.txt", "lower"}, Case{"A.TXT", "upper"}, Case{"A.txt", "mixed"},
                         Case{"a.TXT", "upper"}}) {
        openForInput(table_, k.name, 1);
        EXPECT_EQ(readField(table_, 1), k.field) << k.name;
        closeFile(table_, 1);
    }
    EXPECT_EQ(openError("gone.map"), 53);
}

TEST_F(Channels, SameFileOnTwoChannelsReadsApart) {
    write("a.txt", "A,B");
    openForInput(table_, "a.txt", 1);
    openForInput(table_, "a.txt", 2);
    EXPECT_EQ(readField(table_, 1), "A");
    EXPECT_EQ(readField(table_, 2), "A");
    EXPECT_EQ(readField(table_, 1), "B");
}

TEST_F(Channels, OpenErrors) {
    write("file.txt", "x");
    for (const char* device : {"con.map", "AUX.MAP", "clock$.map", "lpt9.map", "nul"})
        write(device, "x"); // to DOS a device's name, never the file
    write("com0.map", "x");
    fs::create_directory("sub");
    struct Case {
        const char* name;
        int error;
    } cases[] = {
        {"missing.map", 53},
        {"nodir\\a.map", 76},
        {"file.txt\\a.map", 76},
        {"sub", 75},
        {"sub\\", 75},
        {".", 75},
        {"", 52},
        {"a+b.map", 64},
        {"*.map", 64},
        {"D:file.txt", 68},
        {"sub\\missing", 53},
        {"..\\..\\..\\..\\..\\..\\", 75},
        {"con.map", 53},
        {"CON.MAP     ", 53},
        {"aux.map", 53},
        {"Clock$.Map", 53},
        {"LPT9.MAP", 53},
        {"NUL", 53},
    };
    for (const auto& c : cases)
        EXPECT_EQ(openError(c.name), c.error) << c.name;
    EXPECT_TRUE(table_.open.empty());
    EXPECT_EQ(openError("com0.map"), 0) << "no device's name";
    EXPECT_EQ(regularFileLength(table_, "CON.MAP", 2), std::nullopt) << "a device is not measured";
}

TEST_F(Channels, UnreadableFile) {
    write("secret.map", "x");
    fs::permissions("secret.map", fs::perms::none);
    if (geteuid() != 0) {
        EXPECT_EQ(openError("secret.map"), 75);
        return;
    }
    // Root reads every file: the ordinary user's case runs in a child with the ids of nobody.
    fs::permissions(scratch_.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    EXPECT_EXIT(
        {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(1);
            _exit(openError("secret.map") == 75 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Channels, ChannelNumbers) {
    write("a.txt", "A");
    EXPECT_EQ(openError("a.txt", 0), 52);
    EXPECT_EQ(openError("a.txt", 256), 52);
    EXPECT_EQ(openError("a.txt", -1), 52);
    EXPECT_EQ(openError("a.txt", 255), 0);
    EXPECT_EQ(openError("a.txt", 255), 55);
    EXPECT_EQ(openError("missing", 255), 55) << "the open channel is found before the file";
    EXPECT_EQ(openError("", 0), 52) << "the name comes first";
    EXPECT_EQ(openError("a+b", 0), 64) << "the name comes first";

    for (int channel : {1, 0, 256}) {
        EXPECT_EQ(errorOf([&] { atEndOfFile(table_, channel); }), 52);
        EXPECT_EQ(errorOf([&] { readField(table_, channel); }), 52);
    }
    closeFile(table_, 7); // not open: nothing happens
    closeFile(table_, 0);
    closeFile(table_, 255);
    closeFile(table_, 255);
    EXPECT_TRUE(table_.open.empty());
}

TEST_F(Channels, EachChannelHoldsItsOwnFile) {
    write("empty.map", "");
    write("big.map", std::string(70000, 'x'));
    openForInput(table_, "empty.map", 1);
    openForInput(table_, "big.map", 2);
    EXPECT_EQ(lengthOfOpenFile(1), 0);
    EXPECT_TRUE(atEndOfFile(table_, 1));
    EXPECT_EQ(lengthOfOpenFile(2), 70000);
}

TEST_F(Channels, ManyFieldsAreReadInOrder) {
    std::string lines;
    for (int i = 0; i < 200; ++i)
        lines += "LINE" + std::to_string(i) + "\r\n";
    write("lines.txt", lines);
    openForInput(table_, "lines.txt", 1);
    std::vector<std::string> fields;
    while (!atEndOfFile(table_, 1))
        fields.push_back(readField(table_, 1));
    ASSERT_EQ(fields.size(), 200u);
    EXPECT_EQ(fields[199], "LINE199");
}

TEST_F(Channels, CtrlZEndsTheFile) {
    write("z.txt", "A\r\n\x1a"
                   "B\r\n");
    openForInput(table_, "z.txt", 1);
    EXPECT_EQ(readAll(1), std::vector<std::string>{"A"});
}

TEST_F(Channels, CloseAllFilesClosesEveryChannel) {
    write("a.txt", "A");
    for (int channel : {1, 2, 200})
        openForInput(table_, "a.txt", channel);
    int fd = table_.open.at(200).dosHandle;
    closeAllFiles(table_);
    EXPECT_TRUE(table_.open.empty());
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the handle is closed";
}

TEST_F(Channels, NoFreeHandleIsFileNotFound) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' own checks need free descriptors";
#endif
    write("a.txt", "A");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    int next = dup(0); // the lowest free descriptor
    ASSERT_GE(next, 0);
    close(next);
    rlimit low = saved;
    low.rlim_cur = rlim_t(next);
    // Nothing but the opening while the limit is low: the sanitizers' checks need descriptors.
    ChannelTable table;
    int error = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    try {
        openForInput(table, "a.txt", 1);
    } catch (const RunError& e) {
        error = e.number();
    }
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(error, 53);
    closeAllFiles(table);
}

TEST_F(Channels, FifoDoesNotHang) {
    ASSERT_EQ(mkfifo("pipe.map", 0600), 0);
    openForInput(table_, "PIPE.MAP", 1); // no writer: opening does not wait for one
    EXPECT_TRUE(atEndOfFile(table_, 1));
}

// Entries of every kind a map name may stand for; opened: whether it is a regular file to
// measure (of 5 bytes).
struct KindCase {
    const char* name;
    bool opened;
};
const KindCase kindCases[] = {
    {"PLAIN.MAP   ", true}, {"LINK.MAP", true},  {"FIFO.MAP", false},    {"SOCK.MAP", false},
    {"TTY.MAP", false},     {"ZERO.MAP", false}, {"NULL.MAP", false},    {"DANGLING.MAP", false},
    {"TOFIFO.MAP", false},  {"DIR.MAP", false},  {"MISSING.MAP", false},
};

// Makes the entries of kindCases in the current directory; the socket's descriptor.
int makeEntriesOfEveryKind() {
    std::ofstream("plain.map") << "12345";
    fs::create_symlink("plain.map", "link.map");
    EXPECT_EQ(mkfifo("fifo.map", 0600), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "sock.map");
    EXPECT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    fs::create_symlink("/dev/tty", "tty.map");
    fs::create_symlink("/dev/zero", "zero.map");
    fs::create_symlink("/dev/null", "null.map");
    fs::create_symlink("missing.map", "dangling.map");
    fs::create_symlink("fifo.map", "tofifo.map");
    fs::create_directory("dir.map");
    return sock;
}

// The highlighted map's length, taken without an open: the same answer as opening it would
// give, for every kind of entry, and no entry of the directory is opened at all.
TEST_F(Channels, RegularFileLengthAnswersAsTheOpenWould) {
    const int sock = makeEntriesOfEveryKind();
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, ".", IN_OPEN), 0);
    for (const KindCase& c : kindCases) {
        EXPECT_EQ(regularFileLength(table_, c.name, 2),
                  c.opened ? std::optional(5LL) : std::nullopt)
            << c.name;
        EXPECT_FALSE(table_.open.contains(2)) << c.name;
    }
    // The directory itself may be read, for the names' letter case; no entry in it is opened.
    alignas(inotify_event) char events[4096];
    const ssize_t got = read(watch, events, sizeof events);
    for (ssize_t at = 0; at < got;) {
        // Events follow each other aligned as the first one is.
        const auto* event =
            static_cast<const inotify_event*>(static_cast<const void*>(events + at));
        EXPECT_EQ(event->len, 0u) << "opened: " << event->name;
        at += ssize_t(sizeof(inotify_event) + event->len);
    }
    close(watch);
    close(sock);
}

TEST_F(Channels, RegularFileLengthFindsAndRaisesAsTheOpenWould) {
    write("a.map", std::string(70000, 'x'));
    EXPECT_EQ(regularFileLength(table_, "A.MAP       ", 2), 70000);
    EXPECT_EQ(regularFileLength(table_, "a.map", 2), 70000);
    // Of two names that differ in letter case only, the one spelled as given.
    write("twin.map", "12345");
    write("TWIN.MAP", "123");
    write("Twin.Map", "1");
    EXPECT_EQ(regularFileLength(table_, "twin.map", 2), 5);
    EXPECT_EQ(regularFileLength(table_, "TWIN.MAP", 2), 3);
    EXPECT_EQ(regularFileLength(table_, "Twin.Map", 2), 1);
    fs::create_directory("sub");
    write("sub/b.map", "12");
    EXPECT_EQ(regularFileLength(table_, "SUB\\B.MAP", 2), 2);
    EXPECT_EQ(regularFileLength(table_, "sub/b.map", 2), 2);
    struct Case {
        const char* name;
        int channel;
        int error;
    } cases[] = {
        {"", 2, 52}, {"a+b.map", 2, 64}, {"*.map", 2, 64}, {"a.map", 0, 52}, {"a.map", 256, 52},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { regularFileLength(table_, c.name, c.channel); }), c.error)
            << c.name << " on " << c.channel;
    openForInput(table_, "a.map", 2);
    EXPECT_EQ(errorOf([&] { regularFileLength(table_, "a.map", 2); }), 55);
}

// A file this process could not open for reading shows no size, as the open would refuse it.
// A 32-bit build without 64-bit time cannot take the status of a file dated after 2038
// (EOVERFLOW): such a map must be measured like any other.
TEST_F(Channels, AFileDatedAfter2038IsMeasured) {
    write("future.map", "123");
    const struct timespec in2040[2] = {{2'208'988'800, 0}, {2'208'988'800, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, "future.map", in2040, 0), 0) << std::strerror(errno);
    EXPECT_EQ(regularFileLength(table_, "FUTURE.MAP", 2), 3);
}

TEST_F(Channels, RegularFileLengthOfAnUnreadableFile) {
    write("secret.map", "x");
    fs::permissions("secret.map", fs::perms::none);
    if (geteuid() != 0) {
        EXPECT_EQ(regularFileLength(table_, "secret.map", 2), std::nullopt);
        return;
    }
    EXPECT_EQ(regularFileLength(table_, "secret.map", 2), 1) << "root reads every file";
    fs::permissions(scratch_.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    EXPECT_EXIT(
        {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(1);
            _exit(regularFileLength(table_, "secret.map", 2) ? 2 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Another program swaps a FIFO and a file over the map, in turn, while it is measured: whatever
// stood under the name when it was looked at, only a regular file is measured, and measuring
// never fails.
TEST_F(Channels, ANameSwappedWhileMeasuredMeasuresOnlyAFile) {
    write("file.keep", "12345");
    ASSERT_EQ(mkfifo("fifo.keep", 0600), 0);
    ASSERT_EQ(::link("file.keep", "x.map"), 0);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop) {
            for (const char* keep : {"fifo.keep", "file.keep"}) {
                if (::link(keep, "swap.tmp") == 0)
                    ::rename("swap.tmp", "x.map"); // the name is never missing
            }
        }
    });
    int opened = 0, refused = 0;
    std::string failure;
    for (int i = 0; i < 20000 && failure.empty(); ++i) {
        try {
            const auto length = regularFileLength(table_, "X.MAP", 2);
            if (!length) {
                ++refused;
                continue;
            }
            ++opened;
            if (*length != 5)
                failure = "measured something that is no regular file";
        } catch (const RunError& e) {
            failure = "error " + std::to_string(e.number());
        }
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(failure, "");
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0) << "the FIFO was never met: the race was not run";
}

TEST_F(Channels, ErrorsNameTheirCallSites) {
    write("a.txt", "");
    openForInput(table_, "a.txt", 1);
    auto whereOf = [](auto&& f) {
        try {
            f();
        } catch (const RunError& e) {
            return e.where();
        }
        return CodeLocation{};
    };
    CodeLocation first = whereOf([&] { readField(table_, 1); });
    CodeLocation second = whereOf([&] { readField(table_, 1); });
    EXPECT_NE(first.offset, second.offset);
}

} // namespace
} // namespace mb
