// The game and the processes under it: run as a shell runs a foreground job, in a process group
// of its own with the terminal's foreground, stopped and continued as one, ended as one, never
// outliving the browser, with the signal dispositions the browser was started with.
#include "browser_screen.h"
#include "fault_helpers.h"
#include "interpreter/foreground_job.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace e2e {
namespace {

constexpr std::string_view board = "the game's own board\n";

// Fields of /proc/<pid>/stat: the process group, and the foreground process group of its
// controlling terminal.
struct Groups {
    pid_t group = -1;
    pid_t terminalForeground = -1;
};
Groups groupsOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    pid_t parent = 0, group = 0, session = 0, foreground = 0;
    int tty = 0;
    fields >> state >> parent >> group >> session >> tty >> foreground;
    return {group, foreground};
}

// Ended: no such process, or one that is only waiting to be reaped.
bool gone(pid_t pid) {
    const char state = processState(pid);
    return state == '\0' || state == 'Z';
}

// Where in the kernel the process sleeps ("wait_woken": in a read of a terminal).
std::string waitChannel(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
    std::string channel;
    in >> channel;
    return channel;
}

// Shell lines that write the number `what` expands to into the file `name` of dir, whole.
std::string publish(const TestDir& dir, std::string_view name, std::string_view what) {
    const std::string path = dir.file(name).string();
    return "echo " + std::string(what) + " > '" + path + ".part' && mv '" + path + ".part' '" +
           path + "'\n";
}

// The game ZORVEL: a shell script that records its process id in game.pid, then runs `body`.
void writeGameScript(const TestDir& dir, std::string_view body) {
    dir.write("ZORVEL", "#!/bin/sh\n" + publish(dir, "game.pid", "$$") + std::string(body), true);
}

pid_t readPid(const TestDir& dir, std::string_view name) {
    return pid_t(std::stol(dir.read(name)));
}

// Kills what a test's game left running, whatever the test's outcome.
struct KillAtTheEnd {
    const TestDir& dir;
    ~KillAtTheEnd() {
        for (const char* name : {"game.pid", "helper.pid"})
            if (dir.exists(name))
                ::kill(readPid(dir, name), SIGKILL);
    }
};

// The browser on page 1 of three maps, newboard.map there; the test writes its game first.
class GameProcess : public ::testing::Test {
protected:
    void launch(BrowserLaunch how = {}) {
        browser.emplace(dir, std::move(how));
        ASSERT_TRUE(t().waitFor([&] { return showsPage(t(), 1, 1); })) << t().dump();
    }
    // P on the first map: the game runs once it has said so and told its process id.
    void play() {
        t().type("p");
        ASSERT_TRUE(t().waitFor([&] {
            return t().screenContains("game running") && dir.exists("game.pid");
        })) << t().dump();
        game = readPid(dir, "game.pid");
    }
    Terminal& t() { return browser->terminal(); }
    bool browserHasTheTerminal() {
        return groupsOf(browser->pid()).terminalForeground == browser->pid();
    }
    // Back on the page with the first cell highlighted, taking keys.
    void expectThePageAndKeys() {
        EXPECT_TRUE(t().waitFor([&] {
            return showsPageAt(t(), 1, 1, {0, 0, true});
        })) << "state "
            << processState(browser->pid()) << "\n"
            << t().dump();
        t().typeKey("Right");
        EXPECT_TRUE(t().waitFor([&] {
            return showsPageAt(t(), 1, 1, {1, 0, true});
        })) << t().dump();
    }

    TestDir dir;
    KillAtTheEnd cleanup{dir};
    std::optional<LaunchedBrowser> browser;
    pid_t game = -1;
};

// The game leads a process group of its own, which has the terminal's foreground while it
// runs; the browser takes the terminal back when it ends.
TEST_F(GameProcess, HasAProcessGroupOfItsOwnWithTheTerminal) {
    writeMaps(dir, 3);
    writeGameScript(dir, "printf 'game running\\n'\nread -r line\n");
    launch();
    ASSERT_EQ(groupsOf(browser->pid()).group, browser->pid());
    play();
    const Groups groups = groupsOf(game);
    EXPECT_EQ(groups.group, game);
    EXPECT_EQ(groups.terminalForeground, game);
    t().type("\n");
    expectThePageAndKeys();
    EXPECT_TRUE(browserHasTheTerminal());
}

// A helper the game leaves running, reading the terminal once the browser is back, gets none of
// the keys typed to the browser: it is outside the terminal's foreground.
TEST_F(GameProcess, AHelperLeftBehindGetsNoneOfTheBrowsersKeys) {
    writeMaps(dir, 3);
    writeGameScript(dir, "(while [ ! -e '" + dir.file("go").string() +
                             "' ]; do sleep 0.02; done; exec cat </dev/tty >'" +
                             dir.file("helper.log").string() + "' 2>/dev/null) &\n" +
                             publish(dir, "helper.pid", "$!") + "exit 0\n");
    launch();
    t().type("p");
    ASSERT_TRUE(t().waitFor([&] { return dir.exists("helper.pid"); }));
    ASSERT_TRUE(t().waitFor([&] { return showsPageAt(t(), 1, 1, {0, 0, true}); })) << t().dump();
    const pid_t helper = readPid(dir, "helper.pid");
    dir.write("go", "");
    // It has tried to read: it failed (outside the foreground), or it waits for a key.
    ASSERT_TRUE(t().waitFor([&] { return gone(helper) || waitChannel(helper) == "wait_woken"; }));
    for (int i = 0; i < 4; ++i) {
        t().typeKey("Down");
        ASSERT_TRUE(t().waitFor([&] {
            return showsPageAt(t(), 1, 1, {0, i + 1, false});
        })) << "key "
            << i << ", the helper took " << dir.read("helper.log").size() << " bytes\n"
            << t().dump();
    }
    EXPECT_EQ(dir.read("helper.log"), "");
}

// A game that gives the terminal's foreground to a process group of its making and ends: the
// browser takes the terminal back all the same, and is neither stopped nor ended.
TEST_F(GameProcess, AGameThatTookTheForegroundLeavesTheBrowserRunning) {
    writeMaps(dir, 3);
    dir.write("newboard.map", board);
    const std::string log = dir.file("game.log").string();
    writeGameScript(dir, "perl -MPOSIX -e '$SIG{TTOU} = \"IGNORE\"; setpgid(0, 0); "
                         "tcsetpgrp(0, getpgrp()) or exit 1' && echo took >> '" +
                             log + "'\nexit 0\n");
    launch();
    t().type("p");
    ASSERT_TRUE(t().waitFor([&] { return dir.exists("game.log"); }));
    EXPECT_EQ(dir.lines("game.log"), std::vector<std::string>{"took"});
    expectThePageAndKeys();
    EXPECT_NE(processState(browser->pid()), 'T');
    EXPECT_TRUE(browserHasTheTerminal());
}

// Ctrl+Z in the game stops its whole group, and the browser with it, which takes the terminal
// back first. Continuing the browser alone (a shell's fg continues the browser's group, which is
// the browser alone) gives the game the terminal again and continues its whole group.
TEST_F(GameProcess, CtrlZStopsItAndContinuingTheBrowserContinuesItsWholeGroup) {
    writeMaps(dir, 3);
    writeGameScript(dir, "sleep 60 &\n" + publish(dir, "helper.pid", "$!") +
                             "printf 'game running\\n'\nread -r line\nkill $!\nexit 0\n");
    launch();
    play();
    ASSERT_TRUE(t().waitFor([&] { return dir.exists("helper.pid"); }));
    const pid_t helper = readPid(dir, "helper.pid");

    t().type("\x1a");
    ASSERT_TRUE(waitForProcessState(game, 'T', 2s));
    EXPECT_TRUE(waitForProcessState(helper, 'T', 2s));
    ASSERT_TRUE(waitForProcessState(browser->pid(), 'T', 2s)) << "the browser goes on";
    EXPECT_TRUE(browserHasTheTerminal());

    ::kill(browser->pid(), SIGCONT);
    EXPECT_TRUE(t().waitFor([&] {
        return processState(game) != 'T' && processState(helper) != 'T' &&
               groupsOf(game).terminalForeground == game;
    })) << "game "
        << processState(game) << ", helper " << processState(helper);
    t().type("\n");
    expectThePageAndKeys();
    EXPECT_TRUE(browserHasTheTerminal());
}

struct BrowserDeath {
    const char* name;
    int signal;
};
std::ostream& operator<<(std::ostream& out, const BrowserDeath& d) {
    return out << d.name;
}

// The browser dies while the game runs, the game ignoring SIGHUP and SIGTERM: killed (nothing of
// the browser runs), the game dies with it; crashed, its crash path ends the game's whole group,
// a helper of the game's included, and puts the directory back.
class GameOfADeadBrowser : public GameProcess,
                           public ::testing::WithParamInterface<BrowserDeath> {};

TEST_P(GameOfADeadBrowser, DoesNotLiveOn) {
    writeMaps(dir, 3);
    dir.write("newboard.map", board);
    writeGameScript(dir, "trap '' HUP TERM\nsleep 60 &\n" + publish(dir, "helper.pid", "$!") +
                             "printf 'game running\\n'\nwhile :; do sleep 1; done\n");
    launch();
    play();
    ASSERT_TRUE(t().waitFor([&] { return dir.exists("helper.pid"); }));
    const pid_t helper = readPid(dir, "helper.pid");

    browser->signal(GetParam().signal);
    ASSERT_TRUE(browser->waitForExit());
    EXPECT_TRUE(t().waitFor([&] { return gone(game); }, 2s)) << "the game lives on";
    if (GetParam().signal != SIGKILL) {
        EXPECT_TRUE(t().waitFor([&] { return gone(helper); }, 2s)) << "its helper lives on";
        EXPECT_TRUE(directoryIsBack(dir, board));
    }
}

INSTANTIATE_TEST_SUITE_P(Deaths, GameOfADeadBrowser,
                         ::testing::Values(BrowserDeath{"Killed", SIGKILL},
                                           BrowserDeath{"Crashed", SIGSEGV}),
                         [](const auto& test) { return std::string(test.param.name); });

// A game that ignores the SIGTERM or SIGHUP passed on to it does not keep the browser: its group
// is killed after the grace, and the run ends as for the signal, the directory put back. Sent by
// kill under a shell, or the terminal hung up with the browser leading its session.
class GameThatIgnoresTheEnd : public ::testing::TestWithParam<BrowserDeath> {};

TEST_P(GameThatIgnoresTheEnd, IsKilledAfterTheGrace) {
    const int signal = GetParam().signal;
    TestDir dir;
    KillAtTheEnd cleanup{dir};
    writeMaps(dir, 3);
    dir.write("newboard.map", board);
    writeGameScript(dir, "trap '' HUP TERM\nprintf 'game running\\n'\nwhile :; do sleep 1; done\n");
    std::optional<LaunchedBrowser> underAShell;
    std::optional<Terminal> leading;
    if (signal == SIGTERM) {
        underAShell.emplace(dir);
    } else {
        LaunchOptions options;
        options.workDir = dir.path();
        leading.emplace(options);
    }
    Terminal& t = underAShell ? underAShell->terminal() : *leading;
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    t.type("p");
    ASSERT_TRUE(
        t.waitFor([&] { return t.screenContains("game running") && dir.exists("game.pid"); }));
    const pid_t game = readPid(dir, "game.pid");

    if (underAShell)
        underAShell->signal(SIGTERM);
    else
        t.hangUp();
    const auto status = underAShell ? underAShell->waitForExit(mb::endGrace + 4s)
                                    : t.waitForExit(mb::endGrace + 4s);
    EXPECT_EQ(status, 128 + signal) << "the browser still waits for the game";
    EXPECT_TRUE(gone(game));
    EXPECT_TRUE(directoryIsBack(dir, board));
}

INSTANTIATE_TEST_SUITE_P(Ends, GameThatIgnoresTheEnd,
                         ::testing::Values(BrowserDeath{"Sigterm", SIGTERM},
                                           BrowserDeath{"HangUp", SIGHUP}),
                         [](const auto& test) { return std::string(test.param.name); });

// Within the grace, a game ends as it sees fit.
TEST_F(GameProcess, GetsTheGraceToEndAfterASigterm) {
    writeMaps(dir, 3);
    dir.write("newboard.map", board);
    const std::string log = dir.file("game.log").string();
    writeGameScript(dir, "trap 'sleep 0.3; echo saved >> \"" + log +
                             "\"; exit 0' TERM\nprintf 'game running\\n'\n"
                             "while :; do sleep 0.1; done\n");
    launch();
    play();
    browser->signal(SIGTERM);
    EXPECT_EQ(browser->waitForExit(), 128 + SIGTERM);
    EXPECT_EQ(dir.lines("game.log"), std::vector<std::string>{"saved"});
    EXPECT_TRUE(directoryIsBack(dir, board));
}

// Started with SIGHUP ignored (nohup), the browser is not ended by it, and the game starts with
// it ignored too; nothing else is ignored, nor blocked.
TEST_F(GameProcess, SignalsIgnoredAtStartStayIgnoredForTheBrowserAndTheGame) {
    writeMaps(dir, 3);
    writeGameScript(dir, "while read -r key value; do case $key in SigBlk:|SigIgn:) "
                         "echo \"$key $value\" >> '" +
                             dir.file("game.signals").string() +
                             "' ;; esac; done < /proc/$$/status\n"
                             "printf 'game running\\n'\nread -r line\n");
    BrowserLaunch nohup;
    nohup.ignoredSignals = {SIGHUP};
    launch(nohup);
    browser->signal(SIGHUP);
    t().typeKey("Right");
    ASSERT_TRUE(t().waitFor([&] { return showsPageAt(t(), 1, 1, {1, 0, true}); })) << t().dump();
    t().typeKey("Left");
    ASSERT_TRUE(t().waitFor([&] { return showsPageAt(t(), 1, 1, {0, 0, true}); })) << t().dump();
    play();
    EXPECT_EQ(dir.lines("game.signals"),
              (std::vector<std::string>{"SigBlk: 0000000000000000", "SigIgn: 0000000000000001"}));
    t().type("\n");
    expectThePageAndKeys();
}

// An executable file of commands without a "#!" line is run by /bin/sh, as execvp and every
// shell run one.
TEST_F(GameProcess, AScriptWithoutAnInterpreterLineRunsByTheShell) {
    writeMaps(dir, 3);
    dir.write("ZORVEL",
              publish(dir, "game.pid", "$$") + "printf 'game running %s\\n' \"$1\"\n" +
                  "read -r line\n",
              true);
    launch();
    play();
    EXPECT_TRUE(t().screenContains("game running M0001.MAP")) << t().dump();
    EXPECT_FALSE(t().screenContains("Bad command")) << t().dump();
    t().type("\n");
    expectThePageAndKeys();
}

} // namespace
} // namespace e2e
