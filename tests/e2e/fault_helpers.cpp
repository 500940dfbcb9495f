#include "fault_helpers.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {

namespace fs = std::filesystem;

namespace {

// The launcher's mode: this test program started again with these variables set.
constexpr const char* launchDirVariable = "MAPBROWSER_E2E_LAUNCH_DIR";
constexpr const char* programVariable = "MAPBROWSER_E2E_PROGRAM";
constexpr const char* inputVariable = "MAPBROWSER_E2E_INPUT";
constexpr const char* closeVariable = "MAPBROWSER_E2E_CLOSE";
constexpr const char* preloadVariable = "MAPBROWSER_E2E_PRELOAD";
constexpr const char* descriptorLimitVariable = "MAPBROWSER_E2E_NOFILE";
constexpr const char* ignoreVariable = "MAPBROWSER_E2E_IGNORE";

// Writes a whole file under a temporary name and renames it into place, so that a reader
// sees it complete or not at all. Only async-signal-safe calls.
void publish(const std::string& directory, const char* name, const void* data, std::size_t size) {
    // rename replaces its target in one step only within one file system, so the .part file lies
    // beside it.
    const std::string part = directory + "/" + name + ".part";
    const std::string whole = directory + "/" + name;
    // The exit code 125 marks a failure of the launch itself; 127 is left for an execv that fails.
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        ::_exit(125);
    const char* p = static_cast<const char*>(data);
    // write may take only part of the data, so the loop goes on from where the last call stopped.
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n <= 0)
            ::_exit(125);
        p += n;
        size -= std::size_t(n);
    }
    ::close(fd);
    ::rename(part.c_str(), whole.c_str());
}

// Settings no terminal starts with, so that a program that puts back some default instead of
// what it found is caught: no echo of control characters as ^X, Ctrl+H as erase, and the
// counts of non-canonical reads set although canonical input ignores them.
void makeSettingsDistinctive(int fd) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0)
        return;
    settings.c_lflag &= ~tcflag_t(ECHOCTL);
    settings.c_cc[VERASE] = 8;
    settings.c_cc[VMIN] = 3;
    settings.c_cc[VTIME] = 2;
    ::tcsetattr(fd, TCSANOW, &settings);
}

[[noreturn]] void runLauncher(const char* launchDir) {
    const char* program = std::getenv(programVariable);
    if (!program)
        ::_exit(125);
    const std::string directory = launchDir;
    if (const char* input = std::getenv(inputVariable)) {
        const int fd = ::open(input, O_RDWR | O_NOCTTY);
        if (fd < 0)
            ::_exit(125);
        ::dup2(fd, STDIN_FILENO);
        ::close(fd);
    }
    makeSettingsDistinctive(STDIN_FILENO);
    termios before{};
    ::tcgetattr(STDIN_FILENO, &before);
    const char* tty = ::ttyname(STDIN_FILENO);
    const std::string ttyPath = tty ? tty : "";
    publish(directory, "settings", &before, sizeof before);
    publish(directory, "tty", ttyPath.data(), ttyPath.size());
    // Descriptors to close, for the browser alone.
    std::vector<int> toClose;
    if (const char* list = std::getenv(closeVariable))
        for (const char* p = list; *p; ++p)
            if (*p >= '0' && *p <= '2')
                toClose.push_back(*p - '0');
    const char* preloadValue = std::getenv(preloadVariable);
    const std::string preload = preloadValue ? preloadValue : "";
    std::optional<rlim_t> descriptorLimit;
    if (const char* limit = std::getenv(descriptorLimitVariable))
        descriptorLimit = rlim_t(std::strtoull(limit, nullptr, 10));
    std::vector<int> toIgnore;
    if (const char* list = std::getenv(ignoreVariable)) {
        std::istringstream numbers(list);
        for (std::string number; std::getline(numbers, number, ',');)
            toIgnore.push_back(std::stoi(number));
    }
    for (const char* variable : {launchDirVariable, programVariable, inputVariable, closeVariable,
                                 preloadVariable, descriptorLimitVariable, ignoreVariable})
        ::unsetenv(variable);

    // Every signal is blocked across the fork, so that one sent to the browser before it has
    // its own handlers takes the default action once it is unblocked, never this launcher's.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    ::sigprocmask(SIG_BLOCK, &all, nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        ::_exit(125);
    if (child == 0) {
        ::setpgid(0, 0);
        for (int fd = 0; fd <= 2; ++fd)
            if (::tcsetpgrp(fd, ::getpid()) == 0)
                break;
        for (int s = 1; s < NSIG; ++s)
            ::signal(s, SIG_DFL);
        for (int s : toIgnore)
            ::signal(s, SIG_IGN);
        for (int fd : toClose)
            ::close(fd);
        if (!preload.empty())
            ::setenv("LD_PRELOAD", preload.c_str(), 1);
        const rlimit noCore{1, 1};
        ::setrlimit(RLIMIT_CORE, &noCore);
        if (descriptorLimit) {
            // The browser's own descriptors alone count against the limit: none that this
            // test program was given (a test runner's pipe, say) is passed on.
            ::close_range(3, ~0U, 0);
            const rlimit limit{*descriptorLimit, *descriptorLimit};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                ::_exit(125);
        }
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        char* const argv[] = {const_cast<char*>(program), nullptr};
        ::execv(program, argv);
        ::_exit(127);
    }
    // As a shell: the job's signals are not ours.
    for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU})
        ::signal(s, SIG_IGN);
    ::setpgid(child, child);
    for (int fd = 0; fd <= 2; ++fd)
        if (::tcsetpgrp(fd, child) == 0)
            break;
    const std::string pidText = std::to_string(child);
    publish(directory, "pid", pidText.data(), pidText.size());
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (;;) {
        // The end is seen without reaping (WNOWAIT) and published first: while no status is
        // published the browser's process id, and its group's, are still its own, so the
        // harness may signal its group (LaunchedBrowser's destructor).
        siginfo_t info{};
        if (::waitid(P_PID, id_t(child), &info, WEXITED | WSTOPPED | WNOWAIT) != 0) {
            if (errno == EINTR)
                continue;
            ::_exit(125);
        }
        if (info.si_code == CLD_STOPPED) {
            // stopped: wait for whoever continues it
            ::waitid(P_PID, id_t(child), &info, WSTOPPED);
            continue;
        }
        // The wait status as waitpid gives it.
        int status = info.si_code == CLD_EXITED
                         ? (info.si_status & 0xff) << 8
                         : info.si_status | (info.si_code == CLD_DUMPED ? 0x80 : 0);
        const std::string statusText = std::to_string(status);
        publish(directory, "status", statusText.data(), statusText.size());
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
}

// Before the tests' main: when this program was started as a launcher, it is one and nothing
// else.
const bool launcherChecked = [] {
    if (const char* dir = std::getenv(launchDirVariable))
        runLauncher(dir);
    // runLauncher does not return, so only a process that is not a launcher gets here. The names
    // of the variables are compile-time constants, so they are ready however early this
    // initialiser runs.
    return true;
}();

// Takes the path from /proc/self/exe, so it holds whatever the working directory is; the launcher
// is started in the test's directory.
std::string ownExecutable() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error)
        throw std::runtime_error("cannot find this test program: " + error.message());
    return self.string();
}

// A file that cannot be opened reads as an empty string. The functions on /proc below rely on
// this: for a process that is gone they find no field and return their "absent" value. Reading to
// the end matters too, as files under /proc report a size of 0.
std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The launched browser

LaunchedBrowser::LaunchedBrowser(const TestDir& dir, BrowserLaunch launch) {
    (void)launcherChecked;
    LaunchOptions options = std::move(launch.options);
    options.argv = {ownExecutable()};
    options.workDir = dir.path();
    options.env[launchDirVariable] = launchDir_.path().string();
    options.env[programVariable] = MAPBROWSER_BINARY;
    if (!launch.inputTerminal.empty())
        options.env[inputVariable] = launch.inputTerminal;
    if (!launch.preload.empty())
        options.env[preloadVariable] = launch.preload;
    if (launch.descriptorLimit)
        options.env[descriptorLimitVariable] = std::to_string(*launch.descriptorLimit);
    if (!launch.ignoredSignals.empty()) {
        std::string list;
        for (int s : launch.ignoredSignals)
            list += (list.empty() ? "" : ",") + std::to_string(s);
        options.env[ignoreVariable] = list;
    }
    if (!launch.closedDescriptors.empty()) {
        std::string list;
        for (int fd : launch.closedDescriptors)
            list += std::to_string(fd);
        options.env[closeVariable] = list;
    }
    if (!options.env.count("ESCDELAY"))
        options.env["ESCDELAY"] = "25";
    terminal_ = std::make_unique<Terminal>(std::move(options));

    // The launcher publishes the browser's pid once it has started it; a launcher that ended
    // first closes the terminal, and the wait gives up at once.
    if (!terminal_->waitFor([&] { return launchDir_.exists("pid"); }))
        throw std::runtime_error("the launcher did not start the browser");
    pid_ = pid_t(std::stol(launchDir_.read("pid")));
    ttyPath_ = launchDir_.read("tty");
    const std::string settings = launchDir_.read("settings");
    if (settings.size() != sizeof before_)
        throw std::runtime_error("the launcher recorded no terminal settings");
    std::memcpy(&before_, settings.data(), sizeof before_);
}

LaunchedBrowser::~LaunchedBrowser() {
    // The browser's group is its own, not the launcher's that the harness ends. Once the
    // launcher has published the browser's status it reaps it, and the number may then be
    // another process's.
    if (pid_ > 0 && !launchDir_.exists("status"))
        ::kill(-pid_, SIGKILL);
}

// Reaches the browser's process alone, not others in its group.
void LaunchedBrowser::signal(int signal) const {
    ::kill(pid_, signal);
}

// What ends here is the launcher, whose exit code repeats the browser's.
std::optional<int> LaunchedBrowser::waitForExit(std::chrono::milliseconds deadline) {
    return terminal_->waitForExit(deadline);
}

// The launcher writes the status file before it exits, so after its end the file is there unless
// the launcher itself failed or was killed; the result is then nullopt, as on a timeout.
std::optional<int> LaunchedBrowser::waitStatus(std::chrono::milliseconds deadline) {
    if (!waitForExit(deadline) || !launchDir_.exists("status"))
        return std::nullopt;
    return std::stoi(launchDir_.read("status"));
}

// Goes through the terminal's path, so it also works after the browser has ended, as long as the
// harness keeps its side open.
std::optional<termios> LaunchedBrowser::settingsNow() const {
    return terminalSettings(ttyPath_);
}

int LaunchedBrowser::unreadInput() const {
    const int fd = ::open(ttyPath_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // A poll first: it moves what the terminal was typed but has not yet handed to its line
    // discipline (the kernel does that later, on a worker) to where TIOCINQ counts it.
    pollfd ready{fd, POLLIN, 0};
    ::poll(&ready, 1, 0);
    int count = 0;
    if (::ioctl(fd, TIOCINQ, &count) != 0)
        count = -1;
    ::close(fd);
    return count;
}

// Writes on the program's side of the terminal, so the bytes appear on the screen as output, not
// as typed keys. The descriptor blocks: more bytes than the terminal can buffer need somebody to
// read the harness's side meanwhile. If the terminal is gone, the rest is dropped.
void LaunchedBrowser::writeToTerminal(std::string_view bytes) const {
    const int fd = ::open(ttyPath_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.remove_prefix(std::size_t(n));
    }
    ::close(fd);
}

// Leaves terminal_ empty, so terminal(), waitForExit and waitStatus must not be called afterwards.
// The destructor can still kill the browser, as it goes by pid_.
void LaunchedBrowser::closeTerminal() {
    terminal_.reset();
}

// ---------------------------------------------------------------------------------------------
// Terminal settings

std::optional<termios> terminalSettings(const std::string& path) {
    // Settings belong to the terminal and not to a descriptor, so a fresh one sees what the
    // browser set. O_NONBLOCK keeps open from waiting for a carrier.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    termios settings{};
    const bool ok = ::tcgetattr(fd, &settings) == 0;
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return settings;
}

::testing::AssertionResult sameSettings(const termios& expected,
                                        const std::optional<termios>& actual) {
    if (!actual)
        return ::testing::AssertionFailure() << "the terminal's settings cannot be read";
    // An empty text at the end means equal, so a check that finds a difference has to write
    // something here.
    std::ostringstream differences;
    auto flags = [&](const char* name, tcflag_t e, tcflag_t a) {
        // Flags are written in hex; std::dec then puts the stream back for the decimal c_cc
        // values.
        if (e != a)
            differences << " " << name << " " << std::hex << e << " -> " << a << std::dec;
    };
    flags("c_iflag", expected.c_iflag, actual->c_iflag);
    flags("c_oflag", expected.c_oflag, actual->c_oflag);
    flags("c_cflag", expected.c_cflag, actual->c_cflag);
    flags("c_lflag", expected.c_lflag, actual->c_lflag);
    for (std::size_t i = 0; i < NCCS; ++i)
        if (expected.c_cc[i] != actual->c_cc[i])
            differences << " c_cc[" << i << "] " << int(expected.c_cc[i]) << " -> "
                        << int(actual->c_cc[i]);
    if (differences.str().empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "terminal settings differ:" << differences.str();
}

bool isRaw(const termios& settings) {
    return (settings.c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

// ---------------------------------------------------------------------------------------------
// Processes

char processState(pid_t pid) {
    const std::string stat = readWhole("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may hold spaces and parentheses itself, so the
    // search starts from the end. In "42 (a) b) S 1" the last ')' is followed by a space and then
    // the state, hence close + 2.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return '\0';
    return stat[close + 2];
}

// Looks at the state before the clock, so a deadline of zero still checks once. Passing '\0' waits
// for the process to be gone; one that has ended but is not yet reaped still shows 'Z'.
bool waitForProcessState(pid_t pid, char state, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (processState(pid) != state) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

int descriptorFlags(pid_t pid, int fd) {
    std::istringstream in(
        readWhole("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd)));
    // The value is octal: a line with 0100002 gives 32770. strtol skips the blank space after the
    // colon.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("flags:", 0) == 0)
            return int(std::strtol(line.c_str() + 6, nullptr, 8));
    return -1;
}

MemoryUse memoryUse(pid_t pid) {
    MemoryUse use;
    std::istringstream in(readWhole("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);) {
        // A line such as "VmRSS: 5120 kB" sets its field to 5120, since strtol skips the blanks
        // and stops at the unit. A key that does not turn up leaves its field at -1.
        auto value = [&](const char* key, long& out) {
            if (line.rfind(key, 0) == 0)
                out = std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
        };
        value("VmRSS:", use.residentKb);
        value("VmHWM:", use.peakResidentKb);
        value("VmStk:", use.stackKb);
    }
    return use;
}

// ---------------------------------------------------------------------------------------------
// The directory and the stand-ins

::testing::AssertionResult directoryIsBack(const TestDir& dir, std::string_view board,
                                           std::optional<std::string_view> leftover) {
    // Differences are gathered instead of stopping at the first, so one message tells the whole
    // state.
    std::ostringstream faults;
    if (!dir.exists("newboard.map"))
        faults << " newboard.map is missing;";
    else if (dir.read("newboard.map") != board)
        faults << " newboard.map holds \"" << dir.read("newboard.map") << "\";";
    // With leftover given, newboard.kvq was there before the run and must still hold the same
    // bytes; without it, the file being there at all is the fault.
    if (leftover) {
        if (!dir.exists("newboard.kvq"))
            faults << " the old newboard.kvq is gone;";
        else if (dir.read("newboard.kvq") != *leftover)
            faults << " newboard.kvq holds \"" << dir.read("newboard.kvq") << "\";";
    } else if (dir.exists("newboard.kvq")) {
        faults << " newboard.kvq is left;";
    }
    if (dir.exists("dirlist.kvq"))
        faults << " dirlist.kvq is left;";
    if (faults.str().empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the directory is not as it was:" << faults.str();
}

std::map<std::string, std::string> entriesOf(const TestDir& dir) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        // is_regular_file follows links, so symbolic links are ruled out separately; they are
        // listed with "", as subdirectories are, whose contents are not visited.
        entries[name] = entry.is_regular_file() && !entry.is_symlink() ? dir.read(name) : "";
    }
    return entries;
}

namespace {

template <class WaitForExit>
std::optional<int> typeUntilExit(Terminal& t, WaitForExit&& waitForExit) {
    std::optional<int> status;
    for (int tries = 0; tries < 100 && !status; ++tries) {
        t.type(" ");
        status = waitForExit(std::chrono::milliseconds(20));
    }
    return status;
}

} // namespace

std::optional<int> answerErrorPrompt(LaunchedBrowser& browser) {
    return typeUntilExit(browser.terminal(),
                         [&](std::chrono::milliseconds wait) { return browser.waitForExit(wait); });
}

std::optional<int> answerErrorPrompt(Terminal& t) {
    return typeUntilExit(t, [&](std::chrono::milliseconds wait) { return t.waitForExit(wait); });
}

// Replaces argv as a whole, so arguments have to be added after this call. As root, argv points
// into programDir, which must therefore outlive the start of the browser.
void runAsOrdinaryUser(LaunchOptions& options, const TestDir& programDir) {
    if (::geteuid() != 0) {
        options.argv = {MAPBROWSER_BINARY};
        return;
    }
    options.user = LaunchOptions::User{nobodyUser, nobodyUser};
    const auto program = programDir.file("mapbrowser");
    std::filesystem::copy_file(MAPBROWSER_BINARY, program,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(program, std::filesystem::perms(0755));
    // mkdtemp creates the directory with mode 0700, which would keep nobody from reaching the copy
    // inside it.
    std::filesystem::permissions(programDir.path(), std::filesystem::perms(0755));
    options.argv = {program.string()};
}

} // namespace e2e
