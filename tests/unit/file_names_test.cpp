#include "base/run_error.h"
#include "dos/file_kinds.h"
#include "dos/file_names.h"
#include "scratch_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace mb {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The canonical text of a name, or "error N".
std::string canonicalOf(std::string_view name, bool allowPattern = false) {
    try {
        return canonicalName(name, allowPattern).text();
    } catch (const RunError& e) {
        return "error " + std::to_string(e.number());
    }
}

TEST(FileNames, CanonicalForm) {
    struct Case {
        std::string name, canonical;
    } cases[] = {
        // Letter case and the blanks of a 12-character cell.
        {"a.map", "C:A.MAP"},
        {"A.MAP       ", "C:A.MAP"},
        {"MixEd.Map", "C:MIXED.MAP"},
        {"A B.MAP", "C:A B.MAP"},
        {"ABCDEFG .MAP", "C:ABCDEFG .MAP"},
        {"\xe9t\xe9.map", "C:\xe9T\xe9.MAP"}, // only a to z change
        // 8.3: a ninth character starts the extension, a fourth one of it is dropped.
        {"ABCDEFGHIJ", "C:ABCDEFGH.IJ"},
        {"ABCDEFGHIJKLMN", "C:ABCDEFGH.IJK"},
        {"NAME.TEXT", "C:NAME.TEX"},
        {"ABCDEFGHI.MAP", "error 64"}, // the ninth character already began the extension
        {"NAME.", "C:NAME"},
        {"A.B.C", "error 64"},
        // Drives and separators.
        {"C:A.MAP", "C:A.MAP"},
        {"c:\\dir\\a.map", "C:\\DIR\\A.MAP"},
        {"/dir/sub/a.map", "C:\\DIR\\SUB\\A.MAP"},
        {"\\", "C:\\"},
        {"dir//a.map", "C:DIR\\A.MAP"},
        {"D:A.MAP", "error 68"},
        {"a:\\x", "error 68"},
        {"", "error 52"},
        // "." and "..".
        {".\\A.MAP", "C:A.MAP"},
        {"\\DIR\\.\\A.MAP", "C:\\DIR\\A.MAP"},
        {"\\DIR\\..\\A.MAP", "C:\\A.MAP"},
        {"\\..\\A.MAP", "error 64"},
        {"..\\A.MAP", "C:..\\A.MAP"},
        {"DIR\\..\\..\\..\\A.MAP", "C:..\\..\\A.MAP"},
        {"...", "error 64"},
        {".MAP", "error 64"},
        {"..A", "error 64"},
        {"DIR\\.X\\A", "error 64"},
        // Forbidden characters, checked even where 8.3 would drop them.
        {"A+B.MAP", "error 64"},
        {"A,B.MAP", "error 64"},
        {"A;B.MAP", "error 64"},
        {"A\"B", "error 64"},
        {"A<B", "error 64"},
        {"A=B", "error 64"},
        {"A>B", "error 64"},
        {"A[B", "error 64"},
        {"A]B", "error 64"},
        {"A|B", "error 64"},
        {"C:A:B", "error 64"},
        {"A\tB", "error 64"},
        {"A\0B"s, "error 64"},
        {"A.MAP     +", "error 64"},
        // Patterns.
        {"*.MAP", "error 64"},
        {"A?.MAP", "error 64"},
        {"DIR\\*.MAP", "error 64"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(canonicalOf(c.name), c.canonical) << '"' << c.name << '"';
}

TEST(FileNames, PatternsWhenAllowed) {
    CanonicalName n = canonicalName("dir\\*.map", true);
    EXPECT_TRUE(n.pattern);
    EXPECT_EQ(n.text(), "C:DIR\\*.MAP");
    EXPECT_FALSE(canonicalName("A.MAP", true).pattern);
}

TEST(FileNames, KeepsTheGivenSpellingTruncatedAlike) {
    CanonicalName n = canonicalName("Dir\\..\\..\\sub\\LongFile.Name", false);
    EXPECT_EQ(n.parentSteps, 1);
    EXPECT_EQ(n.components, (std::vector<std::string>{"SUB", "LONGFILE.NAM"}));
    EXPECT_EQ(n.given, (std::vector<std::string>{"sub", "LongFile.Nam"}));
}

TEST(FileNames, PathOfAtMost129Characters) {
    std::string dirs; // 13 directories: "C:" and 117 characters
    for (int i = 0; i < 13; ++i)
        dirs += "\\ABCDEFGH";
    EXPECT_EQ(canonicalOf(dirs + "\\ABCDEF.MA").size(), 129u);
    EXPECT_EQ(canonicalOf(dirs + "\\ABCDEF.MAP"), "error 64");
    // What 8.3 drops does not count; ".." gives room back.
    EXPECT_EQ(canonicalOf(dirs + "\\ABCDE.MAPxxxxxxxxxxxxxxxxx").size(), 129u);
    EXPECT_EQ(canonicalOf(dirs + "\\X\\..\\ABCDEF.MA").size(), 129u);

    // A relative name counts as though it stood in the root: "C:\" and its components.
    std::string relative = dirs.substr(1);
    EXPECT_NE(canonicalOf(relative + "\\ABCDEF.MA"), "error 64");
    EXPECT_EQ(canonicalOf(relative + "\\ABCDEF.MAP"), "error 64");
    EXPECT_NE(canonicalOf("..\\..\\..\\" + relative + "\\ABCDEF.MA"), "error 64");
}

// The plain names' short way gives what the canonical form gives, and takes the page's names.
TEST(FileNames, PlainGivenPathIsTheCanonicalFormsPath) {
    auto expectSame = [](const std::string& name) {
        std::string path = "left over";
        if (!plainGivenPath(name, path))
            return false;
        std::string expected;
        try {
            expected = givenHostPath(canonicalName(name));
        } catch (const RunError& e) {
            ADD_FAILURE() << '"' << name << "\" raises " << e.number() << ", taken as plain";
            return true;
        }
        EXPECT_EQ(path, expected) << '"' << name << '"';
        return true;
    };
    for (std::string name :
         {"a.map", "A.MAP       ", "ABCDEFGH.MAP", "MixEd.Map", "A B.MAP", "ABCDEFGHIJKLMN",
          "NAME.TEXT", "NAME.", "abc         ", "\xe9t\xe9.map"})
        EXPECT_TRUE(expectSame(name)) << '"' << name << "\" is plain";
    for (std::string name : {"", ".", "..", ".MAP", "A.B.C", "C:A.MAP", "D:A", "DIR\\A.MAP",
                             "dir/a", "*.MAP", "A?", "A+B", "A\tB", "ABCDEFGHI.MAP"})
        EXPECT_FALSE(expectSame(name)) << '"' << name << "\" is not plain";
    // Names drawn from the characters that matter to the canonical form.
    constexpr std::string_view alphabet = "aZ. \\/:*?+;[|\t\x01\xe9~";
    unsigned seed = 29;
    for (int i = 0; i < 20000; ++i) {
        std::string name;
        seed = seed * 1103515245u + 12345u;
        const unsigned length = (seed >> 16) % 16;
        for (unsigned k = 0; k < length; ++k) {
            seed = seed * 1103515245u + 12345u;
            name += alphabet[(seed >> 16) % alphabet.size()];
        }
        expectSame(name);
    }
}

// A fresh directory that is the current directory while the test runs.
class HostMatching : public ::testing::Test {
protected:
    static void makeFile(const fs::path& p) { std::ofstream(p) << p.filename().string(); }
    static std::string hostOf(std::string_view name) { return hostPath(canonicalName(name)); }

    ScratchDirectory scratch_{"fn"}; // a DOS name, for the absolute names
    const fs::path& dir_ = scratch_.path();
};

TEST_F(HostMatching, FindsAnEntryInAnyLetterCase) {
    makeFile("a.map");
    EXPECT_EQ(hostOf("A.MAP       "), "a.map");
    EXPECT_EQ(hostOf("A.map"), "a.map");
}

TEST_F(HostMatching, PrefersTheEntrySpelledAsGiven) {
    makeFile("A.MAP");
    makeFile("a.map");
    makeFile("A.map");
    EXPECT_EQ(hostOf("a.map"), "a.map");
    EXPECT_EQ(hostOf("A.MAP"), "A.MAP");
    EXPECT_EQ(hostOf("A.map  "), "A.map");
    // No exact spelling: the same entry every time.
    EXPECT_EQ(hostOf("a.Map"), "A.MAP");
}

// A test given the entry's own status tells the kinds as one that looks again would: a link
// by what it leads to, whether the name is spelled as given or found in another letter case.
TEST_F(HostMatching, KindsFromTheStatusGivenFollowLinks) {
    makeFile("plain.com");
    makeFile("tool");
    ASSERT_EQ(::chmod("tool", 0755), 0);
    fs::create_directory("dir.com");
    fs::create_symlink("tool", "link");
    fs::create_symlink("plain.com", "tolink.com");
    fs::create_symlink("nowhere", "dangling.com");
    fs::create_symlink("dir.com", "todir.com");
    struct Case {
        const char* name;
        bool regular, executable;
    };
    for (const Case& c :
         {Case{"plain.com", true, false}, Case{"PLAIN.COM", true, false}, Case{"tool", true, true},
          Case{"TOOL", true, true}, Case{"link", true, true}, Case{"LINK", true, true},
          Case{"tolink.com", true, false}, Case{"dir.com", false, false},
          Case{"dangling.com", false, false}, Case{"TODIR.COM", false, false}}) {
        SCOPED_TRACE(c.name);
        const auto regular = findEntryInAnyCaseByStatus(".", c.name, isRegularEntry);
        const auto executable = findEntryInAnyCaseByStatus(".", c.name, isExecutableEntry);
        EXPECT_EQ(regular.has_value(), c.regular);
        EXPECT_EQ(executable.has_value(), c.executable);
        EXPECT_EQ(regular.has_value(), findEntryInAnyCase(".", c.name, isRegularFile).has_value());
        EXPECT_EQ(executable.has_value(),
                  findEntryInAnyCase(".", c.name, isExecutableFile).has_value());
    }
}

TEST_F(HostMatching, MatchesDirectoriesOnTheWay) {
    fs::create_directories("Maps/Old");
    makeFile("Maps/Old/x.map");
    EXPECT_EQ(hostOf("MAPS\\OLD\\X.MAP"), "Maps/Old/x.map");
    EXPECT_EQ(hostOf("maps/old/../old/./x.map"), "Maps/Old/x.map");
    EXPECT_EQ(hostOf(("C:" + (dir_ / "MAPS/OLD/X.MAP").string())),
              (dir_ / "Maps/Old/x.map").string())
        << "an absolute name starts at the root";
}

TEST_F(HostMatching, ParentStepsLeaveTheCurrentDirectory) {
    fs::create_directory("Sub");
    makeFile("Top.map");
    fs::current_path("Sub");
    EXPECT_EQ(hostOf("..\\TOP.MAP"), "../Top.map");
    EXPECT_EQ(hostOf(".."), "..");
    EXPECT_EQ(hostOf("."), ".");
}

TEST_F(HostMatching, NoMatchKeepsTheGivenSpelling) {
    EXPECT_EQ(hostOf("Missing.Map"), "Missing.Map");
    EXPECT_EQ(hostOf("NoDir\\X.Map"), "NoDir/X.Map");
    // Entries whose names the DOS file system could not hold are never matched.
    makeFile("longfilename.map");
    EXPECT_EQ(hostOf("longfilename"), "longfile.nam");
}

} // namespace
} // namespace mb
