// The snapshot of the current directory: the interpreter's own changes show at once, a change made
// by anyone else is seen by the next look, however soon it comes, and the entries kept answer
// exactly as a pass over the directory would.
#include "base/posix_io.h"
#include "base/texts.h"
#include "dos/directory_snapshot.h"
#include "interpreter/interpreter.h"
#include "scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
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
    auto compared = packed;
    std::sort(compared.begin(), compared.end());
    PackedName::sort(packed);
    ASSERT_EQ(packed.size(), compared.size());
    for (std::size_t i = 0; i < packed.size(); ++i) {
        EXPECT_EQ(packed[i].text(), compared[i].text()) << i;
        EXPECT_EQ(packed[i].type(), compared[i].type()) << i;
    }
}

} // namespace
} // namespace mb
