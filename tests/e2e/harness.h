// End-to-end harness: runs a program in a pseudo-terminal whose output drives libvterm, a real
// terminal emulator, and lets a test type keys as terminals send them and read the emulator's
// cells back. Every wait has a deadline; the child's process group is killed at the end.
#pragma once

#include "sequence_counter.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

using namespace std::chrono_literals;

// How long a single wait may take before the test gives up on it.
inline constexpr std::chrono::milliseconds defaultDeadline = 8s;

// A fresh directory under the system's temporary directory, removed with everything in it when
// the object goes away.
class TestDir {
public:
    TestDir();
    ~TestDir();
    TestDir(const TestDir&) = delete;
    TestDir& operator=(const TestDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(std::string_view name) const { return path_ / name; }

    void write(std::string_view name, std::string_view content, bool executable = false) const;
    // A file of exactly `bytes` bytes.
    void writeSized(std::string_view name, std::size_t bytes) const;
    bool exists(std::string_view name) const;
    std::string read(std::string_view name) const;
    // The file's lines without their line ends; an absent file gives no lines.
    std::vector<std::string> lines(std::string_view name) const;

private:
    std::filesystem::path path_;
};

// The byte sequences different terminals send for the same key.
enum class KeyStyle {
    Xterm,        // CSI cursor keys, ESC [ H / F, SS3 function keys
    XtermApp,     // xterm in application cursor mode: SS3 cursor keys, Home and End
    Tmux,         // tmux and GNU screen: ESC [ 1 ~ / 4 ~ for Home and End
    LinuxConsole, // ESC [ [ A for F1, ESC [ 1 ~ / 4 ~
    Rxvt,         // ESC [ 7 ~ / 8 ~ for Home and End, ESC [ 11 ~ for F1
};

std::string_view keyStyleName(KeyStyle style);
// The bytes of a named key ("Up", "Down", "Left", "Right", "Home", "End", "PageUp", "PageDown",
// "F1", "Insert", "Delete", "Esc", "Enter") as the terminal of `style` sends them.
std::string keyBytes(std::string_view name, KeyStyle style = KeyStyle::Xterm);

struct LaunchOptions {
    // Program and arguments; empty means the browser itself.
    std::vector<std::string> argv;
    int rows = 25;
    int columns = 80;
    // The working directory; empty means the harness's own temporary directory.
    std::filesystem::path workDir;
    // Changes to the base environment (PATH and HOME inherited, TERM=xterm-256color,
    // LANG=C.UTF-8, nothing else): a value sets a variable, nullopt removes it.
    std::map<std::string, std::optional<std::string>> env;
    // Standard input from this file instead of the terminal.
    std::filesystem::path stdinFile;
    // Standard input from a pipe the test writes with writeStdin and closes with closeStdin.
    bool stdinPipe = false;
    // The program run as this user and group, with no supplementary groups (a test that runs as
    // root trying an ordinary user's case).
    struct User {
        uid_t uid;
        gid_t gid;
    };
    std::optional<User> user;
    // A limit on the size of the files the program writes (RLIMIT_FSIZE), as a full disk: SIGXFSZ
    // has its default action, which ends a program that does not ignore it.
    std::optional<rlim_t> fileSizeLimit;
    // Keep every byte the program writes, for output(): for what a later update overwrites.
    bool keepOutput = false;
    // Whether the emulator answers the cursor position report, as most terminals do.
    bool answersCursorReports = true;
};

// One cell of the emulator's screen, colours as PC colour numbers 0 to 15 (-1 when the colour
// is none of the 16 ANSI colours nor of the VGA palette). A default colour reads as light grey
// on black, with the default flags set.
struct Cell {
    char32_t ch = U' ';
    int fg = 7;
    int bg = 0;
    bool defaultFg = true;
    bool defaultBg = true;
    bool bold = false;
    bool reverse = false;
};

class Terminal {
public:
    // Starts the program at once.
    explicit Terminal(LaunchOptions options = {});
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    const std::filesystem::path& workDir() const { return workDir_; }
    pid_t pid() const { return pid_; }

    // Keyboard.
    void type(std::string_view bytes);
    void typeKey(std::string_view name, KeyStyle style = KeyStyle::Xterm);
    void writeStdin(std::string_view bytes);
    void closeStdin();
    // Closes the terminal's master side, as a window closing or a connection dropping does: the
    // kernel hangs the terminal up and sends SIGHUP to the program, which leads its session.
    void hangUp();

    // Changes the window size: the kernel sends SIGWINCH to the program.
    void resize(int rows, int columns);

    // Waits, pumping the program's output into the emulator, until the predicate holds. The
    // predicate is only asked between synchronized updates, as a terminal with private mode 2026
    // only shows whole updates. False when the deadline passes or the program's side of the
    // terminal closes first.
    bool waitFor(const std::function<bool()>& predicate,
                 std::chrono::milliseconds deadline = defaultDeadline);
    bool waitForText(std::string_view text, std::chrono::milliseconds deadline = defaultDeadline);
    bool waitForRowText(int row, std::string_view text,
                        std::chrono::milliseconds deadline = defaultDeadline);
    // The exit status (128 + n after signal n), or nullopt when the deadline passes.
    std::optional<int> waitForExit(std::chrono::milliseconds deadline = defaultDeadline);
    bool running();

    // The emulator's screen; rows and columns count from 1. Text is UTF-8, blanks for empty
    // cells.
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    std::string rowText(int row) const;
    // Columns `from` to `to` of a row.
    std::string rowText(int row, int from, int to) const;
    std::string screenText() const;
    bool screenContains(std::string_view text) const;
    Cell cellAt(int row, int column) const;
    int cursorRow() const { return cursorRow_; }
    int cursorColumn() const { return cursorColumn_; }
    bool cursorVisible() const { return cursorVisible_; }
    // How many times the program asked where the cursor is (ESC [ 6 n) so far.
    int cursorReportsAsked() const { return cursorReportsAsked_; }
    // Rows as text with their numbers, for failure messages.
    std::string dump() const;
    bool inSyncUpdate() const { return inSyncUpdate_; }
    // Everything the program has written so far, with keepOutput; empty without.
    const std::string& output() const { return output_; }

private:
    static void onOutput(const char* bytes, std::size_t length, void* self);
    static int onMoveCursor(int row, int column, int visible, void* self);
    static int onTermProp(int prop, bool value, void* self);
    friend struct TerminalCallbacks;

    void start(const LaunchOptions& options);
    // Reads what the program wrote within `timeout` and feeds it to the emulator; true when
    // something was read.
    bool pump(std::chrono::milliseconds timeout);
    void noteSyncUpdates(std::string_view bytes);
    void noteCursorQuestions(std::string_view bytes);
    void reap(bool block);
    void killGroup();

    std::optional<TestDir> ownDir_;
    std::filesystem::path workDir_;
    int rows_ = 25;
    int columns_ = 80;
    bool boldIsBright_ = false;
    pid_t pid_ = -1;
    int master_ = -1;
    int stdinWrite_ = -1;
    bool closed_ = false; // the program's side of the terminal is closed
    // Inside a synchronized update (private mode 2026): a terminal that has the mode shows
    // nothing of it until it ends, so the screen is looked at only outside one.
    bool inSyncUpdate_ = false;
    std::string syncTail_; // the last bytes read, for a mode sequence split across reads
    bool keepOutput_ = false;
    std::string output_;
    std::optional<int> status_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int cursorRow_ = 1;
    int cursorColumn_ = 1;
    bool cursorVisible_ = true;
    bool answersCursorReports_ = true;
    int cursorReportsAsked_ = 0;
    SequenceCounter questionCounter_{"\x1b[6n"}; // ESC [ 6 n, split across reads or not
};

// The PC colour number of an ANSI colour index 0 to 15, and of a VGA palette value; -1 for any
// other.
int pcColourOfAnsi(int index);
int pcColourOfRgb(int red, int green, int blue);

} // namespace e2e
