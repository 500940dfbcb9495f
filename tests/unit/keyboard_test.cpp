// The keyboard over redirected standard input and over a terminal's bytes.
#include "base/end_of_run_exception.h"
#include "console/keyboard.h"
#include "console/terminal_modes.h"
#include "pseudo_terminal.h"
#include "scratch_directory.h"
#include "test_services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mb {
namespace {

namespace fs = std::filesystem;

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override { machine_.terminal.outputFd = open("/dev/null", O_WRONLY | O_CLOEXEC); }
    void TearDown() override { close(machine_.terminal.outputFd); }
    int inputFrom(const std::string& bytes) {
        std::ofstream("input.bin", std::ios::binary) << bytes;
        int fd = open("input.bin", O_RDONLY | O_CLOEXEC);
        initKeyboard(machine_.keyboard, fd, isatty(fd) == 1);
        return fd;
    }

    ScratchDirectory scratch_{"keyboard-test-"};
    const fs::path& dir_ = scratch_.path();
    TestServices machine_;
};

TEST_F(KeyboardTest, RedirectedInputGivesEveryByteAndThenEnds) {
    inputFrom(std::string("p\r\n", 3));
    EXPECT_FALSE(machine_.keyboard.consoleInput);
    EXPECT_EQ(waitForKey(machine_.keyboard, machine_.events), "p");
    EXPECT_EQ(waitForKey(machine_.keyboard, machine_.events), "\r");
    EXPECT_EQ(waitForKey(machine_.keyboard, machine_.events), "\n");
    // The end of the input ends the run with status 0 (main puts the directory back).
    try {
        waitForKey(machine_.keyboard, machine_.events);
        ADD_FAILURE() << "the run goes on after the end of its input";
    } catch (const EndOfRun& end) {
        EXPECT_EQ(end.signal(), 0);
        EXPECT_EQ(end.exitStatus(), 0);
    }
}

TEST_F(KeyboardTest, RedirectedInputNeverDecodesSequences) {
    inputFrom(std::string("\x1b[A\0", 4));
    for (const std::string& expected :
         {std::string("\x1b"), std::string("["), std::string("A"), std::string(1, '\0')})
        EXPECT_EQ(waitForKey(machine_.keyboard, machine_.events), expected);
}

TEST_F(KeyboardTest, TerminalBytesAreDecoded) {
    int keys[2];
    ASSERT_EQ(pipe2(keys, O_NONBLOCK), 0); // as a terminal in raw mode: reads never wait
    initKeyboard(machine_.keyboard, keys[0], isatty(keys[0]) == 1);
    machine_.keyboard.consoleInput = true; // a pipe standing in for the terminal
    machine_.keyboard.decoder.escDelay = std::chrono::milliseconds(1);
    std::string typed = "\x1b[6~P\x1b";
    ASSERT_EQ(write(keys[1], typed.data(), typed.size()), ssize_t(typed.size()));
    EXPECT_EQ(waitForKey(machine_.keyboard, machine_.events), std::string("\0Q", 2));
    EXPECT_EQ(waitForKey(machine_.keyboard, machine_.events), "P");
    EXPECT_EQ(pollKey(machine_.keyboard), ""); // the ESC waits for what may follow
    EXPECT_EQ(waitForKey(machine_.keyboard, machine_.events), "\x1b");
    close(keys[0]);
    close(keys[1]);
}

// Keys typed ahead belong to whoever reads next (the game that P starts): the terminal is read a
// byte at a time and no further than the key taken, but for the bytes that tell a lone ESC from
// a longer key, which stay in the decoder.
TEST_F(KeyboardTest, ATerminalIsReadNoFurtherThanTheKey) {
    struct Case {
        std::string typed;
        std::string key;
        std::string left; // in the terminal, unread
    };
    for (const Case& c : {
             Case{"p\n", "p", "\n"}, Case{"\x1b[Cp\n", std::string("\0M", 2), "p\n"},
             Case{"P\x1b[A", "P", "\x1b[A"},
             Case{"\xc3\xa9x", "\x82", "x"},             // e acute, code page 437
             Case{"\x1bP>|tmux 3.3a\x1b\\qz", "q", "z"}, // a reply, then keys
             Case{"\x1bxy", std::string("\0-", 2), "y"}, // Alt+X
         }) {
        SCOPED_TRACE(::testing::PrintToString(c.typed));
        PseudoTerminal pty;
        ASSERT_GE(pty.program, 0) << "no pseudo-terminal";
        openTerminal(machine_.terminal, pty.program, pty.program);
        enterRawMode(machine_.terminal);
        initKeyboard(machine_.keyboard, pty.program, isatty(pty.program) == 1);
        ASSERT_TRUE(machine_.keyboard.consoleInput);
        pty.type(c.typed);
        EXPECT_EQ(waitForKey(machine_.keyboard, machine_.events), c.key);
        EXPECT_EQ(pty.unread(), c.left);
        restoreTerminalSettings(machine_.terminal);
        closeTerminal(machine_.terminal);
        machine_.keyboard = KeyboardState{};
    }
}

// Redirected input: one byte a key, and no byte more is read, so that a program started after
// the key reads the input from the byte after it.
TEST_F(KeyboardTest, RedirectedInputIsReadAByteAKey) {
    const int fd = inputFrom("p\nrest of the input\n");
    EXPECT_EQ(waitForKey(machine_.keyboard, machine_.events), "p");
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 1);
    EXPECT_EQ(waitForKey(machine_.keyboard, machine_.events), "\n");
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 2);
    close(fd);
}

// A lone ESC becomes the Esc key at its deadline, the Esc delay after it came, and not later:
// however often the keyboard was looked at before, a wait of exactly the time it gives finds the
// key due. The deadline is the keyboard's own (the time it took the byte); every look is bracketed
// by the clock read before and after it, so that a test thread the scheduler runs late proves
// nothing false.
TEST_F(KeyboardTest, ALoneEscIsDueExactlyAtItsDeadline) {
    using Clock = std::chrono::steady_clock;
    KeyboardState& keyboard = machine_.keyboard;
    initKeyboard(keyboard, -1, false);
    keyboard.consoleInput = true;
    keyboard.decoder.escDelay = std::chrono::milliseconds(20);
    takeInputBytes(keyboard, machine_.terminal, "\x1b");
    const Clock::time_point due = keyboard.lastInput + keyboard.decoder.escDelay;
    // Looked at now and then (by other events) between whole milliseconds.
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(700));
        const std::string key = pollKey(keyboard);
        if (Clock::now() < due) {
            EXPECT_EQ(key, "") << "the Esc key came before its deadline";
        }
        if (!key.empty()) {
            EXPECT_EQ(key, "\x1b");
            return; // the thread ran past the deadline: the key came, and came once
        }
    }
    const Clock::time_point before = Clock::now();
    const auto wait = timeUntilKeyDue(keyboard);
    const Clock::time_point after = Clock::now();
    ASSERT_TRUE(wait);
    // Measured between the two readings of the clock, the wait ends at the deadline exactly.
    EXPECT_LE(before + *wait, due);
    EXPECT_GE(after + *wait, due);
    std::this_thread::sleep_for(*wait);
    EXPECT_EQ(pollKey(keyboard), "\x1b");
}

// While the terminal is too small for the screen the user sees a notice instead: keys typed
// then are dropped, all but Esc. Keys typed while the screen is shown count, whenever they are
// taken.
TEST_F(KeyboardTest, KeysTypedAtATooSmallTerminalAreDroppedButEsc) {
    KeyboardState& keyboard = machine_.keyboard;
    keyboard.consoleInput = true;
    keyboard.decoder.escDelay = std::chrono::milliseconds(0);
    const auto typeAt = [&](int rows, int columns, std::string_view typed) {
        machine_.terminal.rows = rows;
        machine_.terminal.columns = columns;
        takeInputBytes(keyboard, machine_.terminal, typed);
    };
    const auto keysTaken = [&] {
        std::vector<std::string> keys;
        for (std::string key = pollKey(keyboard); !key.empty(); key = pollKey(keyboard))
            keys.push_back(key);
        return keys;
    };
    using Keys = std::vector<std::string>;
    typeAt(23, 80, "\x1b[CpM\x1b[A\x1b\x1bq\x1b[6~\r"); // ... Esc, Alt+Q, Page Down, Enter
    EXPECT_EQ(keysTaken(), Keys{"\x1b"});
    typeAt(24, 79, "\x1bOPp");
    typeAt(24, 79, "\x1b");
    EXPECT_EQ(keysTaken(), Keys{"\x1b"}) << "a lone Esc, settled later, acts too";
    typeAt(24, 80, "\x1b[Bp");
    typeAt(20, 60, "m");
    EXPECT_EQ(keysTaken(), (Keys{std::string("\0P", 2), "p"}));
    typeAt(25, 100, "\x1b[6~");
    EXPECT_EQ(keysTaken(), Keys{std::string("\0Q", 2)});
}

} // namespace
} // namespace mb
