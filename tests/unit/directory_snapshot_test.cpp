// The snapshot of the current directory: the interpreter's own changes show at once, a change made
// by anyone else is seen by the next look, however soon it comes, and the entries kept answer
// exactly as a pass over the directory would.
#include "base/file_descriptor.h"
#include "base/posix_io.h"
#include "base/texts.h"
#include "dos/directory_snapshot.h"
#include "dos/file_kinds.h"
#include "dos/file_names.h"
#include "dos/mount_table.h"
#include "interpreter/interpreter.h"
#include "missing_tool.h"
#include "scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace mb {
namespace {

namespace fs = std::filesystem;

using Names = std::vector<std::string>;

Names listed(mb::DirectorySnapshot& snapshot, std::string_view pattern) {
    Names names;
    std::vector<PackedName> found;
    for (const PackedName& entry : snapshot.entriesMatching(compileDosPattern(pattern), found))
        names.push_back(entry.text());
    return names;
}

// The names of the current directory that a pattern matches, from a plain pass, in DIR's order.
Names plainListing(std::string_view pattern) {
    Names names;
    for (const auto& entry : fs::directory_iterator("."))
        if (const std::string name = entry.path().filename().string();
            name.size() <= PackedName::longest && matchesDosPattern(pattern, name))
            names.push_back(name);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::pair(upperCase(a), a) < std::pair(upperCase(b), b);
    });
    return names;
}

const std::vector<std::string> programPatterns = {"*.map", "dirlist.kvq", "newboard.kvq",
                                                  "zorvel.*"};

class DirectorySnapshot : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("COMSPEC");
        snapshot_.keepEntriesMatching(programPatterns);
    }
    Names listed(std::string_view pattern) { return mb::listed(snapshot_, pattern); }
    Names entriesInAnyCase(std::string_view name) { return snapshot_.entriesInAnyCase(name); }
    CommandOutput executeCommand(std::string_view command) {
        return interpreter_.execute(command, snapshot_);
    }
    static std::string read(const std::string& name) {
        return mb::readWholeFile(name, SIZE_MAX).value_or("");
    }

    ScratchDirectory scratch_{"snapshot-test-"};
    mb::DirectorySnapshot snapshot_;
    Signals signals_;
    DirectoryChanges changes_;
    CommandInterpreter interpreter_{signals_, changes_};
};

TEST_F(DirectorySnapshot, TheInterpretersOwnChangesShowAtOnce) {
    std::ofstream("newboard.map") << "board";
    std::ofstream("a.map") << "a";
    ASSERT_EQ(listed("*.map"), (Names{"a.map", "newboard.map"}));
    // The commands of start-up, one right after the other.
    executeCommand("REN newboard.map newboard.kvq");
    executeCommand("dir /b *.map>dirlist.kvq");
    EXPECT_EQ(read("dirlist.kvq"), "a.map\r\n");
    EXPECT_EQ(listed("*.map"), Names{"a.map"});
    EXPECT_EQ(entriesInAnyCase("DIRLIST.KVQ"), Names{"dirlist.kvq"});
    EXPECT_EQ(entriesInAnyCase("NEWBOARD.KVQ"), Names{"newboard.kvq"});
    executeCommand("del dirlist.kvq");
    executeCommand("REN newboard.kvq newboard.map");
    EXPECT_EQ(listed("*.map"), (Names{"a.map", "newboard.map"}));
    EXPECT_EQ(entriesInAnyCase("dirlist.kvq"), Names{});
    EXPECT_EQ(entriesInAnyCase("newboard.kvq"), Names{});
    EXPECT_EQ(read("newboard.map"), "board");
}

// Changes by another, made within the same moment as the snapshot was read, are seen by the next
// look: through the watch, and through the times (trusted here at once, so that a change within
// the same second has only the nanoseconds to tell of it).
TEST_F(DirectorySnapshot, AChangeByAnotherIsSeenAtOnce) {
    const mb::DirectorySnapshot::Settings ways[] = {{}, {false, 0}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.watch ? "watch" : "times");
        for (const auto& entry : fs::directory_iterator("."))
            fs::remove_all(entry.path());
        mb::DirectorySnapshot snapshot(way);
        snapshot.keepEntriesMatching(programPatterns);
        std::ofstream("a.map") << "a";
        ASSERT_EQ(mb::listed(snapshot, "*.map"), Names{"a.map"});
        std::ofstream("B.MAP") << "b";
        EXPECT_EQ(mb::listed(snapshot, "*.map"), (Names{"a.map", "B.MAP"}));
        EXPECT_EQ(snapshot.entriesInAnyCase("b.map"), Names{"B.MAP"});
        fs::remove("a.map");
        EXPECT_EQ(snapshot.entriesInAnyCase("A.MAP"), Names{});
    }
}

// While the object lives no descriptor can be opened (EMFILE): a look that needed a pass over
// the directory would fail, one answered from what is known would not.
class NoDescriptorFree {
public:
    NoDescriptorFree() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        rlimit lowered = saved_;
        lowered.rlim_cur = rlim_t(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~NoDescriptorFree() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    NoDescriptorFree(const NoDescriptorFree&) = delete;
    NoDescriptorFree& operator=(const NoDescriptorFree&) = delete;

private:
    rlimit saved_{};
};

// A listing and the error of the pass it made, if it made one.
std::pair<Names, int> listedWithError(mb::DirectorySnapshot& snapshot, std::string_view pattern) {
    Names names;
    std::vector<PackedName> found;
    int error = 0;
    for (const PackedName& entry :
         snapshot.entriesMatching(compileDosPattern(pattern), found, &error))
        names.push_back(entry.text());
    return {names, error};
}

// Changes by another, however many, are applied from the watch's events: the listings and
// lookups answer as a plain pass does, with no pass over the directory after the first (none
// could be made: no descriptor is free for it). A name of another's making is of a type found
// out when it is listed: a directory is never listed.
TEST_F(DirectorySnapshot, ChangesByAnotherUpdateTheSnapshotWithoutAPass) {
    std::ofstream("a.map") << "a";
    std::ofstream("newboard.map") << "board";
    ASSERT_EQ(listed("*.map"), (Names{"a.map", "newboard.map"}));
    for (int i = 0; i < 50; ++i) {
        std::ofstream("m" + std::to_string(i) + ".map") << "m";
        std::ofstream("other" + std::to_string(i) + ".txt") << "o";
    }
    fs::remove("m7.map");
    fs::rename("m8.map", "M8B.MAP");
    fs::rename("other3.txt", "zorvel");
    fs::create_directory("adir.map");
    executeCommand("REN newboard.map newboard.kvq");
    std::ofstream("late.map") << "late";
    const Names all = plainListing("*.map");
    {
        NoDescriptorFree none;
        EXPECT_EQ(listedWithError(snapshot_, "*.map"), std::pair(all, 0));
        EXPECT_EQ(entriesInAnyCase("m8b.map"), Names{"M8B.MAP"});
        EXPECT_EQ(entriesInAnyCase("M7.MAP"), Names{});
        EXPECT_EQ(entriesInAnyCase("ZORVEL"), Names{"zorvel"});
        EXPECT_EQ(entriesInAnyCase("newboard.kvq"), Names{"newboard.kvq"});
    }
    executeCommand("dir /b *.map>dirlist.kvq");
    std::string expected;
    for (const std::string& name : all)
        if (name != "adir.map")
            expected += name + "\r\n";
    EXPECT_EQ(read("dirlist.kvq"), expected);
}

// A change by another before one of the interpreter's own is not taken for part of it: the
// program's own listing command, whose redirection adds an entry of the kind kept.
TEST_F(DirectorySnapshot, AChangeByAnotherBeforeACommandIsNotLost) {
    std::ofstream("a.map") << "a";
    ASSERT_EQ(listed("*.map"), Names{"a.map"});
    std::ofstream("B.MAP") << "b";
    executeCommand("dir /b *.map>dirlist.kvq");
    EXPECT_EQ(read("dirlist.kvq"), "a.map\r\nB.MAP\r\n");
    EXPECT_EQ(entriesInAnyCase("b.map"), Names{"B.MAP"});
    EXPECT_EQ(listed("*.map"), (Names{"a.map", "B.MAP"}));
    // A rename whose source is found by its exact name, with no look at the snapshot before it.
    std::ofstream("c.map") << "c";
    std::ofstream("newboard.map") << "board";
    executeCommand("REN newboard.map newboard.kvq");
    EXPECT_EQ(listed("*.map"), (Names{"a.map", "B.MAP", "c.map"}));
}

// Another program adds and removes maps all the while the interpreter renames a file back and
// forth: whatever the interleaving, the listing afterwards is that of a plain pass.
TEST_F(DirectorySnapshot, ChangesDuringTheInterpretersOwnRenamesAreSeen) {
    std::ofstream("newboard.map") << "board";
    ASSERT_EQ(listed("*.map"), Names{"newboard.map"});
    std::thread other([] {
        for (int i = 0; i < 300; ++i) {
            const std::string name = "x" + std::to_string(i % 40) + ".map";
            if (i % 3 == 2)
                fs::remove(name);
            else
                std::ofstream(name) << i;
        }
    });
    for (int i = 0; i < 150; ++i) {
        executeCommand("REN newboard.map newboard.kvq");
        executeCommand("REN newboard.kvq newboard.map");
    }
    other.join();
    EXPECT_EQ(listed("*.map"), plainListing("*.map"));
    EXPECT_EQ(entriesInAnyCase("newboard.map"), Names{"newboard.map"});
}

// A command that names a program not there yet leaves no view behind that hides it.
TEST_F(DirectorySnapshot, AGameAddedAfterABadCommandIsFound) {
    std::ofstream("a.map") << "a";
    EXPECT_EQ(executeCommand("ZORVEL a.map").messages, Names{"Bad command or file name"});
    std::ofstream("zorvel") << "#!/bin/sh\nexit 0\n";
    fs::permissions("zorvel", fs::perms::owner_all);
    const CommandOutput output = executeCommand("ZORVEL a.map");
    EXPECT_EQ(output.messages, Names{});
    EXPECT_TRUE(output.unfollowed);
}

TEST_F(DirectorySnapshot, AnotherDirectoryHasASnapshotOfItsOwn) {
    std::ofstream("a.map") << "a";
    ASSERT_EQ(listed("*.map"), Names{"a.map"});
    fs::create_directories("sub");
    std::ofstream("sub/z.map") << "z";
    fs::current_path("sub");
    mb::DirectorySnapshot sub;
    sub.keepEntriesMatching(programPatterns);
    EXPECT_EQ(mb::listed(sub, "*.map"), Names{"z.map"});
    fs::current_path("..");
}

// Names kept and names not kept, looked up and listed: the same answers as a pass gives.
TEST_F(DirectorySnapshot, KeptEntriesAnswerAsAPassDoes) {
    const Names names = {
        "A.MAP",       "a.Map",       "a.map",     "b.MAP",       "ab.map",      "a!.map",
        "A.MA",        "x.txt",       "X.TXT",     "dirlist.kvq", "DirList.Kvq", "long-name.map",
        "readme.text", "README.TEXT", "a.map.map", "zorvel",      "Zorvel.Exe",  "zorvelx.exe",
        "zor.exe",     ".map",        "x.y.map",   "abcdefgh.Map"};
    for (const auto& name : names)
        std::ofstream(name) << name;
    struct Case {
        const char* wanted;
        Names found;
    } cases[] = {
        {"a.map", {"A.MAP", "a.Map", "a.map"}}, // kept: in byte order
        {"A.MAP", {"A.MAP", "a.Map", "a.map"}},
        {"dirlist.kvq", {"DirList.Kvq", "dirlist.kvq"}},
        {"c.map", {}},
        {"x.txt", {"X.TXT", "x.txt"}},                   // not kept: a pass
        {"readme.text", {"README.TEXT", "readme.text"}}, // no DOS name at all
        {"LONG-NAME.MAP", {"long-name.map"}},
        {"ZORVEL", {"zorvel"}}, // kept by its base: any extension
        {"zorvel.EXE", {"Zorvel.Exe"}},
        {"zorvel.com", {}},
        {"ZORVELX.EXE", {"zorvelx.exe"}}, // not kept
        {"ZOR.EXE", {"zor.exe"}},
        {"X.Y.MAP", {"x.y.map"}}, // a second dot: not kept
        {".MAP", {".map"}},
    };
    for (int round = 0; round < 3; ++round) { // a pass, the snapshot, then nothing kept
        SCOPED_TRACE(round);
        if (round == 2)
            snapshot_.keepEntriesMatching({});
        for (const auto& c : cases)
            EXPECT_EQ(entriesInAnyCase(c.wanted), c.found) << c.wanted;
        EXPECT_EQ(listed("*.map"), (Names{".map", "a!.map", "A.MAP", "a.Map", "a.map", "ab.map",
                                          "abcdefgh.Map", "b.MAP"}));
        EXPECT_EQ(listed("a.*"), (Names{"A.MA", "A.MAP", "a.Map", "a.map"}));
        EXPECT_EQ(listed("zorvel.*"), (Names{"zorvel", "Zorvel.Exe"}));
        EXPECT_EQ(listed("zorvel.e*"), Names{"Zorvel.Exe"});
    }
}

// A lookup of one name through the snapshot (which answers a name with no spelling in the
// directory without a look at it) finds what the plain lookup does, a look at the name and then
// the lowest spelling in byte order: with the snapshot made by the lookup's own pass, current,
// kept up to date by another's changes, read in times, and where nothing is kept.
TEST_F(DirectorySnapshot, LookupsOfOneNameFindWhatThePlainLookupFinds) {
    for (const char* name : {"newboard.MAP", "NEWBOARD.map", "a.map", "A.MAP", "newboard.kvq",
                             "zorvel", "ZORVEL.EXE", "x.txt"})
        std::ofstream(name) << name;
    for (const char* name : {"dirlist.kvq", "B.MAP", "b.map", "zorvel.com"})
        fs::create_directory(name);
    ASSERT_EQ(::chmod("ZORVEL.EXE", 0755), 0);
    fs::create_symlink("a.map", "Zorvel");
    const Names wanted = {"newboard.map",
                          "NEWBOARD.MAP",
                          "newboard.MAP",
                          "a.map",
                          "A.Map",
                          "b.map",
                          "B.MAP",
                          "dirlist.kvq",
                          "newboard.kvq",
                          "NewBoard.Kvq",
                          "zorvel",
                          "Zorvel.com",
                          "zorvel.exe",
                          "x.txt",
                          "c.map",
                          "missing.kvq",
                          ".",
                          "..",
                          "nul.map",
                          ""};
    const std::function<bool(const std::string&)> tests[] = {
        {}, [](const std::string& e) { return !isDirectory(e); }, isDirectory};
    auto compare = [&](mb::DirectorySnapshot& snapshot) {
        for (const std::string& name : wanted)
            for (std::size_t t = 0; t < std::size(tests); ++t)
                EXPECT_EQ(findEntryInAnyCase(".", name, tests[t], &snapshot),
                          findEntryInAnyCase(".", name, tests[t], nullptr))
                    << '"' << name << "\", test " << t;
        for (const std::string& name : wanted)
            for (auto test : {isRegularEntry, isExecutableEntry})
                EXPECT_EQ(findEntryInAnyCaseByStatus(".", name, test, &snapshot),
                          findEntryInAnyCaseByStatus(".", name, test, nullptr))
                    << '"' << name << '"';
    };
    const mb::DirectorySnapshot::Settings ways[] = {{}, {false, 0}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.watch ? "watch" : "times");
        mb::DirectorySnapshot snapshot(way);
        snapshot.keepEntriesMatching(programPatterns);
        compare(snapshot); // the first lookup's pass
        compare(snapshot); // current
        fs::rename("newboard.MAP", "NewBoard.Map");
        fs::remove("a.map");
        std::ofstream("c.MAP") << "c";
        fs::create_directory("Missing.Kvq");
        compare(snapshot); // another's changes
        snapshot.keepEntriesMatching({});
        compare(snapshot);
        fs::rename("NewBoard.Map", "newboard.MAP");
        std::ofstream("a.map") << "a";
        fs::remove("c.MAP");
        fs::remove("Missing.Kvq");
    }
}

// Only the letters a to z change case: the bytes beside them in the character set, and those past
// 127, are kept as they are when names are looked at and packed.
TEST_F(DirectorySnapshot, OnlyLettersChangeCase) {
    const Names patterns = {"*.{`~", "*.[@^", "*.\xe1\xfa\xe9", "@[`{.*"};
    snapshot_.keepEntriesMatching(patterns);
    const Names names = {"a.{`~",          "b.[@^",    "c.\xe1\xfa\xe9",
                         "d.\xc1\xda\xc9", "@[`{.txt", "`{@[.txt"};
    for (const auto& name : names)
        std::ofstream(name) << name;
    for (int round = 0; round < 2; ++round) { // from a pass, then from the snapshot
        SCOPED_TRACE(round);
        EXPECT_EQ(listed("*.{`~"), Names{"a.{`~"});
        EXPECT_EQ(listed("*.[@^"), Names{"b.[@^"});
        EXPECT_EQ(listed("*.\xe1\xfa\xe9"), Names{"c.\xe1\xfa\xe9"});
        EXPECT_EQ(listed("@[`{.*"), Names{"@[`{.txt"});
        EXPECT_EQ(entriesInAnyCase("A.{`~"), Names{"a.{`~"});
        EXPECT_EQ(entriesInAnyCase("A.[`~"), Names{}); // "[" is no capital "{"
    }
}

// Packed names sort as DIR sorts names: by the name in capitals, then by the name as spelt.
TEST(MountTable, FuseTypesAreLocalOnlyWhenKnownToBe) {
    const std::pair<std::string_view, bool> cases[] = {
        {"fuseblk", true},      {"fuseblk.ntfs-3g", true}, {"fuse.fusefat", true},
        {"fuse.exfat", true},   {"fuse.fuse2fs", true},    {"fuse.sshfs", false},
        {"fuse.rclone", false}, {"fuse.bindfs", false},    {"fuse.mergerfs", false},
        {"fuse", false},        {"fuse.", false},          {"fusefat", false},
        {"ext4", false},
    };
    for (const auto& [type, local] : cases)
        EXPECT_EQ(isLocalFuseType(type), local) << type;
}

TEST(MountTable, GivesTheTypeOfAMountedDevice) {
    struct stat st {};
    ASSERT_EQ(::stat("/proc", &st), 0);
    EXPECT_EQ(mountedTypeOf(st.st_dev), "proc");
    EXPECT_EQ(mountedTypeOf(makedev(4095, 1048575)), "") << "a device mounted nowhere";
}

// A FAT image mounted through fusefat, in a scratch directory, for as long as the object lives.
class FatThroughFuse {
public:
    FatThroughFuse() {
        for (const char* tool : {"fusefat", "mkfs.fat", "fusermount3"})
            if (std::system((withSbin + "command -v " + tool + " >/dev/null 2>&1").c_str()) != 0)
                missing_ = std::string(tool) + " is missing (Debian: fusefat, dosfstools, fuse3)";
        if (!missing_.empty())
            return;
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            missing_ = "no /dev/fuse to use";
            return;
        }
        const std::string image = scratch_.path().string() + "/fat.img";
        mount_ = scratch_.path().string() + "/mount";
        fs::create_directory(mount_);
        if (std::system((withSbin + "truncate -s 16M " + image + " && mkfs.fat " + image +
                         " >/dev/null && fusefat -o rw+ " + image + " " + mount_ + " >/dev/null")
                            .c_str()) != 0) {
            missing_ = "fusefat could not mount a FAT image";
            return;
        }
        // The mount is there when the directory is on FUSE.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            struct statfs f {};
            if (::statfs(mount_.c_str(), &f) == 0 && (f.f_type & 0xFFFFFFFF) == 0x65735546)
                break;
            if (std::chrono::steady_clock::now() > deadline) {
                missing_ = "the fusefat mount did not appear";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        mounted_ = true;
    }
    ~FatThroughFuse() {
        fs::current_path(scratch_.path());
        if (mounted_)
            (void)!std::system(("fusermount3 -u " + mount_).c_str());
    }
    FatThroughFuse(const FatThroughFuse&) = delete;
    FatThroughFuse& operator=(const FatThroughFuse&) = delete;
    const std::string& missing() const { return missing_; }
    const std::string& path() const { return mount_; }

private:
    // mkfs.fat is in /usr/sbin, which an ordinary user's PATH may lack.
    const std::string withSbin = "PATH=$PATH:/usr/sbin:/sbin ";
    ScratchDirectory scratch_{"fuse-fat-test-"};
    std::string mount_;
    std::string missing_;
    bool mounted_ = false;
};

// FAT through fusefat keeps its files in an image of this machine: its changes raise events
// here, so the snapshot is kept by the watch, as on a local file system, and a change by another
// through the mount is seen at once.
TEST(DirectorySnapshotOnFuse, AFatImageIsLocal) {
    FatThroughFuse fat;
    if (!fat.missing().empty())
        FAIL_IN_CI_ELSE_SKIP(fat.missing());
    fs::current_path(fat.path());
    mb::DirectorySnapshot snapshot;
    snapshot.keepEntriesMatching(programPatterns);
    std::ofstream("a.map") << "a";
    ASSERT_EQ(listed(snapshot, "*.map"), Names{"a.map"});
    std::ofstream("b.map") << "b";
    NoDescriptorFree none; // read again, as on a remote file system, the listing would fail
    EXPECT_EQ(listedWithError(snapshot, "*.map"), std::pair(Names{"a.map", "b.map"}, 0));
}

// Through FUSE a write makes the kernel ask the server again for a file's length and times; its
// kind, mode, owner and identity, looked at without them (from the kernel's own record), are
// still those the server gives.
TEST(DirectorySnapshotOnFuse, AFileJustWrittenShowsItsKindAndIdentityWithoutItsLength) {
    FatThroughFuse fat;
    if (!fat.missing().empty())
        FAIL_IN_CI_ELSE_SKIP(fat.missing());
    fs::current_path(fat.path());
    auto expectSameKindAndIdentity = [](const struct stat& part, const struct stat& whole) {
        EXPECT_EQ(part.st_dev, whole.st_dev);
        EXPECT_EQ(part.st_ino, whole.st_ino);
        EXPECT_EQ(part.st_mode, whole.st_mode);
        EXPECT_EQ(part.st_uid, whole.st_uid);
        EXPECT_EQ(part.st_gid, whole.st_gid);
    };
    {
        const FileDescriptor out(
            ::open("dirlist.kvq", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        ASSERT_TRUE(out.valid());
        ASSERT_EQ(::write(out.get(), "A.MAP\r\n", 7), 7);
    }
    struct stat part {
    }, whole{};
    ASSERT_EQ(statusOf(AT_FDCWD, "dirlist.kvq", part, StatusWanted::withoutLengthAndTimes), 0);
    ASSERT_EQ(::lstat("dirlist.kvq", &whole), 0);
    EXPECT_EQ(whole.st_size, 7);
    expectSameKindAndIdentity(part, whole);
    const FileDescriptor in(::open("dirlist.kvq", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(in.valid());
    ASSERT_EQ(statusOf(in.get(), "", part, StatusWanted::withoutLengthAndTimes), 0);
    ASSERT_EQ(::fstat(in.get(), &whole), 0);
    expectSameKindAndIdentity(part, whole);
}

TEST(PackedName, OrderAndSpellingAreThoseOfTheName) {
    Names names = {
        "a.map",        "A.MAP", "a.Map",        "A.map",  "a!.map", "a.ma",         "a",
        "$(x).map",     "_.map", "~.map",        "zz.MAP", "Z.map",  "12345678.abc", "ABCDEFGH.MAP",
        "abcdefgh.mAp", "A B.C", "\xc3\xa9.map", "a.m",    "{}.map"};
    auto byPair = names;
    std::sort(byPair.begin(), byPair.end(), [](const std::string& a, const std::string& b) {
        return std::pair(upperCase(a), a) < std::pair(upperCase(b), b);
    });
    std::vector<PackedName> packed;
    for (const auto& name : names)
        packed.emplace_back(name, DT_REG);
    std::sort(packed.begin(), packed.end());
    Names byPacked;
    for (const auto& p : packed) {
        EXPECT_EQ(p.type(), DT_REG);
        byPacked.push_back(p.text());
    }
    EXPECT_EQ(byPacked, byPair);
}

// PackedName::sort puts the names in the order of comparing them, types and all.
void expectSortedAsCompared(std::vector<PackedName> packed) {
    auto compared = packed;
    std::sort(compared.begin(), compared.end());
    PackedName::sort(packed);
    ASSERT_EQ(packed.size(), compared.size());
    for (std::size_t i = 0; i < packed.size(); ++i) {
        EXPECT_EQ(packed[i].text(), compared[i].text()) << i;
        EXPECT_EQ(packed[i].type(), compared[i].type()) << i;
    }
}

// Sorting many names (a byte at a time) gives the order of comparing them, whatever their types.
TEST(PackedName, SortingManyGivesTheOrderOfComparing) {
    std::mt19937 random(12);
    const std::string_view letters = "aAbBzZ09._-~!\x80\xc3\xe9\xff";
    std::set<std::string> names;
    while (names.size() < 3000) {
        std::string name;
        for (std::size_t k = 1 + random() % PackedName::longest; k > 0; --k)
            name += letters[random() % letters.size()];
        names.insert(name);
    }
    std::vector<PackedName> packed;
    const unsigned char types[] = {DT_REG, DT_UNKNOWN, DT_LNK, DT_DIR};
    for (const auto& name : names)
        packed.emplace_back(name, types[random() % 4]);
    expectSortedAsCompared(packed);
}

// Names that part late, in runs too long to sort by comparing at once: dealt byte after byte,
// through bytes where every name of a run is the same, to the same order.
TEST(PackedName, SortingNamesThatPartLateGivesTheOrderOfComparing) {
    std::mt19937 random(29);
    const std::string_view letters = "aAbB0.";
    std::set<std::string> names;
    while (names.size() < 4000) {
        std::string name = random() % 2 ? "level" : "LEVEL.";
        for (std::size_t k = 1 + random() % (PackedName::longest - name.size()); k > 0; --k)
            name += letters[random() % letters.size()];
        names.insert(name);
    }
    std::vector<PackedName> packed;
    for (const auto& name : names)
        packed.emplace_back(name, random() % 2 ? DT_REG : DT_UNKNOWN);
    expectSortedAsCompared(packed);
}

} // namespace
} // namespace mb
