/*
 * Drives a terminal session against a pseudo-terminal: the session reads and writes pty.program,
 * while the test plays the user and the screen at the other end with type, shown and unread. The
 * fixture opens the session in raw mode before each of its tests, and puts the settings back
 * before closing it. The remaining tests give the session a pipe in place of the terminal, or
 * change a terminal's settings with no session at all.
 */
#include "console/terminal_modes.h"
#include "console/terminal_settings.h"
#include "pseudo_terminal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace mb {
namespace {

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(pty.program, 0) << "no pseudo-terminal";
        // The size is set first because openTerminal reads it. 30 by 100 differs from the 25 by 80
        // used for output that is no terminal, so a wrong fallback would show.
        winsize size{};
        size.ws_row = 30;
        size.ws_col = 100;
        ASSERT_EQ(ioctl(pty.screen, TIOCSWINSZ, &size), 0);
        openTerminal(session, pty.program, pty.program);
        enterRawMode(session);
    }
    void TearDown() override {
        // GoogleTest calls this even after a fatal failure in SetUp, so the session may never have
        // been opened; a test may also have restored the settings already.
        restoreTerminalSettings(session);
        closeTerminal(session);
    }

    PseudoTerminal pty;
    // Members are built in the order declared, so this must stand before the session that is
    // initialised with it.
    Signals signals;
    TerminalSession session{signals};
};

TEST_F(TerminalTest, OpensWithTheSizeAndSettingsOfTheTerminal) {
    EXPECT_TRUE(session.inputIsTerminal);
    EXPECT_TRUE(session.outputIsTerminal);
    EXPECT_TRUE(session.haveSavedSettings);
    EXPECT_EQ(session.rows, 30);
    EXPECT_EQ(session.columns, 100);

    termios raw{};
    ASSERT_EQ(tcgetattr(pty.program, &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
    // Reads return at once with what the terminal holds: a key's bytes are read one at a time
    // and the bytes past it are left in the terminal.
    EXPECT_EQ(raw.c_cc[VMIN], 0);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    // VMIN and VTIME at 0 already make reads return at once. O_NONBLOCK belongs to the open file
    // description, so setting it would also reach other processes sharing the terminal.
    EXPECT_EQ(fcntl(pty.program, F_GETFL) & O_NONBLOCK, 0);

    restoreTerminalSettings(session);
    termios back{};
    ASSERT_EQ(tcgetattr(pty.program, &back), 0);
    EXPECT_EQ(back.c_lflag, session.savedSettings.c_lflag);
    EXPECT_EQ(back.c_iflag, session.savedSettings.c_iflag);
}

// The keys typed before the answer are taken with it; those after it are not read: they stay in
// the terminal for whoever reads it next (a game P starts reads the keys typed after P).
TEST_F(TerminalTest, CursorReportKeepsTheKeysTypedAroundIt) {
    struct Case {
        const char* what;
        std::string input;
        int row, column;
        std::string typed;
        std::string left; // in the terminal, unread
    };
    // In the second case ESC [ 5 ; looks like a report until the x, and the lone ESC after it is
    // not the answer's own: both go to typed, and ESC [ 3 ; 4 R gives row 3, column 4.
    const Case cases[] = {
        {"keys before and after", "ab\x1b[A\x1b[12;34Rcd", 12, 34, "ab\x1b[A", "cd"},
        {"a look-alike that is not one", "\x1b[5;x\x1b\x1b[3;4R", 3, 4, "\x1b[5;x\x1b", ""},
        {"only the answer", "\x1b[24;1R", 24, 1, "", ""},
        {"a key's start after it", "\x1b[2;3R\x1b[", 2, 3, "", "\x1b["},
    };
    for (const Case& c : cases) {
        pty.type(c.input);
        int row = 0, column = 0;
        // Starts non-empty to show that the keys are appended to what the caller already holds.
        std::string typed = "z";
        EXPECT_TRUE(askCursorPosition(session, row, column, typed)) << c.what;
        EXPECT_EQ(pty.shown(), "\x1b[6n");
        EXPECT_EQ(row, c.row) << c.what;
        EXPECT_EQ(column, c.column) << c.what;
        EXPECT_EQ(typed, "z" + c.typed) << c.what;
        // Taking the leftovers out also clears the terminal for the next case: a remaining "cd"
        // would turn up at the front of its typed keys.
        EXPECT_EQ(pty.unread(), c.left) << c.what;
    }
}

TEST_F(TerminalTest, NoCursorReportGivesUpAndKeepsTheKeys) {
    // ESC [ could be the start of a report, so these bytes are held back while waiting and must
    // still be handed over on giving up.
    pty.type("q\x1b[");
    int row = 0, column = 0;
    std::string typed;
    EXPECT_FALSE(askCursorPosition(session, row, column, typed));
    EXPECT_EQ(typed, "q\x1b[");
}

// A terminal that never answers is asked once and then left alone, where every later query would
// wait its whole deadline; one that has answered is asked every time.
TEST_F(TerminalTest, ATerminalThatNeverAnsweredIsNotAskedAgain) {
    int row = 0, column = 0;
    std::string typed;
    EXPECT_FALSE(askCursorPosition(session, row, column, typed));
    EXPECT_EQ(pty.shown(), "\x1b[6n");
    // With a valid answer already waiting, a second query would succeed, so the false below can
    // only come from not asking.
    pty.type("\x1b[3;4R");
    EXPECT_FALSE(askCursorPosition(session, row, column, typed)) << "not asked again";
    EXPECT_EQ(pty.shown(), "") << "no query written";
}

TEST_F(TerminalTest, ATerminalThatAnsweredIsAskedAgainAfterASilence) {
    int row = 0, column = 0;
    std::string typed;
    pty.type("\x1b[3;4R");
    ASSERT_TRUE(askCursorPosition(session, row, column, typed));
    EXPECT_EQ(pty.shown(), "\x1b[6n");
    // The earlier answer is what counts: one silence after it must not stop the third query.
    EXPECT_FALSE(askCursorPosition(session, row, column, typed)) << "no answer this time";
    EXPECT_EQ(pty.shown(), "\x1b[6n");
    pty.type("\x1b[5;6R");
    EXPECT_TRUE(askCursorPosition(session, row, column, typed));
    EXPECT_EQ(pty.shown(), "\x1b[6n");
    EXPECT_EQ(row, 5);
    EXPECT_EQ(column, 6);
}

TEST_F(TerminalTest, CursorIsShownWhereAskedAndHidden) {
    showCursorAt(session, 24, 1);
    hideCursor(session);
    // The move comes before the cursor is made visible, so it never appears at its old place.
    // Column 1 is the default and is left out of ESC [ 24 H.
    EXPECT_EQ(pty.shown(), "\x1b[24H\x1b[?25h\x1b[?25l");
}

TEST(TerminalOnPipes, OutputThatIsNotATerminalGetsAnEightyByTwentyFiveScreen) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    Signals signals;
    TerminalSession session{signals};
    openTerminal(session, pipeEnds[0], pipeEnds[1]);
    EXPECT_FALSE(session.inputIsTerminal);
    EXPECT_FALSE(session.outputIsTerminal);
    EXPECT_EQ(session.rows, 25);
    EXPECT_EQ(session.columns, 80);
    enterRawMode(session); // nothing to do, nothing to fail

    int row = 0, column = 0;
    std::string typed;
    EXPECT_FALSE(askCursorPosition(session, row, column, typed)) << "no reports asked of it";

    Console console;
    console.buffer[0] = 'H';
    updateTerminal(session, console);
    closeTerminal(session);
    // The read loop below ends only at end of file, which needs the write end closed.
    close(pipeEnds[1]);
    std::string written;
    char buffer[8192];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        written.append(buffer, std::size_t(got));
    close(pipeEnds[0]);
    // A fresh picture makes this the first drawing of the whole screen. Equality also shows that
    // opening, raw mode, the refused query and closing wrote nothing of their own.
    TerminalPicture picture;
    EXPECT_EQ(written, renderUpdate(picture, console.buffer, 25, 80, session.options));
}

TEST(TerminalOnPipes, WritingToAVanishedReaderIsIgnored) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    close(pipeEnds[0]);
    // By default SIGPIPE would end the test process at the write; ignored, it leaves the write to
    // fail with EPIPE.
    auto* previous = std::signal(SIGPIPE, SIG_IGN);
    Signals signals;
    TerminalSession session{signals};
    session.outputFd = pipeEnds[1];
    // Nothing is asserted: returning from the call is the result.
    writeToTerminal(session, "lost");
    std::signal(SIGPIPE, previous);
    close(pipeEnds[1]);
}

// Every field the kernel keeps comes back as set: the modes, the line discipline, each control
// character and the speed, so that the settings reach the kernel in its own layout.
TEST(TerminalSettings, SetAtOnceComeBackFieldByField) {
    PseudoTerminal pty;
    ASSERT_GE(pty.program, 0) << "no pseudo-terminal";
    termios start{};
    ASSERT_EQ(tcgetattr(pty.program, &start), 0);

    struct Case {
        const char* what;
        void (*change)(termios&);
    };
    const Case cases[] = {
        {"raw input",
         [](termios& t) {
             t.c_lflag &= ~tcflag_t(ECHO | ICANON | ISIG | IEXTEN);
             t.c_iflag &= ~tcflag_t(IXON | ICRNL);
             t.c_cc[VMIN] = 1;
             t.c_cc[VTIME] = 0;
         }},
        {"control characters",
         [](termios& t) {
             t.c_cc[VINTR] = 0x07;
             t.c_cc[VEOF] = 0x1a;
             t.c_cc[VSUSP] = 0x1c;
             // VTIME counts tenths of a second, so 5 is half a second.
             t.c_cc[VTIME] = 5;
             t.c_cc[VMIN] = 3;
         }},
        {"output and speed",
         [](termios& t) {
             t.c_oflag &= ~tcflag_t(OPOST);
             cfsetspeed(&t, B9600);
         }},
    };
    for (const Case& c : cases) {
        // Each case changes a copy of the starting settings, so the changes of one case do not add
        // to the next.
        termios wanted = start;
        c.change(wanted);
        ASSERT_EQ(applyTerminalSettings(pty.program, wanted), 0) << c.what;
        // Success from tcsetattr means only that some change was made, so the settings are read
        // back and compared.
        termios got{};
        ASSERT_EQ(tcgetattr(pty.program, &got), 0);
        EXPECT_EQ(got.c_iflag, wanted.c_iflag) << c.what;
        EXPECT_EQ(got.c_oflag, wanted.c_oflag) << c.what;
        EXPECT_EQ(got.c_cflag, wanted.c_cflag) << c.what;
        EXPECT_EQ(got.c_lflag, wanted.c_lflag) << c.what;
        EXPECT_EQ(cfgetospeed(&got), cfgetospeed(&wanted)) << c.what;
        for (int i : {VINTR, VQUIT, VERASE, VKILL, VEOF, VTIME, VMIN, VSTART, VSTOP, VSUSP})
            EXPECT_EQ(got.c_cc[i], wanted.c_cc[i]) << c.what << ", control character " << i;
        ASSERT_EQ(applyTerminalSettings(pty.program, start), 0);
    }
}

TEST(TerminalSettings, NoTerminalFailsAsTcsetattrDoes) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    termios any{};
    // Cleared so that the ENOTTY below must come from this call; it is checked before close can
    // change it.
    errno = 0;
    EXPECT_EQ(applyTerminalSettings(ends[0], any), -1);
    EXPECT_EQ(errno, ENOTTY);
    close(ends[0]);
    close(ends[1]);
}

} // namespace
} // namespace mb
