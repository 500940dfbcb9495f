// The snapshot of the current directory: the interpreter's own changes show at once, a change made
// by anyone else is seen as soon as the directory's times tell of it, and the entries kept answer
// exactly as a pass over the directory would.
#include "base/texts.h"
#include "dos/directory_snapshot.h"
#include "interpreter/interpreter.h"
#include "scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace mb {
namespace {

namespace fs = std::filesystem;

using Names = std::vector<std::string>;

Names listed(std::string_view pattern) {
    Names names;
    std::vector<PackedName> found;
    for (const PackedName& entry : entriesMatching(compileDosPattern(pattern), found))
        names.push_back(entry.text());
    return names;
}

// Whatever the clock's grain, the directory's times now differ from those of any snapshot.
void moveTheDirectorysTimes() {
    static time_t later = time(nullptr) + 100;
    timespec times[2] = {{0, UTIME_OMIT}, {++later, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, ".", times, 0), 0);
}

class DirectorySnapshot : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("COMSPEC");
        keepEntriesMatching({"*.map", "dirlist.kvq", "newboard.kvq", "zorvel.*"});
    }
    void TearDown() override { keepEntriesMatching({}); }
    static std::string read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    ScratchDirectory scratch_{"snapshot-test-"};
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

TEST_F(DirectorySnapshot, AChangeByAnotherIsSeenWhenTheDirectorysTimesMove) {
    std::ofstream("a.map") << "a";
    ASSERT_EQ(listed("*.map"), Names{"a.map"});
    std::ofstream("B.MAP") << "b";
    moveTheDirectorysTimes();
    EXPECT_EQ(listed("*.map"), (Names{"a.map", "B.MAP"}));
    EXPECT_EQ(entriesInAnyCase("b.map"), Names{"B.MAP"});
}

// A change by another before one of the interpreter's own is not taken for part of it.
TEST_F(DirectorySnapshot, AChangeByAnotherBeforeACommandIsNotLost) {
    std::ofstream("a.map") << "a";
    ASSERT_EQ(listed("*.map"), Names{"a.map"});
    std::ofstream("B.MAP") << "b";
    moveTheDirectorysTimes();
    // The redirection adds an entry of the kind kept, with no look at the directory before it.
    executeCommand("dir /b *.txt>out.map");
    EXPECT_EQ(entriesInAnyCase("b.map"), Names{"B.MAP"});
    EXPECT_EQ(listed("*.map"), (Names{"a.map", "B.MAP", "out.map"}));
}

TEST_F(DirectorySnapshot, AnotherDirectoryIsReadAfresh) {
    std::ofstream("a.map") << "a";
    ASSERT_EQ(listed("*.map"), Names{"a.map"});
    fs::create_directories("sub");
    std::ofstream("sub/z.map") << "z";
    fs::current_path("sub");
    EXPECT_EQ(listed("*.map"), Names{"z.map"});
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
            keepEntriesMatching({});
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
    keepEntriesMatching(patterns);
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
    const std::string_view letters = "aAbBzZ09._-~!";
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
