/*
 * Starts a program on a pseudo-terminal, types to it and reads its screen, with a scratch
 * directory for its files. Output goes from the master descriptor through pump into the libvterm
 * emulator, whose cells are then turned into text and PC colours; keys and the emulator's own
 * answers go back through writeAll. Nothing reads in the background: output is taken in only while
 * pump runs, which waitFor, waitForExit and resize call. closed_ marks the end of the output and
 * status_ the end of the program, and either may come first.
 */
#include "harness.h"

#include "pty_launch.h"
#include "utf8.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

namespace e2e {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Test directory

TestDir::TestDir() {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a mutable string; it holds
    // the real name afterwards.
    std::string pattern = (fs::temp_directory_path() / "mapbrowser-e2e-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    path_ = pattern;
}

TestDir::~TestDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// The inner scope closes the stream before the mode changes: Linux refuses to execute a file that
// is still open for writing. Rewriting an existing file without `executable` leaves its mode as it
// was.
void TestDir::write(std::string_view name, std::string_view content, bool executable) const {
    {
        std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
        out.write(content.data(), std::streamsize(content.size()));
        if (!out)
            throw std::runtime_error("cannot write " + file(name).string());
    }
    if (executable)
        fs::permissions(file(name), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
}

// The file has exactly `bytes` bytes, in lines of 64 with their newline. For 130 bytes the
// newlines fall at 63 and 127, and the last two x's have none.
void TestDir::writeSized(std::string_view name, std::size_t bytes) const {
    std::string content(bytes, 'x');
    for (std::size_t i = 63; i < bytes; i += 64)
        content[i] = '\n';
    write(name, content);
}

// symlink_status does not follow a link, so a dangling symlink counts as existing. A path that
// cannot be examined counts as absent.
bool TestDir::exists(std::string_view name) const {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(file(name), ignored));
}

// A missing file reads as an empty string, so a caller that must tell the two apart asks exists
// first.
std::string TestDir::read(std::string_view name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// One trailing carriage return is dropped from a line, so CRLF and LF files compare equal. Blank
// lines are kept, but a final newline adds no empty entry: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> TestDir::lines(std::string_view name) const {
    std::vector<std::string> result;
    std::istringstream in(read(name));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        result.push_back(line);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Keys

std::string_view keyStyleName(KeyStyle style) {
    switch (style) {
    case KeyStyle::Xterm:
        return "xterm";
    case KeyStyle::XtermApp:
        return "xterm-ss3";
    case KeyStyle::Tmux:
        return "tmux";
    case KeyStyle::LinuxConsole:
        return "linux";
    case KeyStyle::Rxvt:
        return "rxvt";
    }
    return "?";
}

// The style matters only for the cursor keys, Home, End and F1; the other keys send the same bytes
// in each style. An unknown name throws, so a misspelt key fails the test instead of typing
// nothing.
std::string keyBytes(std::string_view name, KeyStyle style) {
    const bool ss3Cursor = style == KeyStyle::XtermApp;
    // Up is ESC [ A in the normal cursor mode and ESC O A in the application mode.
    auto cursor = [&](char final) { return std::string(ss3Cursor ? "\x1bO" : "\x1b[") + final; };
    if (name == "Up")
        return cursor('A');
    if (name == "Down")
        return cursor('B');
    if (name == "Right")
        return cursor('C');
    if (name == "Left")
        return cursor('D');
    if (name == "Home" || name == "End") {
        const bool home = name == "Home";
        switch (style) {
        case KeyStyle::Xterm:
            return home ? "\x1b[H" : "\x1b[F";
        case KeyStyle::XtermApp:
            return home ? "\x1bOH" : "\x1bOF";
        case KeyStyle::Tmux:
        case KeyStyle::LinuxConsole:
            return home ? "\x1b[1~" : "\x1b[4~";
        case KeyStyle::Rxvt:
            return home ? "\x1b[7~" : "\x1b[8~";
        }
    }
    if (name == "PageUp")
        return "\x1b[5~";
    if (name == "PageDown")
        return "\x1b[6~";
    if (name == "Insert")
        return "\x1b[2~";
    if (name == "Delete")
        return "\x1b[3~";
    if (name == "F1") {
        switch (style) {
        case KeyStyle::LinuxConsole:
            return "\x1b[[A";
        case KeyStyle::Rxvt:
            return "\x1b[11~";
        default:
            return "\x1bOP";
        }
    }
    if (name == "Esc")
        return "\x1b";
    if (name == "Enter")
        return "\r";
    throw std::invalid_argument("unknown key name: " + std::string(name));
}

// ---------------------------------------------------------------------------------------------
// Colours

int pcColourOfAnsi(int index) {
    // ANSI numbers colours with red in bit 0 and blue in bit 2, the PC the other way round, so the
    // table swaps those two bits: ANSI 1 (red) becomes 4, and 3 (yellow) becomes 6.
    static constexpr std::array<int, 8> order = {0, 4, 2, 6, 1, 5, 3, 7};
    if (index < 0 || index > 15)
        return -1;
    // The bright half keeps its offset of 8: ANSI 9 gives 4 + 8 = 12.
    return order[std::size_t(index % 8)] + (index >= 8 ? 8 : 0);
}

int pcColourOfRgb(int red, int green, int blue) {
    // The position in the table is the PC colour number, the same numbering pcColourOfAnsi
    // returns. Only exact values match: (0xAA, 0x55, 0) packs to 0xAA5500 and gives 6, while a
    // shade one step off gives -1.
    static constexpr std::array<unsigned, 16> vga = {
        0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
        0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    const unsigned value = unsigned(red) << 16 | unsigned(green) << 8 | unsigned(blue);
    for (std::size_t i = 0; i < vga.size(); ++i)
        if (vga[i] == value)
            return int(i);
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Terminal

struct TerminalCallbacks {
    // libvterm takes plain C function pointers, so these static functions pass its calls on;
    // `self` is the Terminal given at registration. They also turn libvterm's types into plain
    // integers and a bool.
    static void output(const char* bytes, size_t length, void* self) {
        Terminal::onOutput(bytes, length, self);
    }
    static int moveCursor(VTermPos pos, VTermPos, int visible, void* self) {
        return Terminal::onMoveCursor(pos.row, pos.col, visible, self);
    }
    static int termProp(VTermProp prop, VTermValue* value, void* self) {
        // VTermValue is a union whose boolean member is meaningful only for boolean properties, so
        // the property is tested before the value is read.
        return Terminal::onTermProp(int(prop), prop == VTERM_PROP_CURSORVISIBLE && value->boolean,
                                    self);
    }
};

namespace {

// libvterm keeps the pointer to this table and not a copy, so the table must outlive every
// emulator; the entries go by position.
const VTermScreenCallbacks screenCallbacks = {
    nullptr,                        // damage
    nullptr,                        // moverect
    &TerminalCallbacks::moveCursor, // movecursor
    &TerminalCallbacks::termProp,   // settermprop
    nullptr,                        // bell
    nullptr,                        // resize
    nullptr,                        // sb_pushline
    nullptr,                        // sb_popline
};

// Writes all of bytes; a full terminal input queue (the master is non-blocking) is waited on
// for a moment, and a side that went away is ignored.
void writeAll(int fd, std::string_view bytes) {
    // The count covers the whole call and is not reset by progress: after 50 waits of at most 20
    // ms, about a second, the rest of the bytes is dropped without an error.
    int waits = 0;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waits++ < 50) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 20);
            continue;
        }
        if (n <= 0)
            return;
        // A write may take only part of the bytes; the loop goes on with the remainder.
        bytes.remove_prefix(std::size_t(n));
    }
}

// Only the variables listed here pass from the test's own environment, so the settings of whoever
// runs the tests do not change the program's behaviour.
std::vector<std::string> baseEnvironment(const LaunchOptions& options) {
    std::map<std::string, std::string> env;
    for (const char* name : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            env[name] = value;
    if (!env.count("PATH"))
        env["PATH"] = "/usr/bin:/bin";
    env["TERM"] = "xterm-256color";
    env["LANG"] = "C.UTF-8";
    // Applied last, so a test can replace any default, TERM included; an entry without a value
    // removes the variable.
    for (const auto& [name, value] : options.env) {
        if (value)
            env[name] = *value;
        else
            env.erase(name);
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : env)
        result.push_back(name + "=" + value);
    return result;
}

} // namespace

Terminal::Terminal(LaunchOptions options) {
    rows_ = options.rows;
    columns_ = options.columns;
    keepOutput_ = options.keepOutput;
    // Without a directory from the caller, the Terminal makes a temporary one and owns it for its
    // own lifetime.
    if (options.workDir.empty()) {
        ownDir_.emplace();
        workDir_ = ownDir_->path();
    } else {
        workDir_ = options.workDir;
    }
    auto term = options.env.find("TERM");
    // On the Linux console bold text shows in the bright colour; cellAt uses this flag to do the
    // same. Only a TERM set in the options counts, as the default is never "linux".
    boldIsBright_ = term != options.env.end() && term->second && *term->second == "linux";

    vt_ = vterm_new(rows_, columns_);
    vterm_set_utf8(vt_, 1);
    // The callbacks keep `this`, so the object must stay at its address for as long as vt_ lives.
    vterm_output_set_callback(vt_, &TerminalCallbacks::output, this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen_, &screenCallbacks, this);
    // libvterm needs a reset before the screen is used; the callbacks are already in place, so
    // they see the initial state.
    vterm_screen_reset(screen_, 1);
    start(options);
}

Terminal::~Terminal() {
    if (::testing::Test::HasFailure())
        std::cerr << "Screen of the program under test:\n" << dump();
    // The kill comes first because the blocking reap below returns only once the program has
    // ended; one still running would hold the destructor. The owned directory is a member, so it
    // is removed after this body, when the program has gone.
    killGroup();
    reap(true);
    if (pid_ > 0)
        ::waitpid(pid_, nullptr, 0); // the zombie, now that its group has gone
    if (stdinWrite_ >= 0)
        ::close(stdinWrite_);
    if (master_ >= 0)
        ::close(master_);
    if (vt_)
        vterm_free(vt_);
}

void Terminal::start(const LaunchOptions& options) {
    answersCursorReports_ = options.answersCursorReports;
    ptylaunch::Plan plan;
    plan.argv = options.argv;
    if (plan.argv.empty())
        plan.argv.push_back(MAPBROWSER_BINARY);
    plan.environment = baseEnvironment(options);
    plan.directory = workDir_.string();
    plan.rows = rows_;
    plan.columns = columns_;
    if (options.user)
        plan.user = ptylaunch::Plan::User{options.user->uid, options.user->gid};
    plan.fileSizeLimit = options.fileSizeLimit;

    int stdinFd = -1;
    // A file takes precedence over a pipe when both are asked for; with neither, stdinFd stays -1.
    if (!options.stdinFile.empty()) {
        stdinFd = ::open(options.stdinFile.c_str(), O_RDONLY | O_CLOEXEC);
        if (stdinFd < 0)
            throw std::runtime_error("cannot open " + options.stdinFile.string());
    } else if (options.stdinPipe) {
        int ends[2];
        // Close-on-exec keeps the writing end out of the executed program. If the program held a
        // copy itself, closeStdin would never give it an end of file.
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        stdinFd = ends[0];
        stdinWrite_ = ends[1];
    }
    plan.standardInput = stdinFd;

    // A program that cannot be started ends with status 126 or 127, as from a shell.
    const ptylaunch::Child child = ptylaunch::launch(plan);
    pid_ = child.pid;
    // Made non-blocking at the end of this method: pump reads until EAGAIN, and on a blocking
    // descriptor that last read would hang.
    master_ = child.master;
    if (stdinFd >= 0)
        ::close(stdinFd);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

void Terminal::onOutput(const char* bytes, std::size_t length, void* self) {
    // The emulator's answers (the cursor position report) go back to the program, as a
    // terminal's do.
    auto* t = static_cast<Terminal*>(self);
    const std::string_view answer(bytes, length);
    // A cursor report looks like ESC [ 5 ; 10 R. A test can have it withheld to play a terminal
    // that does not answer; the emulator's other answers still go through.
    const bool cursorReport = answer.starts_with("\x1b[") && answer.ends_with("R");
    if (cursorReport && !t->answersCursorReports_)
        return;
    if (t->master_ >= 0 && !t->closed_)
        writeAll(t->master_, answer);
}

int Terminal::onMoveCursor(int row, int column, int visible, void* self) {
    auto* t = static_cast<Terminal*>(self);
    // libvterm counts from 0 and Terminal from 1, as cellAt does: the top left corner is 1,1.
    t->cursorRow_ = row + 1;
    t->cursorColumn_ = column + 1;
    t->cursorVisible_ = visible != 0;
    return 1;
}

int Terminal::onTermProp(int prop, bool value, void* self) {
    if (prop == VTERM_PROP_CURSORVISIBLE)
        static_cast<Terminal*>(self)->cursorVisible_ = value;
    return 1;
}

// The timeout covers only the wait for the first bytes; after that, whatever is ready is drained.
// Returns whether anything was read, so false can mean silence as well as a closed terminal.
bool Terminal::pump(std::chrono::milliseconds timeout) {
    if (closed_)
        return false;
    pollfd p{master_, POLLIN, 0};
    const int ready = ::poll(&p, 1, int(timeout.count()));
    if (ready <= 0)
        return false;
    bool any = false;
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t n = ::read(master_, buffer.data(), buffer.size());
        if (n > 0) {
            vterm_input_write(vt_, buffer.data(), std::size_t(n));
            noteSyncUpdates(std::string_view(buffer.data(), std::size_t(n)));
            if (keepOutput_)
                output_.append(buffer.data(), std::size_t(n));
            noteCursorQuestions(std::string_view(buffer.data(), std::size_t(n)));
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        closed_ = true; // EIO: every holder of the program's side has closed it
        break;
    }
    return any;
}

// Follows whether the output stands inside a synchronized update, so that waitFor does not judge a
// half-drawn screen.
void Terminal::noteSyncUpdates(std::string_view bytes) {
    static constexpr std::string_view begin = "\x1b[?2026h", end = "\x1b[?2026l";
    std::string seen = syncTail_;
    seen += bytes;
    const auto lastBegin = seen.rfind(begin);
    const auto lastEnd = seen.rfind(end);
    // The later marker decides, and a chunk with neither leaves the state alone. npos is the
    // largest value, so a missing marker has to be tested for before the positions are compared.
    if (lastBegin != std::string::npos || lastEnd != std::string::npos)
        inSyncUpdate_ =
            lastEnd == std::string::npos || (lastBegin != std::string::npos && lastBegin > lastEnd);
    // A marker is 8 bytes, so the last 7 are kept: one split as ESC [ ? 2 0 and 2 6 h is found
    // with the next chunk, while a whole one never fits in the tail and is not seen twice. min
    // covers input shorter than that.
    syncTail_ = seen.substr(seen.size() - std::min(seen.size(), begin.size() - 1));
}

void Terminal::noteCursorQuestions(std::string_view bytes) {
    cursorReportsAsked_ += questionCounter_.feed(bytes);
}

// After hangUp the descriptor is -1; the write then fails and writeAll drops the bytes.
void Terminal::type(std::string_view bytes) {
    writeAll(master_, bytes);
}

void Terminal::typeKey(std::string_view name, KeyStyle style) {
    type(keyBytes(name, style));
}

// Does nothing without a stdin pipe. The pipe is a blocking one, unlike the master, so a write
// larger than its free space waits for the program to read.
void Terminal::writeStdin(std::string_view bytes) {
    if (stdinWrite_ >= 0)
        writeAll(stdinWrite_, bytes);
}

void Terminal::closeStdin() {
    if (stdinWrite_ >= 0)
        ::close(stdinWrite_);
    // The -1 turns later writeStdin calls into no-ops and keeps the destructor from closing a
    // descriptor number that may be in use again.
    stdinWrite_ = -1;
}

// Closing the master hangs the terminal up: the kernel sends SIGHUP to the session leader, here
// the program. Output not yet pumped is lost, and closed_ keeps pump away from the descriptor.
void Terminal::hangUp() {
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
    closed_ = true;
}

void Terminal::resize(int rows, int columns) {
    // Output already waiting was drawn for the old size, so the emulator takes it in before its
    // own size changes. The ioctl at the end tells the program, by SIGWINCH to the foreground
    // process group.
    pump(0ms);
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vt_, rows, columns);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(master_, TIOCSWINSZ, &size);
}

// The predicate is tried at least once, even with a deadline of zero, unless a synchronized update
// is open.
bool Terminal::waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    pump(0ms);
    for (;;) {
        if (!inSyncUpdate_ && predicate())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return false;
        // Once the output has closed there is no more waiting, whatever is left of the deadline,
        // and an update left unfinished no longer holds the predicate back.
        if (closed_) {
            // Nothing more will come; give the predicate a last look at files the program left.
            reap(false);
            return predicate();
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        // Waits of at most 20 ms let a predicate on files or process states be tried again even
        // when the program prints nothing.
        pump(std::min(left, std::chrono::milliseconds(20)));
    }
}

bool Terminal::waitForText(std::string_view text, std::chrono::milliseconds deadline) {
    return waitFor([&] { return screenContains(text); }, deadline);
}

bool Terminal::waitForRowText(int row, std::string_view text, std::chrono::milliseconds deadline) {
    return waitFor([&] { return rowText(row).find(text) != std::string::npos; }, deadline);
}

// The program's end is seen without reaping it (WNOWAIT): until the destructor reaps it, its
// zombie keeps its process id, and so its group's, from being given to another process, which
// the destructor's kill of the group would reach.
void Terminal::reap(bool block) {
    if (pid_ <= 0 || status_)
        return;
    // With WNOHANG, waitid also returns 0 when the program is still running and leaves si_pid at
    // 0; hence the zeroed structure and the comparison with pid_.
    siginfo_t info{};
    if (::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) != 0 ||
        info.si_pid != pid_)
        return;
    // The same convention as a shell's: exit code 3 gives 3, death by SIGKILL (9) gives 137.
    status_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

bool Terminal::running() {
    reap(false);
    return !status_;
}

std::optional<int> Terminal::waitForExit(std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!status_) {
        // Output must be read while waiting: a program blocked on a full terminal buffer would
        // never get to its exit.
        pump(5ms);
        reap(false);
        if (std::chrono::steady_clock::now() >= end)
            return std::nullopt;
    }
    // Take in the last of the output: the kernel hands it over a moment after the exit. The
    // side closes for good once no process holds it; a leftover child may still hold it.
    auto quiet = std::chrono::steady_clock::now();
    // Ends when the side closes, after 200 ms of silence, or at the deadline. The status is
    // already known, so running out of time here still returns it.
    while (!closed_ && std::chrono::steady_clock::now() < end) {
        if (pump(10ms))
            quiet = std::chrono::steady_clock::now();
        else if (std::chrono::steady_clock::now() - quiet > 200ms)
            break;
    }
    return status_;
}

void Terminal::killGroup() {
    if (pid_ <= 0)
        return;
    // The program leads its own session and process group (forkpty); anything it started and
    // left behind goes with it.
    ::kill(-pid_, SIGKILL);
}

// Rows and columns count from 1; a position off the screen gives a default Cell and not an error.
Cell Terminal::cellAt(int row, int column) const {
    Cell result;
    if (row < 1 || row > rows_ || column < 1 || column > columns_)
        return result;
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    // An empty cell has no character and reads as a space, so the text of a row keeps its columns.
    result.ch = cell.chars[0] ? char32_t(cell.chars[0]) : U' ';
    result.bold = cell.attrs.bold;
    result.reverse = cell.attrs.reverse;
    auto colour = [&](const VTermColor& c, bool foreground, bool& isDefault) {
        isDefault = foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c);
        // A default colour is reported as light grey on black (7 on 0); isDefault tells it from
        // the same colour set explicitly.
        if (isDefault)
            return foreground ? 7 : 0;
        if (VTERM_COLOR_IS_INDEXED(&c)) {
            int index = c.indexed.idx;
            // Bold red on the Linux console: index 1 becomes 9, which pcColourOfAnsi turns into
            // 12. Backgrounds are never brightened.
            if (foreground && boldIsBright_ && result.bold && index < 8)
                index += 8;
            return pcColourOfAnsi(index);
        }
        return pcColourOfRgb(c.rgb.red, c.rgb.green, c.rgb.blue);
    };
    result.fg = colour(cell.fg, true, result.defaultFg);
    result.bg = colour(cell.bg, false, result.defaultBg);
    return result;
}

// Both ends are included, and `from` beyond `to` gives an empty string. The result is UTF-8, so a
// byte offset in it equals a column only while the text is ASCII.
std::string Terminal::rowText(int row, int from, int to) const {
    std::string out;
    for (int column = from; column <= to; ++column)
        appendUtf8(out, cellAt(row, column).ch);
    return out;
}

std::string Terminal::rowText(int row) const {
    return rowText(row, 1, columns_);
}

std::string Terminal::screenText() const {
    std::string out;
    for (int row = 1; row <= rows_; ++row)
        out += rowText(row) + "\n";
    return out;
}

// Each row is searched by itself, so text that wraps onto the next row is not found.
bool Terminal::screenContains(std::string_view text) const {
    for (int row = 1; row <= rows_; ++row)
        if (rowText(row).find(text) != std::string::npos)
            return true;
    return false;
}

std::string Terminal::dump() const {
    std::ostringstream out;
    out << "    +" << std::string(std::size_t(columns_), '-') << "+\n";
    for (int row = 1; row <= rows_; ++row) {
        // A width holds for one output only, so it is set again for each row. Three digits, a
        // space and the bar put the bar under the plus sign of the frame.
        out.width(3);
        out << row << " |" << rowText(row) << "|\n";
    }
    out << "    +" << std::string(std::size_t(columns_), '-') << "+\n";
    out << "    cursor " << cursorRow_ << "," << cursorColumn_
        << (cursorVisible_ ? " shown" : " hidden")
        << (inSyncUpdate_ ? "; inside a synchronized update" : "") << "\n";
    return out.str();
}

} // namespace e2e
