// How DOSBox is started: its version's answer, the user's key setting, the log file, and what
// the terminal is sent around a program.
#include "console/program_terminal.h"
#include "interpreter/dosbox_setup.h"

#include "in_child.h"
#include "scoped_env.h"
#include "scratch_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace mb {
namespace {

namespace fs = std::filesystem;

// Setup functions are fed literal text, scratch files and changed environment variables, and their
// results are compared with what they return or leave on disk. The log tests direct the state
// directory into a scratch directory through StateEnvironment, then use isDevNull to tell a real
// log from the fallback descriptor. Each declares its scratch directory before the environment
// object, so the variables are restored before that directory object is destroyed. The terminal
// and display tests create no files: they depend only on the terminal's name or on two variables.
TEST(DosboxVersion, TellsTheKindAndTheVersion) {
    struct Case {
        const char* answer;
        DosboxKind kind;
        const char* version;
    };
    for (const Case& c : {
             Case{"\nDOSBox version 0.74-3, copyright 2002-2019 DOSBox Team.\n",
                  DosboxKind::classic, "0.74-3"},
             Case{"DOSBox version 0.74\n", DosboxKind::classic, "0.74"},
             Case{"DOSBox-X version 2024.03.01 SDL2, 64-bit\n", DosboxKind::takesSet, ""},
             Case{"dosbox-staging, version 0.81.0\n", DosboxKind::takesSet, ""},
             Case{"", DosboxKind::classic, ""},
         }) {
        SCOPED_TRACE(c.answer);
        const DosboxVersion v = parseDosboxVersion(c.answer);
        EXPECT_EQ(v.kind, c.kind);
        EXPECT_EQ(v.version, c.version);
    }
}

TEST(DosboxConfiguration, SeesAChoiceOfUseScanCodesOnlyInTheSdlSection) {
    struct Case {
        const char* text;
        bool sets;
    };
    // Section and key match in any letter case, with spaces around the key and "\r\n" endings
    // allowed. A commented line, a longer key or a key before any section does not count. Under
    // DOSBox's own first line "true" is no choice, but under "# my own" the same setting is one.
    for (const Case& c : {
             Case{"[sdl]\nusescancodes=true\n", true},
             Case{"[SDL]\r\n  UseScanCodes = false\r\n", true},
             Case{"[sdl]\nfullscreen=false\n[render]\nusescancodes=true\n", false},
             Case{"[sdl]\n# usescancodes=true\n", false},
             Case{"[sdl]\nusescancodesx=true\n", false},
             Case{"usescancodes=true\n", false},
             Case{"[autoexec]\nusescancodes=true\n", false},
             // The file DOSBox writes holds its default, which is no choice; a change is one.
             Case{"# This is the configuration file for DOSBox 0.74-3.\n[sdl]\nusescancodes=true\n",
                  false},
             Case{
                 "# This is the configuration file for DOSBox 0.74-3.\n[sdl]\nusescancodes=false\n",
                 true},
             Case{"# my own\n[sdl]\nusescancodes=true\n", true},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(choosesUseScanCodes(c.text), c.sets);
    }
}

// The user's file is read whole, past any buffer's end; a file that cannot be read chooses
// nothing.
TEST(DosboxConfiguration, ReadsTheUsersFileWhole) {
    ScratchDirectory dir;
    // The first line takes 9 bytes, so with this padding and its newline "[sdl]" starts at offset
    // 10010. A reader that stopped after 4096 bytes would miss the choice in late.conf.
    const std::string padding(10000, '#');
    {
        std::ofstream("late.conf") << "# my own\n" << padding << "\n[sdl]\nusescancodes=false\n";
        std::ofstream("none.conf") << "# my own\n" << padding << "\n[sdl]\nfullscreen=true\n";
    }
    EXPECT_TRUE(fileChoosesUseScanCodes("late.conf"));
    EXPECT_FALSE(fileChoosesUseScanCodes("none.conf"));
    EXPECT_FALSE(fileChoosesUseScanCodes("missing.conf"));
    // Linux lets a directory be opened read-only and fails only at the read, so this takes a
    // different path from the missing file.
    fs::create_directory("a directory.conf");
    EXPECT_FALSE(fileChoosesUseScanCodes("a directory.conf"));
}

// A FIFO or a device named dosbox.conf is refused without waiting for a writer or reading without
// end; a file larger than any configuration (a sparse gigabyte) is not read.
TEST(DosboxConfiguration, ReadsOnlyARegularFileOfAConfigurationsSize) {
    ScratchDirectory dir;
    const std::string choice = "[sdl]\nusescancodes=false\n";
    ASSERT_EQ(::mkfifo("fifo.conf", 0600), 0);
    fs::create_symlink("/dev/zero", "zero.conf");
    {
        // The choice stands at the very start, so reading just a first block would answer true;
        // false shows that the size itself rules the file out. The temporary stream closes at the
        // end of the statement, before the file is grown.
        std::ofstream("sparse.conf") << choice;
        fs::resize_file("sparse.conf", std::uintmax_t(1) << 30);
        std::ofstream("large.conf") << choice << std::string(2 * 1024 * 1024, '#') << "\n";
        // The same choice in a small file must be seen, which ties the refusals above to the kind
        // or size of file.
        std::ofstream("small.conf") << choice;
    }
    for (const char* name : {"fifo.conf", "zero.conf", "sparse.conf", "large.conf"}) {
        SCOPED_TRACE(name);
        // Run in a child with a time limit, so a blocked open or an endless read fails this case
        // instead of hanging the whole test program.
        EXPECT_EQ(returnedInChild([&] { return fileChoosesUseScanCodes(name) ? 1 : 0; },
                                  std::chrono::seconds(5)),
                  0);
    }
    EXPECT_TRUE(fileChoosesUseScanCodes("small.conf"));
}

// HOME and XDG_STATE_HOME set for as long as the object lives.
class StateEnvironment {
public:
    // A null state unsets XDG_STATE_HOME, which differs from setting it empty. Both old values are
    // saved before anything is changed, or the destructor would put back the test's own values.
    StateEnvironment(const std::string& home, const char* state) {
        save("HOME", home_);
        save("XDG_STATE_HOME", state_);
        ::setenv("HOME", home.c_str(), 1);
        if (state)
            ::setenv("XDG_STATE_HOME", state, 1);
        else
            ::unsetenv("XDG_STATE_HOME");
    }
    ~StateEnvironment() {
        restore("HOME", home_);
        restore("XDG_STATE_HOME", state_);
    }
    // A copy's destructor would restore the variables while the first object still needs them
    // changed.
    StateEnvironment(const StateEnvironment&) = delete;
    StateEnvironment& operator=(const StateEnvironment&) = delete;

private:
    // The value is copied into a string because a later setenv may invalidate the pointer getenv
    // returned. An unset variable leaves the optional empty, which restore turns back into unset.
    static void save(const char* name, std::optional<std::string>& to) {
        if (const char* value = std::getenv(name))
            to = value;
    }
    static void restore(const char* name, const std::optional<std::string>& from) {
        if (from)
            ::setenv(name, from->c_str(), 1);
        else
            ::unsetenv(name);
    }
    std::optional<std::string> home_, state_;
};

// Compares device numbers, since a descriptor carries no path. The character device check is
// needed because st_rdev has no meaning for a regular file. If either stat call fails the answer
// is false.
bool isDevNull(int fd) {
    struct stat st {
    }, null{};
    return ::fstat(fd, &st) == 0 && ::stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev &&
           S_ISCHR(st.st_mode);
}

TEST(DosboxLog, IsMadeWithPrivateModesAndEmptiedEachRun) {
    ScratchDirectory scratch;
    // With XDG_STATE_HOME unset, the log must land under .local/state in HOME.
    const StateEnvironment env(scratch.path().string(), nullptr);
    const fs::path log = scratch.path() / ".local/state/mapbrowser/dosbox.log";
    for (int run = 0; run < 2; ++run) {
        const int fd = openDosboxLog();
        ASSERT_GE(fd, 0);
        EXPECT_FALSE(isDevNull(fd));
        EXPECT_EQ(::write(fd, "x", 1), 1);
        ::close(fd);
        // One byte is written per run, so the second run would find 2 here if the log were
        // appended to instead of emptied.
        EXPECT_EQ(fs::file_size(log), 1u);
    }
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    // The mask drops the file type bits, leaving only the permissions to compare.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(log.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(DosboxLog, FollowsNoPlantedLink) {
    ScratchDirectory scratch;
    const fs::path state = scratch.path() / "state", target = scratch.path() / "victim";
    std::ofstream(target) << "keep";
    struct Case {
        const char* name;
        fs::path link, to;
    };
    fs::create_directories(state / "mapbrowser");
    // In the first case the log's own name is a link to the target file; in the second the
    // directory is a link to the scratch directory, where following it would create dosbox.log.
    for (const Case& c : {Case{"the file", state / "mapbrowser/dosbox.log", target},
                          Case{"the directory", state / "mapbrowser", scratch.path()}}) {
        SCOPED_TRACE(c.name);
        // remove_all deletes a link itself, not what it points to, so each case starts without the
        // directory and leaves the target alone.
        fs::remove_all(state / "mapbrowser");
        // The directory case needs that name free, because create_symlink fails on an existing
        // path.
        if (c.link != state / "mapbrowser")
            fs::create_directories(state / "mapbrowser");
        fs::create_symlink(c.to, c.link);
        const StateEnvironment env(scratch.path().string(), state.c_str());
        const int fd = openDosboxLog();
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(isDevNull(fd)) << "the log was opened through a link";
        ::close(fd);
        std::ifstream in(target);
        std::string text;
        in >> text;
        // Opening through the link with truncation would empty the target even before anything was
        // written.
        EXPECT_EQ(text, "keep");
        EXPECT_FALSE(fs::exists(scratch.path() / "dosbox.log"));
    }
}

TEST(DosboxLog, AStateDirectoryThatCannotBeMadeGivesDevNull) {
    ScratchDirectory scratch;
    std::ofstream(scratch.path() / "file") << "not a directory";
    // A path beneath a regular file cannot be created by any user, root included, whereas a
    // permission bit would not stop root.
    const std::string state = (scratch.path() / "file/state").string();
    const StateEnvironment env(scratch.path().string(), state.c_str());
    const int fd = openDosboxLog();
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(isDevNull(fd));
    ::close(fd);
}

TEST(ProgramTerminal, TitlesOnlyToTerminalsThatKeepThem) {
    struct Case {
        const char* term;
        bool titles;
        bool modes;
    };
    // "xtermish" shows that beginning with "xterm" is not enough. "screen" and "linux" get the
    // mode resets without titles, while "dumb" and an empty name get neither.
    for (const Case& c : {
             Case{"xterm", true, true},
             Case{"xterm-256color", true, true},
             Case{"tmux-256color", true, true},
             Case{"screen", false, true},
             Case{"rxvt-unicode-256color", false, true},
             Case{"linux", false, true},
             Case{"xtermish", false, true},
             Case{"dumb", false, false},
             Case{"", false, false},
         }) {
        SCOPED_TRACE(c.term);
        EXPECT_EQ(terminalKeepsTitles(c.term), c.titles);
        // In xterm's control sequences 22;0t pushes the titles on a stack and 23;0t pops them, so
        // the two must be sent as a pair.
        EXPECT_EQ(beforeProgramSequence(c.term), c.titles ? "\x1b[22;0t" : "");
        const std::string after = afterProgramSequence(c.term);
        EXPECT_EQ(after.find("\x1b[23;0t") != std::string::npos, c.titles);
        // These leave the alternate screen, stop mouse reports, and return the cursor keys and
        // keypad to their normal modes, in case the program left them switched on.
        EXPECT_EQ(after.find("\x1b[?1047l") != std::string::npos, c.modes);
        EXPECT_EQ(after.find("\x1b[?1000l") != std::string::npos, c.modes);
        EXPECT_EQ(after.find("\x1b[?1l\x1b>") != std::string::npos, c.modes);
    }
}

// A display is X (DISPLAY) or Wayland (WAYLAND_DISPLAY), either alone; an empty value is none.
TEST(DosboxDisplay, DrawsInTheTerminalOnlyWithoutAnyDisplay) {
    struct Case {
        const char* display;
        const char* wayland;
        bool inTerminal;
    };
    for (const Case& c : {Case{nullptr, nullptr, true}, Case{"", "", true},
                          Case{":0", nullptr, false}, Case{nullptr, "wayland-0", false},
                          Case{"", "wayland-0", false}, Case{":1", "wayland-1", false}}) {
        SCOPED_TRACE(std::string("DISPLAY=") + (c.display ? c.display : "(unset)") +
                     " WAYLAND_DISPLAY=" + (c.wayland ? c.wayland : "(unset)"));
        // Both variables are controlled in every case, so the desktop session running the tests
        // cannot affect the answer.
        const ScopedEnv display("DISPLAY", c.display);
        const ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        EXPECT_EQ(dosboxDrawsInTerminal(), c.inTerminal);
    }
}

} // namespace
} // namespace mb
