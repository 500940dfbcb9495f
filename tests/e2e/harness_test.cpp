// The harness itself, shown on small shell programs: what it reads back from the emulator is
// what the program wrote, and what it types and sets up is what the program gets.
#include "harness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace e2e {
namespace {

// Replaces whatever argv the caller's options held, since the script always runs through /bin/sh
// -c. Terminal can be neither copied nor moved, so the returned object is built directly in the
// caller's variable.
Terminal shell(const std::string& script, LaunchOptions options = {}) {
    options.argv = {"/bin/sh", "-c", script};
    return Terminal(std::move(options));
}

TEST(Harness, ReadsCharactersAndColoursAsPcColours) {
    // The doubled backslashes leave the octal escapes for the shell's printf to decode. The half
    // block U+2584 is written last, so once it is seen every earlier cell has reached the
    // emulator.
    auto t = shell("printf '\\033[2J\\033[1;1H\\033[35;44mAB\\033[0m\\033[2;5H\\033[95;41mC"
                   "\\033[3;1H\\033[7mR\\033[0m\\033[38;2;170;85;0;48;2;0;0;170mT"
                   "\\033[4;1H\\342\\226\\204'; exec sleep 5");
    ASSERT_TRUE(t.waitFor([&] { return t.cellAt(4, 1).ch == U'\u2584'; }));
    const Cell a = t.cellAt(1, 1);
    EXPECT_EQ(a.ch, U'A');
    // ANSI and PC numbering swap the red and blue bits: SGR 44 is ANSI 4 but PC 1, and SGR 41
    // below is ANSI 1 but PC 4. Magenta has both bits, so it stays 5.
    EXPECT_EQ(a.fg, 5); // magenta
    EXPECT_EQ(a.bg, 1); // blue
    EXPECT_FALSE(a.defaultFg);
    const Cell c = t.cellAt(2, 5);
    EXPECT_EQ(c.ch, U'C');
    EXPECT_EQ(c.fg, 13); // light magenta
    EXPECT_EQ(c.bg, 4);  // red
    EXPECT_TRUE(t.cellAt(3, 1).reverse);
    EXPECT_EQ(t.cellAt(3, 2).fg, 6); // VGA brown as truecolor
    EXPECT_EQ(t.cellAt(3, 2).bg, 1);
    const Cell blank = t.cellAt(5, 5);
    EXPECT_TRUE(blank.defaultFg && blank.defaultBg);
    EXPECT_EQ(blank.ch, U' ');
    EXPECT_EQ(t.rowText(1, 1, 3), "AB ");
    EXPECT_EQ(t.rowText(4, 1, 1), "\u2584");
}

TEST(Harness, BoldWithBasicColoursIsBrightOnTheLinuxConsole) {
    LaunchOptions options;
    options.env["TERM"] = "linux";
    auto t = shell("printf '\\033[1;31mX'; exec sleep 5", options);
    ASSERT_TRUE(t.waitForRowText(1, "X"));
    // SGR 31 is ANSI red, PC 4; bold adds 8 for the bright half, giving 12.
    EXPECT_EQ(t.cellAt(1, 1).fg, 12);
}

TEST(Harness, TracksTheCursorAndItsVisibility) {
    auto t = shell("printf '\\033[5;9H\\033[?25l'; exec sleep 5");
    // The program moves the cursor before hiding it, so a hidden cursor means the position is
    // already final.
    ASSERT_TRUE(t.waitFor([&] { return !t.cursorVisible(); }));
    EXPECT_EQ(t.cursorRow(), 5);
    EXPECT_EQ(t.cursorColumn(), 9);
}

TEST(Harness, LooksAtTheScreenOnlyBetweenSynchronizedUpdates) {
    // The first update's end is split between two writes, and a second update opens right after C.
    // A predicate asked inside either update would find AB too early, and the row would then lack
    // the D.
    auto t = shell("printf '\\033[?2026hAB\\033[?20'; sleep 0.2; printf '26lC\\033[?2026h'; "
                   "sleep 0.2; printf 'D\\033[?2026l'; exec sleep 5");
    ASSERT_TRUE(t.waitForRowText(1, "AB"));
    EXPECT_EQ(t.rowText(1, 1, 4), "ABCD");
    EXPECT_FALSE(t.inSyncUpdate());
}

TEST(Harness, AnswersTheCursorPositionReport) {
    // Raw mode lets dd read the reply without a line end, and -echo keeps it off the screen. The
    // reply ESC [ 3 ; 7 R is 6 bytes; dropping the ESC leaves text that can be printed and looked
    // for.
    auto t = shell("stty raw -echo; printf '\\033[3;7H\\033[6n'; "
                   "a=$(dd bs=1 count=6 2>/dev/null); printf '\\033[10;1H%s' \"${a#?}\"; "
                   "exec sleep 5");
    ASSERT_TRUE(t.waitForRowText(10, "[3;7R")) << t.dump();
    EXPECT_EQ(t.cursorReportsAsked(), 1);
}

TEST(Harness, CanPlayATerminalThatDoesNotAnswer) {
    LaunchOptions options;
    options.answersCursorReports = false;
    // With min 0 time 3 a read gives up after 0.3 seconds without input, so dd ends empty-handed
    // and the brackets enclose nothing. Both questions come in one write and must be counted
    // separately.
    auto t = shell("stty raw -echo min 0 time 3; printf '\\033[6n\\033[6n'; "
                   "a=$(dd bs=1 count=6 2>/dev/null); printf '\\033[10;1H[%s]' \"${a#?}\"; "
                   "exec sleep 5",
                   options);
    ASSERT_TRUE(t.waitForRowText(10, "[]")) << t.dump();
    EXPECT_EQ(t.cursorReportsAsked(), 2);
}

TEST(Harness, TypesKeysAsTerminalsSendThem) {
    // "ready" is printed only after stty, so no key arrives while the terminal still edits lines
    // or echoes. The keys make 3 + 4 + 1 = 8 bytes, exactly what dd waits for.
    auto t = shell("stty raw -echo; printf 'ready\\r\\n'; dd bs=1 count=8 2>/dev/null | od -An "
                   "-tx1; exec sleep 5");
    ASSERT_TRUE(t.waitForRowText(1, "ready"));
    t.typeKey("Up", KeyStyle::XtermApp);
    t.typeKey("F1", KeyStyle::LinuxConsole);
    t.typeKey("Esc");
    ASSERT_TRUE(t.waitForText("1b 4f 41 1b 5b 5b 41 1b")) << t.dump();
    EXPECT_EQ(keyBytes("Home", KeyStyle::Rxvt), "\x1b[7~");
    EXPECT_EQ(keyBytes("End", KeyStyle::Tmux), "\x1b[4~");
    EXPECT_EQ(keyBytes("F1", KeyStyle::Rxvt), "\x1b[11~");
    EXPECT_EQ(keyBytes("PageDown", KeyStyle::Xterm), "\x1b[6~");
}

TEST(Harness, SetsTheEnvironmentAndTheWorkingDirectory) {
    LaunchOptions options;
    options.env["FOO"] = "bar";
    options.env["COLORTERM"] = "truecolor"; // set, then removed again below
    options.env["COLORTERM"] = std::nullopt;
    // Without a colon, ${COLORTERM-unset} falls back only when the variable is absent, so an empty
    // value would not pass for a removed one.
    auto t = shell("echo \"$TERM|${COLORTERM-unset}|$LANG|$FOO|${COMSPEC-none}\"; pwd; "
                   "exec sleep 5",
                   options);
    ASSERT_TRUE(t.waitForRowText(2, "/"));
    // The expected text is 37 characters and three blanks, which shows that nothing follows
    // "none".
    EXPECT_EQ(t.rowText(1).substr(0, 40), "xterm-256color|unset|C.UTF-8|bar|none   ");
    EXPECT_NE(t.rowText(2).find(t.workDir().string()), std::string::npos);
}

TEST(Harness, EachTerminalHasItsOwnDirectoryRemovedAfterwards) {
    std::filesystem::path dir;
    {
        auto t = shell("exit 0");
        dir = t.workDir();
        EXPECT_TRUE(std::filesystem::is_directory(dir));
        // The temporary stream closes at the end of the statement, leaving a file that the
        // directory's removal has to take along.
        std::ofstream(dir / "left.map") << "x";
        ASSERT_EQ(t.waitForExit(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(Harness, SetsAndChangesTheWindowSize) {
    LaunchOptions options;
    options.rows = 24;
    options.columns = 90;
    // The trap is set before "ready", so the resize cannot come too early. Sleeping in the
    // background matters: a signal interrupts wait at once, while a foreground sleep would hold
    // the trap back until it ended.
    auto t = shell("stty size; trap 'stty size; exit 0' WINCH; echo ready; "
                   "while :; do sleep 1 & wait $!; done",
                   options);
    ASSERT_TRUE(t.waitForRowText(2, "ready"));
    EXPECT_EQ(t.rowText(1, 1, 5), "24 90");
    t.resize(30, 100);
    ASSERT_TRUE(t.waitForRowText(3, "30 100"));
    EXPECT_EQ(t.waitForExit(), 0);
    EXPECT_EQ(t.rows(), 30);
    EXPECT_EQ(t.columns(), 100);
}

TEST(Harness, RedirectsStandardInputFromAFileOrAPipe) {
    TestDir dir;
    dir.write("input", "from file\n");
    {
        LaunchOptions options;
        options.stdinFile = dir.file("input");
        // The last command's status is the shell's, so exit status 0 also depends on standard
        // output still being a terminal.
        auto t = shell("[ -t 0 ] || echo notty; cat; [ -t 1 ] && echo outtty", options);
        ASSERT_EQ(t.waitForExit(), 0);
        EXPECT_EQ(t.rowText(1, 1, 5), "notty");
        EXPECT_EQ(t.rowText(2, 1, 9), "from file");
        EXPECT_EQ(t.rowText(3, 1, 6), "outtty");
    }
    {
        LaunchOptions options;
        options.stdinPipe = true;
        auto t = shell("cat", options);
        t.writeStdin("piped\r\n");
        // cat ends only at end of input, so the pipe must be closed before waiting for the exit.
        t.closeStdin();
        ASSERT_EQ(t.waitForExit(), 0);
        EXPECT_EQ(t.rowText(1, 1, 5), "piped");
    }
}

TEST(Harness, ReportsExitStatusAndSignals) {
    auto exits = shell("exit 7");
    EXPECT_EQ(exits.waitForExit(), 7);
    auto killed = shell("kill -TERM $$");
    EXPECT_EQ(killed.waitForExit(), 128 + SIGTERM);
    auto hangs = shell("exec sleep 30");
    // The program outlives both short deadlines, so these waits end by time and not because the
    // terminal closed.
    EXPECT_EQ(hangs.waitForExit(100ms), std::nullopt);
    EXPECT_FALSE(hangs.waitForText("never", 100ms));
}

// A program seen to end stays unreaped until its terminal goes: its number, which is also its
// group's, is not free to be given to another process that the end's kill of the group would hit.
TEST(Harness, KeepsAnEndedProgramsNumberUntilItsGroupIsKilled) {
    pid_t pid = 0;
    {
        auto t = shell("exit 3");
        EXPECT_EQ(t.waitForExit(), 3);
        EXPECT_FALSE(t.running());
        pid = t.pid();
        // The line starts with the number, the name in parentheses and the state; the shell's name
        // has no blank, so three words reach the state. Z marks a process that has ended but is
        // not yet reaped.
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string number, name, state;
        ASSERT_TRUE(stat >> number >> name >> state) << "pid " << pid << " is already free";
        EXPECT_EQ(state, "Z");
    }
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid) + "/stat"));
}

TEST(Harness, EndsTheWholeProcessGroup) {
    TestDir dir;
    LaunchOptions options;
    options.workDir = dir.path();
    pid_t child = 0;
    {
        // A shell without job control keeps its background sleep in its own process group. The
        // number is written before "started", so the file is complete when it is read.
        auto t = shell("sleep 30 & echo $! > child.pid; echo started; wait", options);
        ASSERT_TRUE(t.waitForRowText(1, "started"));
        child = std::stoi(dir.read("child.pid"));
    }
    // The orphan is killed with its group; its new parent reaps it a moment later.
    const std::string pid = std::to_string(child);
    // kill -0 succeeds on a zombie too, so the state is checked as well. Had the sleep survived,
    // the loop would outlast the 8 second default deadline and waitForExit would give nullopt
    // instead of 0.
    auto probe = shell("while kill -0 " + pid + " 2>/dev/null && grep -qv ' Z ' /proc/" + pid +
                       "/stat 2>/dev/null; do sleep 0.01; done; exit 0");
    EXPECT_EQ(probe.waitForExit(), 0);
}

} // namespace
} // namespace e2e
