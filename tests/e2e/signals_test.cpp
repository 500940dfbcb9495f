// Signals and the terminal: how each signal ends, stops or repaints the browser, what the keys
// that send signals do, and what happens when the terminal goes away.
#include "browser_screen.h"
#include "fault_helpers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <ostream>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {
namespace {

constexpr std::string_view board = "the game's own board\n";

bool showsCredits(const Terminal& t) {
    return t.screenContains("thanks for playing");
}

struct NamedSignal {
    const char* name;
    int signal;
};
std::ostream& operator<<(std::ostream& out, const NamedSignal& e) {
    return out << e.name;
}

// The browser on page 1 of three maps, the game's file moved aside; the parameter is a signal
// that ends it.
class BrowserEndedBySignal : public ::testing::TestWithParam<NamedSignal> {
protected:
    void SetUp() override {
        writeMaps(dir, 3);
        dir.write("newboard.map", board);
        browser.emplace(dir);
        ASSERT_TRUE(t().waitFor([&] { return showsPage(t(), 1, 1); }));
    }
    Terminal& t() { return browser->terminal(); }
    // Sends the signal: the run ends with 128 + its number, the directory and the terminal's
    // settings put back.
    void sendAndExpectTheEnd() {
        const int sig = GetParam().signal;
        browser->signal(sig);
        EXPECT_EQ(browser->waitForExit(2s), 128 + sig);
        EXPECT_TRUE(directoryIsBack(dir, board));
        EXPECT_TRUE(sameSettings(browser->settingsBefore(), browser->settingsNow()));
    }

    TestDir dir;
    std::optional<LaunchedBrowser> browser;
};

class SignalInTheKeyLoop : public BrowserEndedBySignal {};

TEST_P(SignalInTheKeyLoop, EndsWith128PlusItsNumberAndPutsEverythingBack) {
    ASSERT_TRUE(dir.exists("dirlist.kvq"));
    ASSERT_FALSE(dir.exists("newboard.map"));
    const auto running = browser->settingsNow();
    ASSERT_TRUE(running && isRaw(*running));
    ASSERT_FALSE(t().cursorVisible());

    sendAndExpectTheEnd();
    EXPECT_TRUE(t().cursorVisible());
    EXPECT_FALSE(showsCredits(t())) << t().dump();
}

// The signals sent to end a program, and every other one whose default action ends the process
// and that comes from outside: each is an end like SIGTERM, with the directory put back.
const NamedSignal endingSignals[] = {
    {"SIGTERM", SIGTERM},     {"SIGHUP", SIGHUP},       {"SIGINT", SIGINT},
    {"SIGQUIT", SIGQUIT},     {"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2},
    {"SIGALRM", SIGALRM},     {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},
    {"SIGXCPU", SIGXCPU},     {"SIGIO", SIGIO},         {"SIGPWR", SIGPWR},
    {"SIGSTKFLT", SIGSTKFLT}, {"SIGRTMIN", SIGRTMIN},   {"SIGRTMAX", SIGRTMAX},
};

INSTANTIATE_TEST_SUITE_P(Signals, SignalInTheKeyLoop, ::testing::ValuesIn(endingSignals),
                         [](const auto& test) { return std::string(test.param.name); });

// A line of /proc/<pid>/status that holds a signal mask ("SigCgt", "SigBlk"), as a number.
unsigned long long signalMask(pid_t pid, const std::string& key) {
    // Line by line: the number of words on a line differs (Groups: has one for each group).
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string start = key + ":";
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(start))
            return std::stoull(line.substr(start.size()), nullptr, 16);
    return ~0ull;
}
unsigned long long bitOf(int signal) {
    return 1ull << (signal - 1);
}

// The signals the browser acts on wait blocked for its event loop, which reads them from a
// signalfd: only the faults of the program itself have handlers, since nothing else can take
// them.
TEST(SignalHandling, OnlyTheFaultsHaveHandlersAndTheRestWaitBlocked) {
    TestDir dir;
    writeMaps(dir, 3);
    LaunchedBrowser browser(dir);
    Terminal& t = browser.terminal();
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    EXPECT_EQ(signalMask(browser.pid(), "SigCgt"),
              bitOf(SIGSEGV) | bitOf(SIGBUS) | bitOf(SIGILL) | bitOf(SIGFPE) | bitOf(SIGABRT));
    const unsigned long long blocked = signalMask(browser.pid(), "SigBlk");
    for (const NamedSignal& s : endingSignals)
        EXPECT_NE(blocked & bitOf(s.signal), 0u) << s.name;
    for (int s : {SIGTSTP, SIGCONT, SIGWINCH, SIGCHLD})
        EXPECT_NE(blocked & bitOf(s), 0u) << s;
}

// The terminal takes no output: stopped as by Ctrl+S (with flow control on), or Scroll Lock in
// the terminal, and the browser has taken a key that it has to show and cannot. Output is on
// again at the end of the test.
class OutputStopped : public BrowserEndedBySignal {
protected:
    void stopOutputAndTypeAKey() {
        tty = ::open(browser->inputTerminalPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(tty, 0);
        ASSERT_EQ(::tcflow(tty, TCOOFF), 0);
        t().typeKey("Right");
        ASSERT_TRUE(t().waitFor([&] {
            return browser->unreadInput() == 0 && processState(browser->pid()) == 'S';
        })) << "the browser did not take the key";
    }
    void TearDown() override {
        if (tty >= 0) {
            ::tcflow(tty, TCOON);
            ::close(tty);
        }
    }

    int tty = -1;
};

// A signal still ends the run at once, with the directory put back and the terminal's settings
// given back, and the terminal's file status flags, which the shell shares, are never changed.
class SignalWhileTheTerminalTakesNoOutput : public OutputStopped {};

TEST_P(SignalWhileTheTerminalTakesNoOutput, EndsTheRunAtOnce) {
    ASSERT_NO_FATAL_FAILURE(stopOutputAndTypeAKey());
    const int flags = descriptorFlags(browser->pid(), STDOUT_FILENO);
    ASSERT_NE(flags, -1);
    EXPECT_EQ(flags & O_NONBLOCK, 0);

    sendAndExpectTheEnd();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileTheTerminalTakesNoOutput,
                         ::testing::Values(NamedSignal{"SIGTERM", SIGTERM},
                                           NamedSignal{"SIGHUP", SIGHUP},
                                           NamedSignal{"SIGINT", SIGINT},
                                           NamedSignal{"SIGQUIT", SIGQUIT}),
                         [](const auto& test) { return std::string(test.param.name); });

// The end after a signal gives a terminal that takes no output a fifth of a second for its last
// writes: output turned on again 50 ms after the signal still gets the cursor shown and the line
// below the screen.
class OutputResumedSoonAfterTheSignal : public OutputStopped {};

TEST_P(OutputResumedSoonAfterTheSignal, GetsTheTerminalLeftBelowTheScreen) {
    ASSERT_NO_FATAL_FAILURE(stopOutputAndTypeAKey());

    browser->signal(GetParam().signal);
    // Not a wait: the time the terminal takes no output after the signal.
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(::tcflow(tty, TCOON), 0);
    EXPECT_EQ(browser->waitForExit(2s), 128 + GetParam().signal);
    EXPECT_TRUE(directoryIsBack(dir, board));
    EXPECT_TRUE(t().waitFor([&] { return t().cursorVisible(); })) << t().dump();
    EXPECT_EQ(t().cursorRow(), 25) << t().dump();
    EXPECT_EQ(t().cursorColumn(), 1) << t().dump();
    EXPECT_EQ(t().rowText(25), std::string(80, ' ')) << t().dump();
}

INSTANTIATE_TEST_SUITE_P(Signals, OutputResumedSoonAfterTheSignal,
                         ::testing::Values(NamedSignal{"SIGTERM", SIGTERM}),
                         [](const auto& test) { return std::string(test.param.name); });

// Standard output that cannot be opened afresh for a descriptor of the browser's own, and that
// takes no output: a socket nobody reads, or a terminal of another user (which /proc/self/fd/1
// does not open, and which is not the controlling terminal, so /dev/tty is not it either),
// stopped. The browser is run by this test directly, its keys from a pipe. The end's own writes
// cannot go; the signal still ends the run within a fraction of a second, the directory put back,
// and the descriptor's file status flags, which whoever gave it shares, are never changed.
enum class SharedOutput { socketNobodyReads, anotherUsersTerminal };
struct SharedOutputCase {
    const char* name;
    SharedOutput output;
    int signal = SIGTERM; // SIGSEGV: a crash, whose handler writes by system calls alone
};
std::ostream& operator<<(std::ostream& out, const SharedOutputCase& c) {
    return out << c.name;
}

class SignalWithOutputNotOpenedAfresh : public ::testing::TestWithParam<SharedOutputCase> {};

TEST_P(SignalWithOutputNotOpenedAfresh, EndsTheRunAtOnce) {
    const bool socket = GetParam().output == SharedOutput::socketNobodyReads;
    if (!socket && ::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give the terminal to another user";
    TestDir dir;
    writeMaps(dir, 3);
    dir.write("newboard.map", board);
    // The browser's end (ours is the other): a socket, or the terminal's slave side.
    int browserEnd = -1, ourEnd = -1;
    if (socket) {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        browserEnd = pair[0];
        ourEnd = pair[1];
    } else {
        ASSERT_EQ(::openpty(&ourEnd, &browserEnd, nullptr, nullptr, nullptr), 0);
        ::fcntl(ourEnd, F_SETFD, FD_CLOEXEC);
        ::fcntl(browserEnd, F_SETFD, FD_CLOEXEC);
        // The browser runs as nobody, who may change the directory but not open the terminal.
        std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    }
    int keys[2];
    ASSERT_EQ(::pipe2(keys, O_CLOEXEC), 0);
    // As nobody, from a copy that nobody can reach wherever the build tree stands.
    TestDir programDir;
    LaunchOptions asNobody;
    if (!socket)
        runAsOrdinaryUser(asNobody, programDir);
    const std::string binary = socket ? MAPBROWSER_BINARY : asNobody.argv.front();
    const std::string directory = dir.path().string();
    char term[] = "TERM=xterm-256color";
    char* const env[] = {term, nullptr};
    char* const argv[] = {const_cast<char*>(binary.c_str()), nullptr};
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setsid(); // no controlling terminal
        if (!socket &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(126);
        const rlimit noCore{0, 0};
        if (::chdir(directory.c_str()) != 0 || ::dup2(keys[0], 0) < 0 ||
            ::dup2(browserEnd, 1) < 0 || ::setrlimit(RLIMIT_CORE, &noCore) != 0)
            ::_exit(126);
        ::execve(binary.c_str(), argv, env);
        ::_exit(127);
    }
    ::close(keys[0]);
    struct Cleanup {
        pid_t pid;
        int fds[3];
        ~Cleanup() {
            if (::waitpid(pid, nullptr, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
            for (int fd : fds)
                ::close(fd);
        }
    } cleanup{pid, {keys[1], ourEnd, browserEnd}};
    // What the browser writes is read until it has drawn its page: the update that holds the
    // status bar has ended, and the browser waits for a key.
    std::string output;
    auto pageDrawn = [&] {
        const auto status = output.find("Maps found: 3");
        return status != std::string::npos &&
               output.find("\x1b[?2026l", status) != std::string::npos;
    };
    const auto startDeadline = std::chrono::steady_clock::now() + 5s;
    while (!pageDrawn()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            startDeadline - std::chrono::steady_clock::now());
        pollfd p{ourEnd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
            break;
        char bytes[4096];
        const ssize_t n = ::read(ourEnd, bytes, sizeof bytes);
        ASSERT_GT(n, 0);
        output.append(bytes, std::size_t(n));
    }
    ASSERT_TRUE(pageDrawn() && dir.exists("dirlist.kvq") && !dir.exists("newboard.map"))
        << "did not start";
    // Now it takes no more output.
    if (socket) {
        char fill[4096] = {};
        while (::send(browserEnd, fill, sizeof fill, MSG_DONTWAIT) > 0) {
        }
    } else {
        ASSERT_EQ(::tcflow(browserEnd, TCOOFF), 0);
    }
    const int flagsBefore = ::fcntl(browserEnd, F_GETFL);

    // The end of the process, waited for on its pidfd with a deadline of a second.
    const int exited = int(::syscall(SYS_pidfd_open, pid, 0));
    ASSERT_GE(exited, 0);
    ::kill(pid, GetParam().signal);
    pollfd ended{exited, POLLIN, 0};
    while (::poll(&ended, 1, 1000) < 0 && errno == EINTR) {
    }
    ::close(exited);
    int status = 0;
    const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    if (!socket)
        ::tcflow(browserEnd, TCOON);
    ASSERT_EQ(reaped, pid) << "the signal did not end the run";
    if (GetParam().signal == SIGTERM) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    } else {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam().signal) << status;
    }
    EXPECT_TRUE(directoryIsBack(dir, board));
    EXPECT_EQ(::fcntl(browserEnd, F_GETFL), flagsBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalWithOutputNotOpenedAfresh,
    ::testing::Values(SharedOutputCase{"SocketNobodyReads", SharedOutput::socketNobodyReads},
                      SharedOutputCase{"AnotherUsersTerminal", SharedOutput::anotherUsersTerminal},
                      SharedOutputCase{"CrashWithASocketNobodyReads",
                                       SharedOutput::socketNobodyReads, SIGSEGV},
                      SharedOutputCase{"CrashWithAnotherUsersTerminal",
                                       SharedOutput::anotherUsersTerminal, SIGSEGV}),
    [](const auto& test) { return std::string(test.param.name); });

// The other ends put the terminal back too: quitting (with the data-safety tests), and a
// run-time error after its key prompt. A name too long for a cell is error 5.
TEST(RunError, EndsWithTheTerminalAsItWasAndTheDirectoryBack) {
    TestDir dir;
    dir.write("newboard.map", board);
    BrowserLaunch launch;
    launch.options.env["COMSPEC"] = writeInterpreter(dir, "ABCDEFGHIJKLMNOPQ.MAP\r\n", false);
    LaunchedBrowser browser(dir, launch);
    Terminal& t = browser.terminal();
    ASSERT_TRUE(t.waitForText("Hit any key"));
    // Keys typed before the prompt waits are thrown away: type until one is taken.
    std::optional<int> status;
    for (int tries = 0; tries < 100 && !status; ++tries) {
        t.type("x");
        status = browser.waitForExit(20ms);
    }
    EXPECT_EQ(status, 5);
    EXPECT_TRUE(directoryIsBack(dir, board));
    EXPECT_TRUE(sameSettings(browser.settingsBefore(), browser.settingsNow()));
    EXPECT_TRUE(t.cursorVisible());
}

// Three maps, and whatever a test puts beside them before it starts the browser on them.
class ThreeMaps : public ::testing::Test {
protected:
    // The browser started, showing page 1.
    void start() {
        browser.emplace(dir);
        ASSERT_TRUE(t().waitFor([&] { return showsPage(t(), 1, 1); }));
    }
    Terminal& t() { return browser->terminal(); }

    TestDir dir;
    const std::vector<std::string> names = writeMaps(dir, 3);
    std::optional<LaunchedBrowser> browser;
};

class SignalKeys : public ThreeMaps {};

TEST_F(SignalKeys, TypedInTheKeyLoopAreKeysThatDoNothing) {
    ASSERT_NO_FATAL_FAILURE(start());
    Terminal& t = this->t();
    // Ctrl+C, Ctrl+Z, Ctrl+\, Ctrl+S and Ctrl+Q: no signal and no flow control in raw mode.
    t.type("\x03\x1a\x1c\x13\x11");
    t.typeKey("Right");
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {1, 0, true}); }));
    EXPECT_TRUE(t.running());
    EXPECT_NE(processState(browser->pid()), 'T');
    EXPECT_TRUE(pageIsDrawn(t, 1, 1, 3, names, {1, 0, true}, 0));
}

TEST_F(SignalKeys, CtrlCInTheGameStopsTheGameAndNotTheBrowser) {
    writeGame(dir, true);
    ASSERT_NO_FATAL_FAILURE(start());
    Terminal& t = this->t();
    t.typeKey("Right");
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {1, 0, true}); }));
    t.type("p");
    ASSERT_TRUE(t.waitForText("game running"));
    // The game has the terminal with its own settings, signal keys and all.
    EXPECT_TRUE(sameSettings(browser->settingsBefore(), browser->settingsNow()));
    EXPECT_TRUE(t.cursorVisible());
    t.type("\x03");
    // The game ends; the browser comes back on the same cell.
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {1, 0, true}); }));
    EXPECT_TRUE(t.running());
    EXPECT_EQ(dir.lines("game.log"), (std::vector<std::string>{"start", "arg M0002.MAP"}));
    const auto after = browser->settingsNow();
    ASSERT_TRUE(after);
    EXPECT_TRUE(isRaw(*after));
    // Still taking keys.
    t.typeKey("Down");
    EXPECT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {1, 1, false}); }));
}

// The terminal has its own settings, signal keys and all, from before the game starts until
// after it has ended; a Ctrl+C in any of that time is the game's, never the browser's.
TEST_F(SignalKeys, CtrlCAtAnyMomentAroundTheGameNeverEndsTheBrowser) {
    writeGame(dir, false);
    ASSERT_NO_FATAL_FAILURE(start());
    Terminal& t = this->t();
    // A round is over when the browser has taken the keys typed and shows its page again with
    // its own settings.
    auto backOnThePage = [&] {
        const auto now = browser->settingsNow();
        return browser->unreadInput() == 0 && now && isRaw(*now) && showsPage(t, 1, 1);
    };
    constexpr int rounds = 64;
    for (int round = 1; round <= rounds && t.running(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round % 8 == 0) {
            // Now and then a game that no Ctrl+C ends early: on a busy machine every game could
            // otherwise be stopped before it has even written that it started.
            const int before = gamesStarted(dir);
            t.type("p");
            EXPECT_TRUE(t.waitFor([&] { return gamesStarted(dir) > before; }));
        } else {
            t.type("p\x03");
        }
        if (!t.waitFor(backOnThePage) && t.running())
            ADD_FAILURE() << "the browser did not come back to its page\n" << t.dump();
    }
    EXPECT_TRUE(t.running()) << "ended with " << browser->waitForExit(0ms).value_or(-1);
    EXPECT_GT(gamesStarted(dir), 5);
}

class Stop : public ThreeMaps {};

TEST_F(Stop, HandsTheTerminalBackAndOnContinuingTakesItAndRepaints) {
    ASSERT_NO_FATAL_FAILURE(start());
    Terminal& t = this->t();
    t.typeKey("Right");
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {1, 0, true}); }));

    browser->signal(SIGTSTP);
    ASSERT_TRUE(waitForProcessState(browser->pid(), 'T', 2s));
    EXPECT_TRUE(sameSettings(browser->settingsBefore(), browser->settingsNow()));
    EXPECT_TRUE(t.waitFor([&] { return t.cursorVisible(); }, 1s));
    // What a shell writes while the browser is stopped.
    browser->writeToTerminal("\x1b[0m\x1b[2J\x1b[H[1]+  Stopped   mapbrowser\r\n$ ");
    ASSERT_TRUE(t.waitFor([&] { return !t.screenContains(std::string(titleStart)); }));

    browser->signal(SIGCONT);
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {1, 0, true}); }));
    EXPECT_TRUE(pageIsDrawn(t, 1, 1, 3, names, {1, 0, true}, 0));
    const auto resumed = browser->settingsNow();
    ASSERT_TRUE(resumed);
    EXPECT_TRUE(isRaw(*resumed));
    EXPECT_FALSE(t.cursorVisible());
    t.typeKey("Left");
    EXPECT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {0, 0, true}); }));
}

// A stopped process runs no handler: the SIGTERM waits for SIGCONT, and then ends the run.
TEST_F(Stop, ASigtermWhileStoppedEndsTheRunOnceContinued) {
    dir.write("newboard.map", board);
    ASSERT_NO_FATAL_FAILURE(start());
    browser->signal(SIGTSTP);
    ASSERT_TRUE(waitForProcessState(browser->pid(), 'T', 2s));
    browser->signal(SIGTERM);
    browser->signal(SIGCONT);
    EXPECT_EQ(browser->waitForExit(2s), 128 + SIGTERM);
    EXPECT_TRUE(directoryIsBack(dir, board));
    EXPECT_TRUE(sameSettings(browser->settingsBefore(), browser->settingsNow()));
    EXPECT_TRUE(t().cursorVisible());
}

// A game that tells its process id (in game.pid) and the signals it starts with blocked and
// ignored (the SigBlk and SigIgn lines of its status, in game.signals), then waits for a line.
// Its status is read by the shell itself: a command it started would see it waiting for that
// command, with every signal blocked.
void writeWatchedGame(const TestDir& dir) {
    const std::string pid = dir.file("game.pid").string();
    dir.write("ZORVEL",
              "#!/bin/sh\n"
              "while read -r key value; do case $key in SigBlk:|SigIgn:) echo \"$key $value\" "
              ">> '" +
                  dir.file("game.signals").string() +
                  "' ;; esac; done < /proc/$$/status\n"
                  "echo $$ > '" +
                  pid + ".part' && mv '" + pid + ".part' '" + pid +
                  "'\n"
                  "printf 'game running\\n'\n"
                  "read -r line\n"
                  "exit 0\n",
              true);
}

// The browser on page 1 with the second cell highlighted, and the watched game started from it.
class WatchedGame : public ::testing::Test {
protected:
    void SetUp() override {
        writeMaps(dir, 3);
        writeWatchedGame(dir);
        browser.emplace(dir);
        ASSERT_TRUE(t().waitFor([&] { return showsPage(t(), 1, 1); }));
        t().typeKey("Right");
        ASSERT_TRUE(t().waitFor([&] { return showsPageAt(t(), 1, 1, {1, 0, true}); }));
        t().type("p");
        ASSERT_TRUE(t().waitFor([&] {
            return t().screenContains("game running") && dir.exists("game.pid");
        })) << t().dump();
        game = pid_t(std::stol(dir.read("game.pid")));
    }
    Terminal& t() { return browser->terminal(); }
    // The game ends: the browser shows its page again, the same cell highlighted, and takes keys.
    void endTheGameAndExpectThePage() {
        t().type("\n");
        EXPECT_TRUE(t().waitFor([&] {
            return showsPageAt(t(), 1, 1, {1, 0, true});
        })) << "state "
            << processState(browser->pid()) << "\n"
            << t().dump();
        EXPECT_NE(processState(browser->pid()), 'T');
        t().typeKey("Left");
        EXPECT_TRUE(t().waitFor([&] { return showsPageAt(t(), 1, 1, {0, 0, true}); }));
    }

    TestDir dir;
    std::optional<LaunchedBrowser> browser;
    pid_t game = -1;
};

// The browser ignores SIGPIPE and SIGXFSZ, and SIGINT, SIGQUIT and SIGTSTP while the game runs;
// the game gets none of that.
TEST_F(WatchedGame, StartsWithNoSignalIgnoredOrBlocked) {
    EXPECT_EQ(dir.lines("game.signals"),
              (std::vector<std::string>{"SigBlk: 0000000000000000", "SigIgn: 0000000000000000"}));
    endTheGameAndExpectThePage();
}

// A stop of the game: the browser stops with it only when the terminal stopped it (Ctrl+Z,
// which the shell continues as a whole job); a stop sent by kill is the sender's business, and
// whoever continues the game does not know of the browser. SIGTSTP is typed (Ctrl+Z in the
// game), SIGSTOP sent by kill.
class StopOfTheGame : public WatchedGame, public ::testing::WithParamInterface<NamedSignal> {};

TEST_P(StopOfTheGame, LeavesTheBrowserRunningOnceTheGameGoesOnAndEnds) {
    if (GetParam().signal == SIGTSTP) {
        t().type("\x1a");
        ASSERT_TRUE(waitForProcessState(game, 'T', 2s));
        EXPECT_TRUE(waitForProcessState(browser->pid(), 'T', 2s)) << "the browser goes on";
        // As the shell's fg: the whole job is continued.
        ::kill(-browser->pid(), SIGCONT);
    } else {
        ::kill(game, SIGSTOP);
        ASSERT_TRUE(waitForProcessState(game, 'T', 2s));
        EXPECT_FALSE(waitForProcessState(browser->pid(), 'T', 500ms)) << "the browser stopped too";
        ::kill(game, SIGCONT);
    }
    ASSERT_TRUE(t().waitFor([&] { return processState(game) != 'T'; }));
    endTheGameAndExpectThePage();
}

INSTANTIATE_TEST_SUITE_P(Stops, StopOfTheGame,
                         ::testing::Values(NamedSignal{"SentByKill", SIGSTOP},
                                           NamedSignal{"CtrlZInTheGame", SIGTSTP}),
                         [](const auto& test) { return std::string(test.param.name); });

class Resize : public ThreeMaps {};

TEST_F(Resize, DuringTheGameIsTakenUpWhenTheGameEnds) {
    writeGame(dir, true);
    ASSERT_NO_FATAL_FAILURE(start());
    Terminal& t = this->t();
    t.type("p");
    ASSERT_TRUE(t.waitForText("game running"));
    t.resize(20, 60);
    t.type("\n");
    ASSERT_TRUE(t.waitForText("80 x 24"));
    EXPECT_FALSE(t.screenContains(std::string(titleStart)));
    t.resize(25, 80);
    EXPECT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {0, 0, true}); }));
}

// A terminal that is not the browser's controlling one: closing it sends no SIGHUP, and the
// browser learns of it only from reading its input, in the key loop or once the game that had
// the terminal has ended.
class EndOfInput : public ::testing::TestWithParam<bool> {};

TEST_P(EndOfInput, EndsTheRunAsAHangUp) {
    const bool duringTheGame = GetParam();
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ::fcntl(master, F_SETFD, FD_CLOEXEC); // the browser must not hold it too
    const std::string input = ::ttyname(slave);
    ::close(slave);
    TestDir dir;
    writeMaps(dir, 3);
    writeGame(dir, true);
    dir.write("newboard.map", board);
    BrowserLaunch launch;
    launch.inputTerminal = input;
    LaunchedBrowser browser(dir, launch);
    Terminal& t = browser.terminal();
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    // Keys come from that terminal.
    ASSERT_EQ(::write(master, "\x1b[C", 3), 3);
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {1, 0, true}); }));
    if (duringTheGame) {
        ASSERT_EQ(::write(master, "p", 1), 1);
        ASSERT_TRUE(t.waitForText("game running"));
    }

    ::close(master);
    EXPECT_EQ(browser.waitForExit(2s), 128 + SIGHUP);
    EXPECT_TRUE(directoryIsBack(dir, board));
    EXPECT_TRUE(t.cursorVisible());
}

INSTANTIATE_TEST_SUITE_P(ClosedTerminal, EndOfInput, ::testing::Bool(), [](const auto& test) {
    return std::string(test.param ? "DuringTheGame" : "InTheKeyLoop");
});

// The window is closed: the launcher (the session leader, as a shell would be) goes and the
// master side of the terminal is closed. The browser gets SIGHUP and a dead terminal.
TEST(ClosedTerminal, ClosingTheWindowEndsTheRunAndPutsTheDirectoryBack) {
    // Orphans come to this process, so that the browser's end can be waited for.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct Unset {
        ~Unset() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } unset;
    TestDir dir;
    writeMaps(dir, 3);
    dir.write("newboard.map", board);
    LaunchedBrowser browser(dir);
    Terminal& t = browser.terminal();
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));

    browser.closeTerminal();
    const auto end = std::chrono::steady_clock::now() + 2s;
    int status = 0;
    pid_t reaped = 0;
    while (reaped == 0 && std::chrono::steady_clock::now() < end) {
        reaped = ::waitpid(browser.pid(), &status, WNOHANG);
        if (reaped == 0)
            std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(reaped, browser.pid()) << "the browser still runs on a closed terminal";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGHUP) << status;
    EXPECT_TRUE(directoryIsBack(dir, board));
}

// The browser leads its session, as when a terminal window or an ssh connection starts it
// directly: a hang-up of the terminal reaches it alone, so it passes the SIGHUP on to the game,
// which gets it once, and ends once the game has, everything put back.
TEST(ClosedTerminal, AHangUpDuringTheGameReachesTheGameWhenTheBrowserLeadsItsSession) {
    TestDir dir;
    writeMaps(dir, 3);
    dir.write("newboard.map", board);
    const std::string log = dir.file("game.log").string();
    dir.write("ZORVEL",
              "#!/bin/sh\n"
              "trap \"printf 'got HUP\\n' >> '" +
                  log +
                  "'; kill $!; exit 0\" HUP\n"
                  "printf 'game running\\n'\n"
                  "sleep 30 &\n"
                  "wait $!\n",
              true);
    LaunchOptions options;
    options.workDir = dir.path();
    Terminal t(options);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    t.type("p");
    ASSERT_TRUE(t.waitForText("game running"));
    ASSERT_TRUE(dir.exists("newboard.kvq"));

    t.hangUp();
    EXPECT_EQ(t.waitForExit(2s), 128 + SIGHUP) << "the browser still waits for the game";
    EXPECT_EQ(dir.lines("game.log"), (std::vector<std::string>{"got HUP"}));
    EXPECT_TRUE(directoryIsBack(dir, board));
}

} // namespace
} // namespace e2e
