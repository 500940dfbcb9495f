// What the tests of faults and hostile input need beyond the harness: the browser started as a
// shell starts a job (its own process group, in the foreground of the terminal), the terminal
// settings before the start and at any moment after it, the state and memory of the browser's
// process.
#pragma once

#include "harness.h"
#include "stand_ins.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <termios.h>
#include <vector>

namespace e2e {

struct BrowserLaunch {
    // Environment and window size; the working directory is the test's directory, and
    // ESCDELAY is 25 unless set here.
    LaunchOptions options;
    // Standard input from this terminal (a path under /dev/pts) instead of the harness's: a
    // terminal that is not the browser's controlling one, so that closing it sends no SIGHUP.
    std::string inputTerminal;
    // Descriptors (of 0, 1 and 2) that the browser starts without.
    std::vector<int> closedDescriptors;
    // LD_PRELOAD for the browser alone (not the launcher).
    std::string preload;
    // A limit on the descriptors the browser alone (not the launcher) may have open
    // (RLIMIT_NOFILE, soft and hard), as `ulimit -n` in the shell that starts it.
    std::optional<rlim_t> descriptorLimit;
    // Signals the browser is started with ignored, as nohup(1) starts a program with SIGHUP.
    std::vector<int> ignoredSignals;
};

// The browser run as a shell runs a job: a launcher (this test program, started again in a
// mode of its own) is the session leader; it sets distinctive terminal settings, records
// them, and starts the browser in a process group of its own in the terminal's foreground,
// then waits for it as a shell does, through stops, and ends with the browser's status. So
// the browser can be stopped by SIGTSTP (the kernel discards a stop in a group without such
// a parent), and the settings before the start are known exactly.
class LaunchedBrowser {
public:
    explicit LaunchedBrowser(const TestDir& dir, BrowserLaunch launch = {});
    ~LaunchedBrowser();
    LaunchedBrowser(const LaunchedBrowser&) = delete;
    LaunchedBrowser& operator=(const LaunchedBrowser&) = delete;

    Terminal& terminal() { return *terminal_; }
    // The browser's process (not the launcher's).
    pid_t pid() const { return pid_; }
    void signal(int signal) const;
    // The browser's exit status, 128 + n after signal n.
    std::optional<int> waitForExit(std::chrono::milliseconds deadline = defaultDeadline);
    // The browser's wait status as waitpid gave it (WIFSIGNALED and the like tell a death by a
    // signal from an exit with 128 + n), once it has ended. The browser dumps no core: its
    // RLIMIT_CORE is 1, which no core fits and which a piped core pattern takes as "none".
    std::optional<int> waitStatus(std::chrono::milliseconds deadline = defaultDeadline);

    // The settings of the browser's input terminal just before the browser started, and now.
    const termios& settingsBefore() const { return before_; }
    std::optional<termios> settingsNow() const;
    const std::string& inputTerminalPath() const { return ttyPath_; }
    // Bytes typed but not read yet by the program on the terminal.
    int unreadInput() const;
    // Writes to the terminal as another program would (a shell's message, say).
    void writeToTerminal(std::string_view bytes) const;

    // The harness's side of the terminal goes away: the launcher is killed and the master side
    // closed, as when a terminal window is closed. The browser is left to notice by itself.
    void closeTerminal();

private:
    TestDir launchDir_;
    std::unique_ptr<Terminal> terminal_;
    pid_t pid_ = -1;
    termios before_{};
    std::string ttyPath_;
};

// At a run-time error's "Hit any key" prompt: keys typed before the prompt waits are thrown away,
// so a key is typed until one is taken. The browser's exit status, or nullopt when it never ends.
std::optional<int> answerErrorPrompt(LaunchedBrowser& browser);
// The same for the browser started straight in the harness's terminal.
std::optional<int> answerErrorPrompt(Terminal& t);

// The settings a program can see with tcgetattr on a terminal, or nullopt when it cannot be
// opened.
std::optional<termios> terminalSettings(const std::string& path);
// Flags and control characters equal.
::testing::AssertionResult sameSettings(const termios& expected,
                                        const std::optional<termios>& actual);
// No canonical input, no echo, no signal keys.
bool isRaw(const termios& settings);

// The state letter of /proc/<pid>/stat ('R', 'S', 'T', 'Z'...); '\0' when the process is gone.
char processState(pid_t pid);
bool waitForProcessState(pid_t pid, char state,
                         std::chrono::milliseconds deadline = defaultDeadline);
// The file status flags (O_NONBLOCK and the like) of a descriptor of a process, from
// /proc/<pid>/fdinfo; -1 when it cannot be read.
int descriptorFlags(pid_t pid, int fd);

// From /proc/<pid>/status, in kilobytes; -1 when absent.
struct MemoryUse {
    long residentKb = -1;     // VmRSS
    long peakResidentKb = -1; // VmHWM
    long stackKb = -1;        // VmStk
};
MemoryUse memoryUse(pid_t pid);

// The directory as the browser found it: "newboard.map" holding `board`, no "newboard.kvq" (or
// one holding `leftover` when given), no "dirlist.kvq".
::testing::AssertionResult directoryIsBack(const TestDir& dir, std::string_view board,
                                           std::optional<std::string_view> leftover = {});

// Every entry of the directory with what it holds ("" for what is not a regular file), to tell
// that a run left the directory exactly as it found it.
std::map<std::string, std::string> entriesOf(const TestDir& dir);

// The user id of nobody, whom a test that runs as root runs the browser as.
inline constexpr uid_t nobodyUser = 65534;
// Makes options.argv start the browser as an ordinary user would: when the test runs as root,
// as nobody, from a copy in `programDir` that nobody can reach wherever the build tree stands;
// otherwise as this user. Arguments for the browser go after options.argv[0].
void runAsOrdinaryUser(LaunchOptions& options, const TestDir& programDir);

} // namespace e2e
