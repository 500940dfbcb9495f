#include "base/run_error.h"
#include "dos/directory_snapshot.h"
#include "dos/interpreter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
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

// An environment variable set for one test and put back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Each test runs in a fresh directory "work" of its own; what the interpreter writes to standard
// output is captured in a file beside it.
class Interpreter : public ::testing::Test {
protected:
    bool terminalUsed_ = false; // what the last command run said of the terminal
    void SetUp() override {
        char pattern[] = "/tmp/mapbrowser-interp-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directory(root_ / "work");
        previous_ = fs::current_path();
        fs::current_path(root_ / "work");
        forgetDirectorySnapshot(); // of the directory before, whose inode the new one may reuse
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(root_);
    }

    // Runs a command; the result is what it wrote to standard output.
    std::string run(std::string_view command) {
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
        terminalUsed_ = executeCommand(command);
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

    fs::path root_;
    fs::path previous_;
    ScopedEnv comspec_{"COMSPEC", nullptr};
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
    for (const char* target : {"newboard.kvq", "NEWBOARD.KVQ", "NewBoard.kvq"}) {
        SCOPED_TRACE(target);
        writeFile("newboard.map", "game's board");
        writeFile(target, "left over");
        EXPECT_EQ(run("REN newboard.map newboard.kvq"), duplicate);
        EXPECT_EQ(readFile("newboard.map"), "game's board");
        EXPECT_EQ(readFile(target), "left over");
        fs::remove(target);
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

// The map files of a directory that also holds names DOS could not hold and entries that are no
// regular files.
void makeMixedDirectory() {
    for (const char* name :
         {"b.map", "A.MAP", "c.MaP", "zz.MAP", "notes.txt", "longname1.map", "x.mapx", "sp ace.map",
          "two.dots.map", "\xc3\xa9t\xc3\xa9.map", "plus+.map", "$(x).map", "new\nline.map"})
        writeFile(name, "data");
    fs::create_directory("sub.map");
    fs::create_symlink("b.map", "link.map");
    fs::create_symlink("nowhere", "gone.map");
}

constexpr const char* mixedListing =
    "$(x).map\r\nA.MAP\r\nb.map\r\nc.MaP\r\nlink.map\r\nzz.MAP\r\n";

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
    EXPECT_EQ(findProgram("ZORVEL"), "./zorvel");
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

// The command gets default handling of every signal and none blocked, even when this process
// ignores or blocks some; the SIGINT and SIGQUIT that it sends to this process are ignored, and
// afterwards this process's own handling is back.
volatile std::sig_atomic_t interrupts = 0;
void countInterrupt(int) {
    interrupts = interrupts + 1;
}

TEST_F(Interpreter, SignalsWhileACommandRuns) {
    // The shell reads its own state with builtins only: around a child it blocks its signals.
    writeFile("zorvel", "#!/bin/sh\nexec 3</proc/$$/status >'" + (root_ / "signals").string() +
                            "'\nwhile read -r key value <&3; do\n"
                            "  case $key in SigBlk:|SigIgn:) echo $key $value;; esac\n"
                            "done\nkill -INT $PPID\nkill -QUIT $PPID\n");
    fs::permissions("zorvel", fs::perms::owner_all);

    struct sigaction handler {
    }, oldInt, oldUsr1;
    handler.sa_handler = countInterrupt;
    sigemptyset(&handler.sa_mask);
    ::sigaction(SIGINT, &handler, &oldInt);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGUSR1, &ignore, &oldUsr1);
    sigset_t block, oldMask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR2);
    ::sigprocmask(SIG_BLOCK, &block, &oldMask);
    interrupts = 0;

    run("ZORVEL");

    struct sigaction afterInt {};
    ::sigaction(SIGINT, nullptr, &afterInt);
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGUSR1, &oldUsr1, nullptr);
    ::sigprocmask(SIG_SETMASK, &oldMask, nullptr);

    EXPECT_EQ(interrupts, 0);
    EXPECT_EQ(afterInt.sa_handler, countInterrupt);
    // The C library keeps its own two real-time signals (32 and 33) ignored in a new program.
    auto signals = recorded("signals");
    ASSERT_EQ(signals.size(), 2u);
    constexpr unsigned long long standardSignals = (1ull << 31) - 1;
    for (const auto& line : signals)
        EXPECT_EQ(std::stoull(line.substr(line.find(' ') + 1), nullptr, 16) & standardSignals, 0u)
            << line;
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

TEST_F(Interpreter, TellsWhetherTheTerminalWasUsed) {
    writeFile("newboard.map", "board");
    writeFile("a.map", "a");
    writeFile("zorvel", "#!/bin/sh\nexit 0\n");
    fs::permissions("zorvel", fs::perms::owner_all);
    struct Case {
        const char* command;
        bool used;
    } cases[] = {
        {"REN newboard.map newboard.kvq", false}, // silent
        {"dir /b *.map>dirlist.kvq", false},      // into the file
        {"REN newboard.map newboard.kvq", true},  // its message
        {" ZORVEL A.MAP", true},                  // a program had the terminal
        {"del dirlist.kvq", false},
    };
    for (auto c : cases) {
        run(c.command);
        EXPECT_EQ(terminalUsed_, c.used) << c.command;
    }
}

} // namespace
} // namespace mb
