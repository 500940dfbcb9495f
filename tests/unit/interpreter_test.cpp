#include "base/kernel_signal_action.h"
#include "base/run_error.h"
#include "dos/directory_snapshot.h"
#include "interpreter/directory_changes.h"
#include "interpreter/dos_view.h"
#include "interpreter/interpreter.h"
#include "io/signals.h"

#include "scoped_env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace mb {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Each test runs in a fresh directory "work" of its own; what the interpreter writes to standard
// output is captured in a file beside it.
class Interpreter : public ::testing::Test {
protected:
    CommandOutput output_; // what the last command run said of the terminal
    void SetUp() override {
        char pattern[] = "/tmp/mapbrowser-interp-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directory(root_ / "work");
        previous_ = fs::current_path();
        fs::current_path(root_ / "work");
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(root_);
    }

    // Runs a command; the result is what it wrote to standard output. With descriptorLimit, the
    // command alone runs with that soft limit of descriptors (RLIMIT_NOFILE).
    std::string run(std::string_view command, std::optional<rlim_t> descriptorLimit = {}) {
        std::fflush(stdout);
        fs::path capture = root_ / "stdout.txt";
        int out = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int saved = ::dup(STDOUT_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::close(out);
        struct Restore {
            int saved;
            ~Restore() {
                ::dup2(saved, STDOUT_FILENO);
                ::close(saved);
            }
        } restore{saved};
        struct rlimit descriptors {};
        if (descriptorLimit) {
            EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &descriptors), 0);
            struct rlimit limit = descriptors;
            limit.rlim_cur = *descriptorLimit;
            EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
        }
        output_ = interpreter_->execute(command, *directory_);
        if (descriptorLimit)
            ::setrlimit(RLIMIT_NOFILE, &descriptors);
        return readFile(capture);
    }

    // A program that records its arguments, one per line, into root/<record> and writes "ran".
    fs::path recorder(const fs::path& where, const std::string& record) {
        writeFile(where, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                             (root_ / record).string() + "'\necho ran\n");
        fs::permissions(where, fs::perms::owner_all);
        return where;
    }
    std::vector<std::string> recorded(const std::string& record) {
        return lines(readFile(root_ / record));
    }

    // The snapshot of the directory where the commands run; a new one for another directory.
    void newDirectorySnapshot() { directory_.emplace(); }
    // The record of the changes and the interpreter of a run; new ones as at the start of
    // another run.
    void newRun() {
        interpreter_.reset();
        changes_ = std::make_unique<DirectoryChanges>();
        interpreter_.emplace(signals_, *changes_);
    }
    DirectoryChanges& changes() { return *changes_; }

    fs::path root_;
    fs::path previous_;
    std::optional<DirectorySnapshot> directory_{std::in_place};
    ScopedEnv comspec_{"COMSPEC", nullptr};
    // DOSBox its own way, whatever the display, unless a test asks for the DOS view.
    ScopedEnv dosView_{"MAPBROWSER_DOS_VIEW", "window"};
    Signals signals_;
    std::unique_ptr<DirectoryChanges> changes_ = std::make_unique<DirectoryChanges>();
    std::optional<CommandInterpreter> interpreter_{std::in_place, signals_, *changes_};
};

constexpr const char* duplicate = "Duplicate file name or file not found\r\n";

TEST_F(Interpreter, RenFindsTheSourceInAnyCase) {
    writeFile("NewBoard.Map", "board");
    EXPECT_EQ(run("REN newboard.map newboard.kvq"), "");
    EXPECT_FALSE(fs::exists("NewBoard.Map"));
    EXPECT_EQ(readFile("newboard.kvq"), "board");
}

TEST_F(Interpreter, RenPrefersTheExactSpelling) {
    writeFile("a.map", "lower");
    writeFile("A.MAP", "upper");
    EXPECT_EQ(run("rename A.MAP b.map"), "");
    EXPECT_EQ(readFile("a.map"), "lower");
    EXPECT_EQ(readFile("b.map"), "upper");
}

TEST_F(Interpreter, RenNeverReplaces) {
    writeFile("newboard.map", "game's board");
    writeFile("newboard.kvq", "left over");
    EXPECT_EQ(run("REN newboard.map newboard.kvq"), duplicate);
    EXPECT_EQ(readFile("newboard.map"), "game's board");
    EXPECT_EQ(readFile("newboard.kvq"), "left over");
}

// Two names that differ in letter case are two files: a target free in its exact spelling is
// taken, and the file under the other spelling stays as it is.
TEST_F(Interpreter, RenToANameTakenOnlyInAnotherCaseKeepsBoth) {
    for (const char* other : {"NEWBOARD.KVQ", "NewBoard.kvq"}) {
        SCOPED_TRACE(other);
        writeFile("newboard.map", "game's board");
        writeFile(other, "left over");
        EXPECT_EQ(run("REN newboard.map newboard.kvq"), "");
        EXPECT_FALSE(fs::exists("newboard.map"));
        EXPECT_EQ(readFile("newboard.kvq"), "game's board");
        EXPECT_EQ(readFile(other), "left over");
        fs::remove("newboard.kvq");
        fs::remove(other);
    }
}

TEST_F(Interpreter, RenOfAMissingFileChangesNothing) {
    EXPECT_EQ(run("REN newboard.kvq newboard.map"), duplicate);
    EXPECT_TRUE(fs::is_empty("."));
    writeFile("a.map", "a");
    EXPECT_EQ(run("REN a.map ../outside.map"), duplicate); // never a move out of the directory
    EXPECT_EQ(readFile("a.map"), "a");
}

TEST_F(Interpreter, DelRemovesAFileFoundInAnyCase) {
    writeFile("DirList.KVQ", "x");
    writeFile("keep.kvq", "y");
    EXPECT_EQ(run("del dirlist.kvq"), "");
    EXPECT_FALSE(fs::exists("DirList.KVQ"));
    EXPECT_TRUE(fs::exists("keep.kvq"));
}

TEST_F(Interpreter, DelOfAMissingFileOrADirectory) {
    EXPECT_EQ(run("ERASE dirlist.kvq"), "File not found\r\n");
    fs::create_directory("sub");
    EXPECT_EQ(run("DEL sub"), "File not found\r\n");
    EXPECT_TRUE(fs::is_directory("sub"));
}

// Every entry of the current directory with what it holds.
std::map<std::string, std::string> entries() {
    std::map<std::string, std::string> all;
    for (const auto& entry : fs::directory_iterator("."))
        all[entry.path().filename().string()] = readFile(entry.path());
    return all;
}

// The current directory emptied, then holding a map and a DIRLIST.KVQ of the user's.
void startWithAMapAndTheUsersList() {
    for (const auto& entry : fs::directory_iterator("."))
        fs::remove(entry.path());
    writeFile("DIRLIST.KVQ", "the user's");
    writeFile("a.map", "a");
}

// A name that a redirection wrote stands for that file and no other: DEL removes it, or, when a
// program took it away, nothing, never a file that only shares the name in other letters.
TEST_F(Interpreter, DelOfAWrittenListRemovesOnlyThatFile) {
    struct Case {
        const char* name;
        void (*meanwhile)();
        const char* message;
        std::map<std::string, std::string> left;
    } cases[] = {
        {"kept", [] {}, "", {{"DIRLIST.KVQ", "the user's"}, {"a.map", "a"}}},
        {"removed",
         [] { fs::remove("dirlist.kvq"); },
         "File not found\r\n",
         {{"DIRLIST.KVQ", "the user's"}, {"a.map", "a"}}},
        {"replaced",
         [] {
             fs::remove("dirlist.kvq");
             writeFile("dirlist.kvq", "a program's");
         },
         "File not found\r\n",
         {{"DIRLIST.KVQ", "the user's"}, {"a.map", "a"}, {"dirlist.kvq", "a program's"}}},
        {"renamed_in_capitals_over_the_users",
         [] { fs::rename("dirlist.kvq", "DIRLIST.KVQ"); },
         "",
         {{"a.map", "a"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startWithAMapAndTheUsersList();
        ASSERT_EQ(run("dir /b *.map>dirlist.kvq"), "");
        c.meanwhile();
        EXPECT_EQ(run("del dirlist.kvq"), c.message);
        EXPECT_EQ(entries(), c.left);
        EXPECT_EQ(run("del dirlist.kvq"), "File not found\r\n")
            << "a second DEL takes no other file";
        EXPECT_EQ(entries(), c.left);
    }
}

// A list written again after DEL took the first one is that run's file again: DEL removes it,
// and once more finds nothing, while a user's file in other letters stays throughout.
TEST_F(Interpreter, DelOfAListWrittenAgainAfterDel) {
    writeFile("DIRLIST.KVQ", "the user's");
    writeFile("a.map", "a");
    for (int listing = 1; listing <= 2; ++listing) {
        SCOPED_TRACE("listing " + std::to_string(listing));
        ASSERT_EQ(run("dir /b *.map>dirlist.kvq"), "");
        EXPECT_EQ(readFile("dirlist.kvq"), "a.map\r\n");
        EXPECT_EQ(run("del dirlist.kvq"), "");
        EXPECT_EQ(run("del dirlist.kvq"), "File not found\r\n");
        EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"DIRLIST.KVQ", "the user's"},
                                                                 {"a.map", "a"}}));
    }
}

// Once DEL removed the list, its name stands for no file: a new file made under it, which on many
// file systems gets the freed inode number again, is another's and stays.
TEST_F(Interpreter, DelAfterTheListsInodeIsReusedKeepsTheNewFile) {
    writeFile("a.map", "a");
    ASSERT_EQ(run("dir /b *.map>dirlist.kvq"), "");
    EXPECT_EQ(run("del dirlist.kvq"), "");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        writeFile("dirlist.kvq", "a program's");
        EXPECT_EQ(run("del dirlist.kvq"), "File not found\r\n");
        EXPECT_EQ(readFile("dirlist.kvq"), "a program's");
        fs::remove("dirlist.kvq"); // the next one may take the same inode again
    }
}

// REN back of a file that an earlier REN moved gives it the spelling it had; every other file
// stays as it is.
TEST_F(Interpreter, RenBackRestoresTheSpellingTheFileHad) {
    const std::vector<std::map<std::string, std::string>> directories = {
        {{"NEWBOARD.MAP", "board"}},
        {{"NewBoard.Map", "board"}},
        {{"NEWBOARD.MAP", "a map"}, {"newboard.map", "board"}},
        {{"newboard.map", "board"}, {"NEWBOARD.KVQ", "the user's"}},
    };
    for (const auto& directory : directories) {
        SCOPED_TRACE(directory.begin()->first);
        for (const auto& entry : fs::directory_iterator("."))
            fs::remove(entry.path());
        for (const auto& [name, content] : directory)
            writeFile(name, content);
        EXPECT_EQ(run("REN newboard.map newboard.kvq"), "");
        EXPECT_EQ(readFile("newboard.kvq"), "board");
        EXPECT_EQ(run("REN newboard.kvq newboard.map"), "");
        EXPECT_EQ(entries(), directory);
    }
}

// Only the file that was moved goes back, and only to its own name.
TEST_F(Interpreter, RenBackTakesNoOtherFileAndReplacesNothing) {
    writeFile("NEWBOARD.MAP", "board");
    ASSERT_EQ(run("REN newboard.map newboard.kvq"), "");
    writeFile("NEWBOARD.MAP", "a program's board");
    EXPECT_EQ(run("REN newboard.kvq newboard.map"), duplicate);
    EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"NEWBOARD.MAP", "a program's board"},
                                                             {"newboard.kvq", "board"}}));

    fs::remove("NEWBOARD.MAP");
    fs::remove("newboard.kvq");
    writeFile("newboard.kvq", "a program's file");
    EXPECT_EQ(run("REN newboard.kvq newboard.map"), duplicate);
    EXPECT_EQ(entries(),
              (std::map<std::string, std::string>{{"newboard.kvq", "a program's file"}}));
}

// The undoing of a fatal signal's handler, by system calls alone, does what DEL of the list and
// REN back do, by the names recorded: the file this run made, the file it moved, and no other.
TEST_F(Interpreter, UndoingWithoutAllocationRemovesOnlyTheListThisRunWrote) {
    struct Case {
        const char* name;
        void (*meanwhile)();
        bool removed;
        std::map<std::string, std::string> left;
    } cases[] = {
        {"kept", [] {}, true, {{"DIRLIST.KVQ", "the user's"}, {"a.map", "a"}}},
        {"removed",
         [] { fs::remove("dirlist.kvq"); },
         false,
         {{"DIRLIST.KVQ", "the user's"}, {"a.map", "a"}}},
        {"replaced",
         [] {
             fs::remove("dirlist.kvq");
             writeFile("dirlist.kvq", "a program's");
         },
         false,
         {{"DIRLIST.KVQ", "the user's"}, {"a.map", "a"}, {"dirlist.kvq", "a program's"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startWithAMapAndTheUsersList();
        ASSERT_EQ(run("dir /b *.map>dirlist.kvq"), "");
        c.meanwhile();
        EXPECT_EQ(changes().removeCreatedFileSignalSafe("DIRLIST.KVQ"), c.removed);
        EXPECT_EQ(entries(), c.left);
        EXPECT_FALSE(changes().removeCreatedFileSignalSafe("dirlist.kvq"))
            << "a second removal takes no file";
        EXPECT_EQ(entries(), c.left);
    }
}

TEST_F(Interpreter, UndoingWithoutAllocationMovesTheGamesFileBackAndReplacesNothing) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> directory;
        void (*meanwhile)();
        bool movedBack;
        std::map<std::string, std::string> left; // empty: the directory as it was
    } cases[] = {
        {"capitals", {{"NEWBOARD.MAP", "board"}}, [] {}, true, {}},
        {"own_spelling", {{"NewBoard.Map", "board"}}, [] {}, true, {}},
        {"beside_another_case",
         {{"NEWBOARD.MAP", "a map"}, {"newboard.map", "board"}},
         [] {},
         true,
         {}},
        {"name_taken_meanwhile",
         {{"NEWBOARD.MAP", "board"}},
         [] { writeFile("NEWBOARD.MAP", "a program's board"); },
         false,
         {{"NEWBOARD.MAP", "a program's board"}, {"newboard.kvq", "board"}}},
        {"backup_replaced_meanwhile",
         {{"NEWBOARD.MAP", "board"}},
         [] {
             fs::remove("newboard.kvq");
             writeFile("newboard.kvq", "a program's file");
         },
         false,
         {{"newboard.kvq", "a program's file"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator("."))
            fs::remove(entry.path());
        for (const auto& [name, content] : c.directory)
            writeFile(name, content);
        ASSERT_EQ(run("REN newboard.map newboard.kvq"), "");
        c.meanwhile();
        EXPECT_EQ(changes().renameFileBackSignalSafe("newboard.kvq", "newboard.map"), c.movedBack);
        const auto expected = c.left.empty() ? c.directory : c.left;
        EXPECT_EQ(entries(), expected);
        EXPECT_FALSE(changes().renameFileBackSignalSafe("newboard.kvq", "newboard.map"));
        EXPECT_EQ(entries(), expected);
    }
}

// The file open on a descriptor is known as the list only when it is the one the redirection
// created and wrote whole.
TEST_F(Interpreter, KnowsTheFileItsRedirectionWrote) {
    auto openedIsWritten = [this](const char* name) {
        int fd = ::open(name, O_RDONLY | O_CLOEXEC);
        bool written = fd >= 0 && changes().isCreatedFile("dirlist.kvq", fd);
        if (fd >= 0)
            ::close(fd);
        return written;
    };
    writeFile("a.map", "a");
    writeFile("DIRLIST.KVQ", "the user's");
    EXPECT_FALSE(openedIsWritten("DIRLIST.KVQ"));
    ASSERT_EQ(run("dir /b *.map>dirlist.kvq"), "");
    EXPECT_TRUE(openedIsWritten("dirlist.kvq"));
    EXPECT_FALSE(openedIsWritten("DIRLIST.KVQ"));
    fs::remove("dirlist.kvq");
    writeFile("dirlist.kvq", "a program's");
    EXPECT_FALSE(openedIsWritten("dirlist.kvq"));
}

// A file size limit stands in for a full disk: a listing written in part leaves no list file, not
// even the old one, and is not taken as written.
TEST_F(Interpreter, AListingThatCannotBeWrittenWholeLeavesNoFile) {
    for (int i = 0; i < 100; ++i)
        writeFile("map" + std::to_string(i) + ".map", "m");
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    // Room for the message in the file that takes standard output here, not for the listing.
    for (rlim_t bytes : {rlim_t(30), rlim_t(40)}) {
        SCOPED_TRACE(bytes);
        writeFile("dirlist.kvq", "an old list\r\n");
        struct rlimit limit = saved;
        limit.rlim_cur = bytes;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        std::string said = run("dir /b *.map>dirlist.kvq");
        ::setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(said, "Insufficient disk space\r\n");
        EXPECT_FALSE(fs::exists("dirlist.kvq"));
        EXPECT_EQ(run("del dirlist.kvq"), "File not found\r\n");
    }
    std::signal(SIGXFSZ, savedSignal);
}

// The lowest descriptor numbers that are free now, in order.
std::vector<rlim_t> freeDescriptors(std::size_t count) {
    std::vector<rlim_t> free;
    for (int fd = 0; free.size() < count; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            free.push_back(rlim_t(fd));
    return free;
}

// With no descriptor free for the step named, a listing leaves no list file (not even the old
// one), says why, and is not taken as written. A command run here takes, in order, the first two
// free descriptors for the capture of standard output, then the first again for the file of its
// redirection, the third to hold that file and the fourth to read the directory.
struct DescriptorShortage {
    const char* step;
    std::size_t firstRefused; // index among the free descriptors
    const char* said;
};

TEST_F(Interpreter, AListingShortOfDescriptorsLeavesNoFile) {
    for (const DescriptorShortage& c :
         {DescriptorShortage{"holding the list file", 2, "File creation error\r\n"},
          DescriptorShortage{"reading the directory", 3, "Too many open files\r\n"}}) {
        SCOPED_TRACE(c.step);
        newRun(); // as at the start of a run: no file held from before
        newDirectorySnapshot();
        writeFile("a.map", "a");
        writeFile("dirlist.kvq", "an old list\r\n");
        const rlim_t limit = freeDescriptors(c.firstRefused + 1)[c.firstRefused];
        EXPECT_EQ(run("dir /b *.map>dirlist.kvq", limit), c.said);
        EXPECT_FALSE(fs::exists("dirlist.kvq"));
        EXPECT_EQ(run("del dirlist.kvq"), "File not found\r\n");
        // With descriptors to spare, the same listing is written whole.
        EXPECT_EQ(run("dir /b *.map>dirlist.kvq"), "");
        EXPECT_EQ(readFile("dirlist.kvq"), "a.map\r\n");
    }
}

// The map files of a directory that also holds names DOS could not hold and entries that are no
// regular files.
void makeMixedDirectory() {
    for (const char* name :
         {"b.map", "A.MAP", "c.MaP", "zz.MAP", "notes.txt", "longname1.map", "x.mapx", "sp ace.map",
          "two.dots.map", "\xc3\xa9t\xc3\xa9.map", "plus+.map", "$(x).map", "new\nline.map",
          // DOS's devices, whatever the extension: no files to DOS. Their neighbours are.
          "con.map", "AUX.MAP", "Nul.map", "prn.map", "com1.map", "COM9.MAP", "lpt1.map",
          "lpt9.map", "clock$.map", "com0.map", "lpt10.map", "console.map"})
        writeFile(name, "data");
    fs::create_directory("sub.map");
    fs::create_symlink("b.map", "link.map");
    fs::create_symlink("nowhere", "gone.map");
}

constexpr const char* mixedListing =
    "$(x).map\r\nA.MAP\r\nb.map\r\nc.MaP\r\ncom0.map\r\nconsole.map\r\nlink.map\r\nlpt10.map\r\n"
    "zz.MAP\r\n";

TEST_F(Interpreter, DirListsHoldableRegularFilesSortedInCaps) {
    makeMixedDirectory();
    EXPECT_EQ(run("DIR /B *.MAP"), mixedListing);
    EXPECT_EQ(run("dir /b *.txt"), "notes.txt\r\n");
    EXPECT_EQ(run("dir /b notes"), "notes.txt\r\n"); // a name without extension: any extension
}

TEST_F(Interpreter, DirRedirectsTheListingIntoAFreshFile) {
    makeMixedDirectory();
    writeFile("dirlist.kvq", "an old list that is much longer than the new one\r\n");
    EXPECT_EQ(run("dir /b *.map>dirlist.kvq"), "");
    EXPECT_EQ(readFile("dirlist.kvq"), mixedListing);
}

TEST_F(Interpreter, DirWithoutMatchTellsTheScreenNotTheList) {
    EXPECT_EQ(run("dir /b *.map>dirlist.kvq"), "File not found\r\n");
    EXPECT_EQ(readFile("dirlist.kvq"), "");
}

TEST_F(Interpreter, RedirectionNeverWritesThroughAPlantedLink) {
    writeFile(root_ / "victim", "precious");
    fs::create_symlink(root_ / "victim", "dirlist.kvq");
    writeFile("a.map", "a");
    EXPECT_EQ(run("dir /b *.map > dirlist.kvq"), "");
    EXPECT_EQ(readFile(root_ / "victim"), "precious");
    EXPECT_FALSE(fs::is_symlink("dirlist.kvq"));
    EXPECT_EQ(readFile("dirlist.kvq"), "a.map\r\n");
}

TEST_F(Interpreter, ProgramFoundInAnyCaseInTheCurrentDirectory) {
    recorder("zorvel", "args");
    ASSERT_TRUE(findProgram("ZORVEL"));
    EXPECT_EQ(findProgram("ZORVEL")->path(), "./zorvel");
    EXPECT_EQ(run(" ZORVEL A.MAP        noenemies"), "ran\n");
    EXPECT_EQ(recorded("args"), (std::vector<std::string>{"A.MAP", "noenemies"}));
}

TEST_F(Interpreter, ProgramGetsShellCharactersLiterally) {
    recorder("zorvel", "args");
    std::vector<std::string> hostile = {"$(touch${IFS}pwned)",
                                        "`touch${IFS}pwned`",
                                        ";touch${IFS}pwned",
                                        "a&touch${IFS}pwned",
                                        "'q'\"",
                                        "|x",
                                        "%PATH%",
                                        "*",
                                        "-rf",
                                        "~"};
    std::string command = " ZORVEL";
    for (const auto& word : hostile)
        command += " " + word;
    EXPECT_EQ(run(command), "ran\n");
    EXPECT_EQ(recorded("args"), hostile);
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(root_ / "pwned"));
}

TEST_F(Interpreter, ProgramFoundInPathAfterTheCurrentDirectory) {
    fs::create_directory(root_ / "bin");
    recorder(root_ / "bin" / "FakeGame", "from-path");
    ScopedEnv path("PATH", ("/nonexistent::" + (root_ / "bin").string()).c_str());
    EXPECT_EQ(run("fakegame one two"), "ran\n");
    EXPECT_EQ(recorded("from-path"), (std::vector<std::string>{"one", "two"}));

    recorder("fakegame", "from-here");
    EXPECT_EQ(run("FAKEGAME three"), "ran\n");
    EXPECT_EQ(recorded("from-here"), std::vector<std::string>{"three"});
}

// The search as DOS makes it, against real directories: the current one, then PATH's two.
TEST_F(Interpreter, ProgramSearchOrder) {
    enum class Kind { executable, plain, directory };
    struct Placed {
        const char* where; // ".", "bin1" or "bin2"
        const char* name;
        Kind kind;
    };
    struct Found {
        const char* where;
        const char* entry;
        bool dos;
    };
    struct Case {
        const char* what;
        std::vector<Placed> files;
        const char* word;
        std::optional<Found> found;
    };
    constexpr Kind x = Kind::executable, f = Kind::plain, d = Kind::directory;
    const Case cases[] = {
        {"a host executable before .COM",
         {{".", "ZORVEL.COM", f}, {".", "zorvel", x}},
         "ZORVEL",
         Found{".", "zorvel", false}},
        {".COM before .EXE",
         {{".", "ZORVEL.EXE", f}, {".", "ZORVEL.COM", f}},
         "ZORVEL",
         Found{".", "ZORVEL.COM", true}},
        {".EXE before .BAT",
         {{".", "ZORVEL.BAT", f}, {".", "zorvel.exe", f}},
         "ZORVEL",
         Found{".", "zorvel.exe", true}},
        {".BAT in any letter case",
         {{".", "Zorvel.Bat", f}},
         "zorVEL",
         Found{".", "Zorvel.Bat", true}},
        {"a file without the execute bit is no host program",
         {{".", "zorvel", f}, {".", "ZORVEL.EXE", f}},
         "ZORVEL",
         Found{".", "ZORVEL.EXE", true}},
        {"a directory is no program",
         {{".", "ZORVEL.COM", d}, {".", "ZORVEL.EXE", f}},
         "ZORVEL",
         Found{".", "ZORVEL.EXE", true}},
        {"the current directory before PATH",
         {{"bin1", "zorvel", x}, {".", "ZORVEL.BAT", f}},
         "ZORVEL",
         Found{".", "ZORVEL.BAT", true}},
        {"PATH in order, each directory whole",
         {{"bin2", "zorvel", x}, {"bin1", "zorvel.bat", f}},
         "ZORVEL",
         Found{"bin1", "zorvel.bat", true}},
        {"the last directory of PATH",
         {{"bin2", "ZORVEL.COM", f}},
         "ZORVEL",
         Found{"bin2", "ZORVEL.COM", true}},
        {"a word with its extension names that file only",
         {{".", "ZORVEL.COM", f}, {".", "zorvel.exe", x}},
         "ZORVEL.EXE",
         Found{".", "zorvel.exe", true}},
        {"a name DOS cannot hold: nine characters",
         {{".", "ZORVELXYZ.EXE", f}},
         "ZORVELXYZ",
         std::nullopt},
        {"a name DOS cannot hold: a forbidden character",
         {{".", "ZOR+VEL.EXE", f}},
         "ZOR+VEL",
         std::nullopt},
        {"a long host name is still a host program",
         {{".", "zorvelgame", x}, {".", "ZORVELGAME.EXE", f}},
         "ZORVELGAME",
         Found{".", "zorvelgame", false}},
        {"other extensions are no DOS programs",
         {{".", "ZORVEL.TXT", f}, {".", "ZORVEL.COM.BAK", f}},
         "ZORVEL",
         std::nullopt},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path place = root_ / ("case" + std::to_string(++number));
        for (const char* where : {".", "bin1", "bin2"})
            fs::create_directories(place / where);
        for (const Placed& file : c.files) {
            const fs::path path = place / file.where / file.name;
            if (file.kind == Kind::directory) {
                fs::create_directory(path);
                continue;
            }
            writeFile(path, "#!/bin/sh\n");
            if (file.kind == Kind::executable)
                fs::permissions(path, fs::perms::owner_all);
        }
        fs::current_path(place);
        ScopedEnv path("PATH",
                       ((place / "bin1").string() + ":" + (place / "bin2").string()).c_str());
        auto found = findProgram(c.word);
        fs::current_path(root_ / "work");

        ASSERT_EQ(found.has_value(), c.found.has_value());
        if (!found)
            continue;
        const std::string where =
            std::string(c.found->where) == "." ? "." : (place / c.found->where).string();
        EXPECT_EQ(found->directory, where);
        EXPECT_EQ(found->entry, c.found->entry);
        EXPECT_EQ(found->dos, c.found->dos);
    }
}

TEST_F(Interpreter, ProgramOutputFollowsTheRedirection) {
    recorder("zorvel", "args");
    EXPECT_EQ(run("zorvel a.map >out.txt"), "");
    EXPECT_EQ(readFile("out.txt"), "ran\n");
}

TEST_F(Interpreter, BadCommandOrFileName) {
    ScopedEnv path("PATH", (root_ / "nothing").c_str());
    EXPECT_EQ(run(" ZORVEL A.MAP"), "Bad command or file name\r\n");
    writeFile("zorvel", "#!/bin/sh\ntouch ran\n"); // not executable
    EXPECT_EQ(run(" ZORVEL A.MAP"), "Bad command or file name\r\n");
    EXPECT_FALSE(fs::exists("ran"));
}

// A DOS program with no DOSBox to run it: one message, and nothing is started.
TEST_F(Interpreter, DosProgramWithoutAnEmulator) {
    writeFile("Zorvel.Exe", "MZ");
    fs::create_directory(root_ / "bin");
    recorder(root_ / "bin" / "dosbox-x.sh", "emulator"); // not a name that is looked for
    ScopedEnv path("PATH", (root_ / "bin").c_str());
    ScopedEnv dosbox("DOSBOX", nullptr);
    EXPECT_EQ(run(" ZORVEL A.MAP"), "ZORVEL.EXE is a DOS program: install DOSBox to play it\r\n");
    EXPECT_TRUE(output_.terminalUsed());

    ScopedEnv named("DOSBOX", (root_ / "bin" / "missing").c_str());
    EXPECT_EQ(run(" ZORVEL A.MAP"),
              "ZORVEL.EXE is a DOS program: DOSBOX names no program that can run it\r\n");
    EXPECT_FALSE(fs::exists(root_ / "emulator"));
}

// DOSBOX first, then dosbox, dosbox-x and dosbox-staging, each looked for on all of PATH.
TEST_F(Interpreter, DosProgramEmulatorChoice) {
    writeFile("ZORVEL.COM", "");
    fs::create_directory(root_ / "bin1");
    fs::create_directory(root_ / "bin2");
    ScopedEnv path("PATH", ((root_ / "bin1").string() + ":" + (root_ / "bin2").string()).c_str());
    struct Case {
        std::vector<std::string> installed; // bin1/name or bin2/name
        const char* dosboxVariable;         // nullptr: unset
        const char* expected;               // the emulator that ran
    } cases[] = {
        {{"bin2/dosbox-staging"}, nullptr, "bin2/dosbox-staging"},
        {{"bin1/dosbox-staging", "bin2/dosbox-x"}, nullptr, "bin2/dosbox-x"},
        {{"bin1/dosbox-x", "bin2/dosbox"}, nullptr, "bin2/dosbox"},
        {{"bin1/dosbox", "bin2/mydosbox"}, "mydosbox", "bin2/mydosbox"},
        {{"bin1/dosbox", "bin2/mydosbox"}, "", "bin1/dosbox"},
        {{"bin1/dosbox", "bin2/mydosbox"}, "@ROOT@/bin2/mydosbox", "bin2/mydosbox"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        for (const auto& name : c.installed)
            recorder(root_ / name, "ran-" + fs::path(name).filename().string());
        std::optional<ScopedEnv> variable;
        std::string value = c.dosboxVariable ? c.dosboxVariable : "";
        if (value.starts_with("@ROOT@"))
            value = root_.string() + value.substr(6);
        variable.emplace("DOSBOX", c.dosboxVariable ? value.c_str() : nullptr);
        EXPECT_EQ(run(" ZORVEL A.MAP"), "ran\n");
        for (const auto& name : c.installed) {
            const std::string base = fs::path(name).filename().string();
            EXPECT_EQ(fs::exists(root_ / ("ran-" + base)), name == c.expected) << name;
            fs::remove(root_ / ("ran-" + base));
            fs::remove(root_ / name);
        }
    }
}

// DOSBox takes a mount path of at most 238 bytes: a current directory of exactly 238 is drive C:,
// one of 239 gives the message and nothing is started.
TEST_F(Interpreter, DosProgramMountPathOfAtMost238Bytes) {
    fs::create_directory(root_ / "bin");
    recorder(root_ / "bin" / "dosbox", "emulator");
    ScopedEnv path("PATH", (root_ / "bin").c_str());
    ScopedEnv dosbox("DOSBOX", nullptr);
    const std::size_t prefix = root_.string().size() + 1; // the root and its "/"
    ASSERT_LT(prefix + 1, 238u);
    for (const std::size_t length : {238u, 239u}) {
        SCOPED_TRACE(length);
        const fs::path here = root_ / std::string(length - prefix, 'd');
        ASSERT_EQ(here.string().size(), length);
        fs::create_directory(here);
        writeFile(here / "ZORVEL.COM", "");
        fs::current_path(here);
        newDirectorySnapshot();
        const std::string output = run(" ZORVEL A.MAP");
        fs::current_path(root_ / "work");
        newDirectorySnapshot();
        if (length == 238) {
            EXPECT_EQ(output, "ran\n");
            const auto args = recorded("emulator");
            EXPECT_NE(std::find(args.begin(), args.end(), "@MOUNT C \"" + here.string() + "\""),
                      args.end());
            fs::remove(root_ / "emulator");
        } else {
            EXPECT_EQ(output, "DOSBox cannot mount the current directory\r\n");
            EXPECT_FALSE(fs::exists(root_ / "emulator"));
        }
    }
}

// In the DOS view the viewer gets DOSBox's command line after "--": the player's configuration
// found as DOSBox finds it (the viewer names one of its own, after which DOSBox reads none), the
// mounts and the game's call, and nothing of the configuration for DOSBox's terminal driver.
TEST_F(Interpreter, DosViewGetsDosboxsCommandLine) {
    fs::create_directory(root_ / "bin");
    const fs::path dosbox = recorder(root_ / "bin" / "dosbox", "emulator");
    const fs::path viewer = recorder(root_ / "bin" / "viewer", "viewer");
    ScopedEnv path("PATH", (root_ / "bin").c_str());
    ScopedEnv named("DOSBOX", nullptr);
    ScopedEnv display("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    ScopedEnv choice("MAPBROWSER_DOS_VIEW", nullptr);
    ScopedEnv viewerPath("MAPBROWSER_DOSVIEW", viewer.c_str());
    writeFile("ZORVEL.COM", "");
    const std::string here = (root_ / "work").string();
    const std::vector<std::string> game = {
        "-c", "@Z:",  "-c", "@MOUNT -U C", "-c", "@MOUNT C \"" + here + "\"",
        "-c", "@C:",  "-c", "@CLS",        "-c", "@CALL C:\\ZORVEL.COM A.MAP",
        "-c", "@EXIT"};
    for (const bool playersOwn : {false, true}) {
        SCOPED_TRACE(playersOwn ? "with dosbox.conf" : "without a configuration");
        if (playersOwn)
            writeFile("dosbox.conf", "[sdl]\n");
        EXPECT_EQ(run(" ZORVEL A.MAP"), "ran\n");
        std::vector<std::string> expected = {"--", dosbox.string()};
        if (playersOwn)
            expected.insert(expected.end(), {"-conf", "dosbox.conf"});
        expected.insert(expected.end(), game.begin(), game.end());
        EXPECT_EQ(recorded("viewer"), expected);
        // DOSBox itself was only asked its version.
        EXPECT_EQ(recorded("emulator"), std::vector<std::string>{"-version"});
    }
}

// The DOS view is taken without a display or when asked for; "window" keeps DOSBox's own way.
TEST_F(Interpreter, DosViewWhenNoDisplayOrAskedFor) {
    fs::create_directory(root_ / "bin");
    recorder(root_ / "bin" / "dosbox", "emulator");
    const fs::path viewer = recorder(root_ / "bin" / "viewer", "viewer");
    ScopedEnv path("PATH", (root_ / "bin").c_str());
    ScopedEnv named("DOSBOX", nullptr);
    ScopedEnv viewerPath("MAPBROWSER_DOSVIEW", viewer.c_str());
    writeFile("ZORVEL.COM", "");
    struct Case {
        const char* display;
        const char* wayland;
        const char* choice;
        bool viewed;
    } cases[] = {
        {nullptr, nullptr, nullptr, true},  {"", "", "", true},
        {":0", nullptr, nullptr, false},    {nullptr, "wayland-0", nullptr, false},
        {":0", nullptr, "terminal", true},  {nullptr, nullptr, "window", false},
        {":0", nullptr, "anything", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.display ? c.display : "-") + " " +
                     (c.wayland ? c.wayland : "-") + " " + (c.choice ? c.choice : "-"));
        ScopedEnv display("DISPLAY", c.display);
        ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        ScopedEnv choice("MAPBROWSER_DOS_VIEW", c.choice);
        run(" ZORVEL A.MAP");
        EXPECT_EQ(fs::exists(root_ / "viewer"), c.viewed);
        const auto emulator = recorded("emulator");
        EXPECT_EQ(!emulator.empty() && emulator.back() == "@EXIT", !c.viewed);
        fs::remove(root_ / "viewer");
        fs::remove(root_ / "emulator");
    }
}

// Where the viewer is missing, or says the full view is not possible here (status 125), one line
// says what to install and DOSBox is run its old way; any other status of the viewer is the
// game's end.
TEST_F(Interpreter, DosViewMissingOrImpossibleFallsBackToDosboxsOwnWay) {
    fs::create_directory(root_ / "bin");
    recorder(root_ / "bin" / "dosbox", "emulator");
    ScopedEnv path("PATH", (root_ / "bin").c_str());
    ScopedEnv named("DOSBOX", nullptr);
    ScopedEnv display("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    ScopedEnv choice("MAPBROWSER_DOS_VIEW", nullptr);
    writeFile("ZORVEL.COM", "");
    const std::string missing = std::string(dosViewerMissingLine) + "\r\n";
    const std::string impossible = std::string(dosViewUnavailableLine) + "\r\n";
    struct Case {
        const char* viewer; // the script's body; nullptr: no viewer there
        bool executable;
        std::string output;
        bool dosboxPlayed;
    } cases[] = {
        {nullptr, true, missing + "ran\n", true},
        {"exit 0", false, missing + "ran\n", true},
        {"exit 125", true, impossible + "ran\n", true},
        {"exit 1", true, "", false},
        {"kill -TERM $$", true, "", false},
        {"echo shown; exit 0", true, "shown\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.viewer ? c.viewer : "no viewer");
        const fs::path viewer = root_ / "bin" / "viewer";
        if (c.viewer) {
            writeFile(viewer, std::string("#!/bin/sh\n") + c.viewer + "\n");
            fs::permissions(viewer, c.executable ? fs::perms::owner_all : fs::perms::owner_read);
        }
        ScopedEnv viewerPath("MAPBROWSER_DOSVIEW", viewer.c_str());
        EXPECT_EQ(run(" ZORVEL A.MAP"), c.output);
        const auto emulator = recorded("emulator");
        EXPECT_EQ(!emulator.empty() && emulator.back() == "@EXIT", c.dosboxPlayed);
        fs::remove(root_ / "emulator");
        fs::remove(viewer);
    }
}

// What DOSBox's shell would take for its own never reaches it: such a directory or tail gives a
// message and nothing is started.
TEST_F(Interpreter, DosProgramNotHandedToDosboxUnchanged) {
    fs::create_directory(root_ / "bin");
    recorder(root_ / "bin" / "dosbox", "emulator");
    ScopedEnv path("PATH", (root_ / "bin").c_str());
    ScopedEnv dosbox("DOSBOX", nullptr);
    const std::string mountMessage = "DOSBox cannot mount the current directory\r\n";
    const std::string tailMessage =
        "DOSBox cannot pass \" < > | or control characters to ZORVEL.COM\r\n";
    struct Case {
        std::string directory;     // made under root and made current; "" for work
        std::string pathDirectory; // the game's directory on PATH instead of the current one
        std::string command;
        std::string message;
    } cases[] = {
        {"wo\"rk", "", " ZORVEL A.MAP", mountMessage},
        {"line\nMOUNT", "", " ZORVEL A.MAP", mountMessage},
        {std::string(240, 'd'), "", " ZORVEL A.MAP", mountMessage},
        {"", "b\"in", " ZORVEL A.MAP", "DOSBox cannot mount the directory of ZORVEL.COM\r\n"},
        {"", "", " ZORVEL A|B.MAP", tailMessage},
        {"", "", " ZORVEL <A.MAP", tailMessage},
        {"", "", " ZORVEL \"A.MAP\"", tailMessage},
        {"", "", " ZORVEL A.MAP\x01EXIT", tailMessage},
        {"", "", " ZORVEL A.MAP\rEXIT", tailMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " in " + c.directory + c.pathDirectory);
        const fs::path here = c.directory.empty() ? root_ / "work" : root_ / c.directory;
        fs::create_directories(here);
        fs::path game = here / "ZORVEL.COM";
        std::optional<ScopedEnv> withGame;
        if (!c.pathDirectory.empty()) {
            fs::create_directories(root_ / c.pathDirectory);
            game = root_ / c.pathDirectory / "ZORVEL.COM";
            withGame.emplace(
                "PATH",
                ((root_ / "bin").string() + ":" + (root_ / c.pathDirectory).string()).c_str());
        }
        writeFile(game, "");
        fs::current_path(here);
        newDirectorySnapshot();
        const std::string output = run(c.command);
        fs::current_path(root_ / "work");
        newDirectorySnapshot();
        fs::remove(game);
        EXPECT_EQ(output, c.message);
        EXPECT_FALSE(fs::exists(root_ / "emulator"));
    }
}

// The signals the browser acts on are blocked and read from its signalfd; a program it starts
// gets none of that: nothing blocked, nothing ignored but what the browser was started with
// ignored (SIGUSR1 here, which stays ignored for the browser too), the C library's own signals 32
// and 33 excepted. A SIGTERM sent to the browser meanwhile is passed on to the program and stays
// recorded; a SIGINT sent by kill is recorded too.
TEST_F(Interpreter, SignalsWhileACommandRuns) {
    // The shell reads its own state with builtins only: around a child it blocks its signals.
    writeFile("zorvel", "#!/bin/sh\nexec 3</proc/$$/status >'" + (root_ / "signals").string() +
                            "'\nwhile read -r key value <&3; do\n"
                            "  case $key in SigBlk:|SigIgn:) echo $key $value;; esac\n"
                            "done\ntrap 'echo TERM >>" +
                            (root_ / "got").string() +
                            "; exit 0' TERM\nkill -USR1 $PPID\nkill -INT $PPID\n"
                            "kill -TERM $PPID\n"
                            "while :; do sleep 0.01; done\n");
    fs::permissions("zorvel", fs::perms::owner_all);

    // Every signal as the test means it, whatever the test program was started with (a shell
    // starts a command in the background with SIGINT and SIGQUIT ignored, nohup SIGHUP): at its
    // default, but SIGUSR1 and the C library's own signals 32 and 33, left ignored as make and
    // dpkg-buildpackage leave them. Set by the system call itself, which takes 32 and 33 too,
    // and put back afterwards.
    constexpr int lastSignalSet = 33;
    struct PutBack {
        KernelSignalAction before[lastSignalSet + 1]{};
        ~PutBack() {
            for (int s = 1; s <= lastSignalSet; ++s)
                if (s != SIGKILL && s != SIGSTOP)
                    kernelSignalAction(s, &before[s], nullptr);
        }
    } putBack;
    for (int s = 1; s <= lastSignalSet; ++s) {
        if (s == SIGKILL || s == SIGSTOP)
            continue;
        const bool ignore = s == SIGUSR1 || s == 32 || s == 33;
        const KernelSignalAction action{.handler = ignore ? SIG_IGN : SIG_DFL};
        ASSERT_EQ(kernelSignalAction(s, &action, &putBack.before[s]), 0) << std::strerror(errno);
    }
    signals_.catchSignals();

    run("ZORVEL");

    EXPECT_EQ(signals_.terminationPending(), SIGINT);
    EXPECT_EQ(recorded("got"), std::vector<std::string>{"TERM"});
    auto signals = recorded("signals");
    EXPECT_EQ(signals,
              (std::vector<std::string>{"SigBlk: 0000000000000000", "SigIgn: 0000000000000200"}));
}

TEST_F(Interpreter, ComspecGetsTheExactText) {
    recorder(root_ / "shell", "comspec");
    ScopedEnv comspec("COMSPEC", (root_ / "shell").c_str());
    writeFile("zorvel", "not to be started by us");
    for (const char* text : {" ZORVEL A.MAP        ", "dir /b *.map>dirlist.kvq"}) {
        EXPECT_EQ(run(text), "ran\n");
        EXPECT_EQ(recorded("comspec"), (std::vector<std::string>{"/C", text}));
    }
    EXPECT_FALSE(fs::exists("dirlist.kvq"));
}

TEST_F(Interpreter, ComspecThatCannotStartIsError5) {
    ScopedEnv comspec("COMSPEC", (root_ / "missing").c_str());
    try {
        run("del dirlist.kvq");
        FAIL() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.number(), 5);
    }
}

TEST_F(Interpreter, ComspecIsMatchedInCapitalsOnly) {
    ScopedEnv comspec("comspec", (root_ / "missing").c_str());
    EXPECT_EQ(run("del dirlist.kvq"), "File not found\r\n");
}

// What a command wrote to the terminal: the interpreter's own messages, which are followed line by
// line, or output that is not, after which the terminal is asked where its cursor is.
TEST_F(Interpreter, TellsWhatWentToTheTerminal) {
    writeFile("newboard.map", "board");
    writeFile("a.map", "a");
    writeFile("zorvel", "#!/bin/sh\nexit 0\n");
    fs::permissions("zorvel", fs::perms::owner_all);
    ScopedEnv path("PATH", (root_ / "nothing").c_str());
    struct Case {
        const char* command;
        bool unfollowed;
        std::vector<std::string> messages;
    } cases[] = {
        {"REN newboard.map newboard.kvq", false, {}}, // silent
        {"dir /b *.map>dirlist.kvq", false, {}},      // into the file
        {"REN newboard.map newboard.kvq", false, {"Duplicate file name or file not found"}},
        {"dir /b *.map", true, {}},                             // a listing on the screen
        {" ZORVEL A.MAP", true, {}},                            // a program had the terminal
        {" NOGAME A.MAP", false, {"Bad command or file name"}}, // none started
        {"REN a.map b.map c.map", false, {"Too many parameters - c.map"}},
        {"del dirlist.kvq", false, {}},
    };
    for (const auto& c : cases) {
        run(c.command);
        EXPECT_EQ(output_.unfollowed, c.unfollowed) << c.command;
        EXPECT_EQ(output_.messages, c.messages) << c.command;
        EXPECT_EQ(output_.terminalUsed(), c.unfollowed || !c.messages.empty()) << c.command;
    }
}

} // namespace
} // namespace mb
