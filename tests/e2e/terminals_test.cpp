// The browser in different terminals: their keys, sizes and colour modes, and with standard
// input that is not a terminal.
#include "browser_screen.h"
#include "console/terminfo.h"
#include "fault_helpers.h"
#include "missing_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>

namespace e2e {
namespace {

// Whether the terminfo database has an entry of this name, as the browser would read it.
bool terminfoHas(std::string_view term) {
    // The copy ends in a null character, which a string_view does not promise.
    return mb::readTerminalDescription(std::string(term).c_str()).found;
}

// Pairs the way typeKey encodes the keys with the TERM the browser is started under; the two must
// fit each other, and one TERM can go with two styles, as xterm-256color does.
struct Style {
    KeyStyle keys;
    std::string_view term;
};
// GoogleTest finds PrintTo through the namespace of the type, so it has to stay beside Style;
// without it a failure would show the parameter as raw bytes.
void PrintTo(const Style& s, std::ostream* out) {
    *out << keyStyleName(s.keys) << " keys";
}

class TerminalKeys : public ::testing::TestWithParam<Style> {};

TEST_P(TerminalKeys, WorkTheBrowser) {
    const Style s = GetParam();
    TestDir dir;
    writeMaps(dir, 300);
    LaunchOptions options;
    options.env["TERM"] = std::string(s.term);
    auto t = startBrowser(dir, options);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 3); }));
    // Each step starts where the one before it ended, so their order matters. The 300 maps fill
    // three pages at 105 a page. The arrows go round a square from {0, 0} and back to it; then
    // Page Down gives page 2, End page 3, Page Up page 2 and Home page 1, so Page Up and Home
    // cannot be mistaken for each other.
    struct Step {
        std::string_view key;
        int page;
        Highlight at;
    } steps[] = {{"Right", 1, {1, 0, true}},    {"Down", 1, {1, 1, true}},
                 {"Left", 1, {0, 1, true}},     {"Up", 1, {0, 0, true}},
                 {"PageDown", 2, {0, 0, true}}, {"End", 3, {0, 0, true}},
                 {"PageUp", 2, {0, 0, true}},   {"Home", 1, {0, 0, true}}};
    // The next key is typed only once the screen shows the result of the last, so a failure names
    // the one key that did not work.
    for (const Step& step : steps) {
        t.typeKey(step.key, s.keys);
        ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, step.page, 3, step.at); }))
            << step.key << " as " << keyStyleName(s.keys) << " sends it";
    }
    t.typeKey("F1", s.keys);
    ASSERT_TRUE(t.waitForRowText(24, "any key to continue..."));
    // The x only dismisses the help: the page must come back with the highlight where it was
    // before F1.
    t.type("x");
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 3, {0, 0, true}); }));
    t.typeKey("Esc", s.keys);
    EXPECT_EQ(t.waitForExit(), 0);
    EXPECT_TRUE(creditsAreShown(t));
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalKeys,
                         ::testing::Values(Style{KeyStyle::Xterm, "xterm-256color"},
                                           Style{KeyStyle::XtermApp, "xterm-256color"},
                                           Style{KeyStyle::Tmux, "tmux-256color"},
                                           Style{KeyStyle::LinuxConsole, "linux"},
                                           Style{KeyStyle::Rxvt, "rxvt-unicode-256color"}),
                         [](const auto& test) {
                             std::string name(keyStyleName(test.param.keys));
                             // GoogleTest allows only letters, digits and underscores in the name
                             // of a parameterized test, so hyphens have to go.
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Terminals that the built-in sequences do not know: their keys as their terminfo entries give
// them, some of which mean other things to other terminals (ESC [ I, ESC [ M, ESC B).
struct DescribedTerminal {
    std::string_view term;
    std::string_view right, down, left, up, pageDown, end, pageUp, home, f1;
};
void PrintTo(const DescribedTerminal& d, std::ostream* out) {
    *out << "TERM=" << d.term;
}

class DescribedTerminalKeys : public ::testing::TestWithParam<DescribedTerminal> {};

TEST_P(DescribedTerminalKeys, WorkTheBrowser) {
    const DescribedTerminal d = GetParam();
    // The byte sequences in the table come from the terminal's terminfo entry, so the test means
    // something only where that entry is installed; hence the check before the browser is
    // launched.
    if (!terminfoHas(d.term))
        FAIL_IN_CI_ELSE_SKIP("no terminfo entry for " + std::string(d.term) +
                             " (Debian: ncurses-term)");
    TestDir dir;
    writeMaps(dir, 300);
    LaunchOptions options;
    options.env["TERM"] = std::string(d.term);
    auto t = startBrowser(dir, options);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 3); }));
    // The same walk over the three pages as in TerminalKeys, but with raw bytes, since the table
    // holds the sequences themselves and no KeyStyle stands for them.
    struct Step {
        std::string_view bytes;
        int page;
        Highlight at;
    } steps[] = {{d.right, 1, {1, 0, true}},    {d.down, 1, {1, 1, true}},
                 {d.left, 1, {0, 1, true}},     {d.up, 1, {0, 0, true}},
                 {d.pageDown, 2, {0, 0, true}}, {d.end, 3, {0, 0, true}},
                 {d.pageUp, 2, {0, 0, true}},   {d.home, 1, {0, 0, true}}};
    for (const Step& step : steps) {
        t.type(std::string(step.bytes));
        // The message leaves out the leading ESC, which would disturb the terminal that prints it.
        // This needs each sequence to hold at least one byte, as substr(1) throws on an empty one.
        ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, step.page, 3, step.at); }))
            << describe(highlightOf(t)) << " after " << step.bytes.substr(1);
    }
    t.type(std::string(d.f1));
    ASSERT_TRUE(t.waitForRowText(24, "any key to continue..."));
    t.type("x");
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 3, {0, 0, true}); }));
    // Each sequence in the table begins with this same byte; with nothing following it, it has to
    // count as the Esc key.
    t.type("\x1b");
    EXPECT_EQ(t.waitForExit(), 0);
    EXPECT_TRUE(creditsAreShown(t));
}

// Some literals are split after "\x1b" because a hex escape takes in every hex digit that follows:
// "\x1bC" would be one escape with the value 0x1bC, not ESC and the letter C. Letters such as O, S
// or T are no hex digits and need no split.
INSTANTIATE_TEST_SUITE_P(
    Terminfo, DescribedTerminalKeys,
    ::testing::Values(DescribedTerminal{"cons25", "\x1b[C", "\x1b[B", "\x1b[D", "\x1b[A", "\x1b[G",
                                        "\x1b[F", "\x1b[I", "\x1b[H", "\x1b[M"},
                      DescribedTerminal{"xterm-sun", "\x1bOC", "\x1bOB", "\x1bOD", "\x1bOA",
                                        "\x1b[222z", "\x1b[220z", "\x1b[216z", "\x1b[214z",
                                        "\x1b[224z"},
                      DescribedTerminal{"xterm-hp",
                                        "\x1b"
                                        "C",
                                        "\x1b"
                                        "B",
                                        "\x1b"
                                        "D",
                                        "\x1b"
                                        "A",
                                        "\x1bS",
                                        "\x1b"
                                        "F",
                                        "\x1bT", "\x1bh", "\x1bp"},
                      DescribedTerminal{"interix", "\x1b[C", "\x1b[B", "\x1b[D", "\x1b[A", "\x1b[T",
                                        "\x1b[U", "\x1b[S", "\x1b[H",
                                        "\x1b"
                                        "F1"}),
    [](const auto& test) {
        std::string name(test.param.term);
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// Only three of the inputs may move the highlight: Right to {1, 0}, Down to {1, 1} and the last
// Right to {2, 1}. Input is read in order, so reaching {2, 1} also shows that everything before it
// was consumed, and an ESC taken for Esc would have ended the browser on the way.
TEST(EscKey, StartingASequenceOrWithALetterIsNotEsc) {
    TestDir dir;
    writeMaps(dir, 20);
    auto t = startBrowser(dir);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    t.type("\x1b");
    t.type("[C");       // Right, its bytes written apart
    t.type("\x1bOB");   // Down in SS3 form
    t.type("\x1bx");    // Alt+X
    t.type("\x1b[99~"); // a sequence no key sends
    t.typeKey("Right");
    ASSERT_TRUE(t.waitFor([&] {
        return showsPageAt(t, 1, 1, {2, 1, true});
    })) << describe(highlightOf(t));
    EXPECT_TRUE(t.running());
}

// rxvt-unicode and Eterm send Alt with a key as ESC and the key's own sequence: no Esc.
TEST(AltKeys, AsRxvtSendsThemNeitherQuitNorMove) {
    // With 300 maps, each Alt key would show if it were taken for the plain one: Alt+Right would
    // change the column and Alt+Page Down the page. The plain Down at the end is the only key that
    // counts, so the highlight must stand at {0, 1} on page 1.
    TestDir dir;
    writeMaps(dir, 300);
    LaunchOptions options;
    options.env["TERM"] = "rxvt-unicode-256color";
    auto t = startBrowser(dir, options);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 3); }));
    t.type("\x1b\x1b[C");   // Alt+Right
    t.type("\x1b\x1b[6~");  // Alt+Page Down
    t.type("\x1b\x1bOA");   // Alt+Up in application mode
    t.type("\x1b\x1b[11~"); // Alt+F1: a key text, which the browser does not act on
    t.type("\x1b\x1b");     // Alt+Right in two pieces, well within ESCDELAY
    t.type("[C");
    t.typeKey("Down", KeyStyle::Rxvt);
    ASSERT_TRUE(t.waitFor([&] {
        return showsPageAt(t, 1, 3, {0, 1, true});
    })) << describe(highlightOf(t))
        << "\n"
        << t.dump();
    EXPECT_TRUE(t.running());
    // After all the ESC pairs, a single Esc must still quit.
    t.typeKey("Esc", KeyStyle::Rxvt);
    EXPECT_EQ(t.waitForExit(), 0);
}

struct Size {
    int rows;
    int columns;
};
void PrintTo(const Size& s, std::ostream* out) {
    *out << s.columns << " x " << s.rows;
}

// Sizes at or above the 80 x 24 that the browser needs: one that fits exactly and one with room to
// spare on both sides.
class LargeEnough : public ::testing::TestWithParam<Size> {};

TEST_P(LargeEnough, ShowsTheScreenAtTheTopLeft) {
    const Size size = GetParam();
    TestDir dir;
    const auto names = writeMaps(dir, 7);
    LaunchOptions options;
    options.rows = size.rows;
    options.columns = size.columns;
    auto t = startBrowser(dir, options);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    EXPECT_TRUE(pageIsDrawn(t, 1, 1, 7, names, {0, 0, true}, 0));
    // The page takes 24 rows and 80 columns, and what lies beyond must stay blank. At 80 x 24 this
    // loop does not run, and the next one compares empty strings; at 100 x 30 they check rows 25
    // to 30 and columns 81 to 100.
    for (int row = 25; row <= size.rows; ++row)
        EXPECT_EQ(t.rowText(row), std::string(std::size_t(size.columns), ' ')) << row;
    for (int row = 1; row <= 24; ++row)
        EXPECT_EQ(t.rowText(row, 81, size.columns),
                  std::string(std::size_t(size.columns - 80), ' '))
            << row;
    t.typeKey("Down");
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {0, 1, true}); }));
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeEnough, ::testing::Values(Size{24, 80}, Size{30, 100}),
                         [](const auto& test) {
                             return std::to_string(test.param.columns) + "x" +
                                    std::to_string(test.param.rows);
                         });

TEST(SmallTerminal, AsksFor80By24UntilItIsResized) {
    TestDir dir;
    const auto names = writeMaps(dir, 7);
    LaunchOptions options;
    options.rows = 20;
    options.columns = 60;
    auto t = startBrowser(dir, options);
    ASSERT_TRUE(t.waitForText("80 x 24"));
    EXPECT_EQ(t.rowText(1).find(titleStart), std::string::npos);
    // No key is typed after this: the change of size alone has to replace the notice with the
    // page.
    t.resize(25, 80);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    EXPECT_TRUE(pageIsDrawn(t, 1, 1, 7, names, {0, 0, true}, 0));
}

// Goes one row and then one column below the limit, as each alone must bring up the notice. The
// highlight is first moved to {1, 0}, so that a browser that started afresh at {0, 0} after
// growing would be noticed.
TEST(SmallTerminal, ShrinkingWhileRunningShowsTheNoticeAndGrowingGivesThePageBack) {
    TestDir dir;
    const auto names = writeMaps(dir, 7);
    auto t = startBrowser(dir);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    t.typeKey("Right");
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {1, 0, true}); }));
    t.resize(23, 80);
    // Waiting for the notice makes sure the browser has seen the small size before the next
    // resize; otherwise the two could pass as one change and the notice would never be tested.
    ASSERT_TRUE(t.waitForText("80 x 24"));
    t.resize(24, 80);
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {1, 0, true}); }));
    EXPECT_TRUE(pageIsDrawn(t, 1, 1, 7, names, {1, 0, true}, 0));
    t.resize(24, 79);
    ASSERT_TRUE(t.waitForText("80 x 24"));
    t.resize(30, 90);
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {1, 0, true}); }));
}

// Esc at the notice quits as Esc does: the notice goes, the credits stay as far as the terminal
// holds them, with the message of the failed rename of a missing newboard.kvq below them, and
// the cursor is given back below that.
TEST(SmallTerminal, EscAtTheNoticeLeavesTheCreditsAsFarAsTheyFit) {
    TestDir dir;
    writeMaps(dir, 7);
    LaunchOptions options;
    options.rows = 20;
    options.columns = 60;
    auto t = startBrowser(dir, options);
    ASSERT_TRUE(t.waitForText("80 x 24"));
    t.typeKey("Esc");
    ASSERT_EQ(t.waitForExit(), 0);
    EXPECT_FALSE(t.screenContains("80 x 24")) << t.dump();
    // Checks the credits' first two rows across all 60 columns: lower half blocks as the top edge,
    // then a band with background 7, so they must be cut at the terminal's edge and not wrapped.
    for (int column = 1; column <= 60; ++column) {
        EXPECT_EQ(t.cellAt(1, column).ch, U'\u2584') << "column " << column << "\n" << t.dump();
        EXPECT_EQ(t.cellAt(2, column).bg, 7) << "column " << column;
    }
    EXPECT_NE(t.rowText(2).find_first_not_of(' '), std::string::npos) << "no credit line";
    // The message is 37 characters long; comparing just that part leaves the blanks after it out.
    EXPECT_EQ(t.rowText(5).substr(0, 37), "Duplicate file name or file not found") << t.dump();
    for (int row : {4, 6, 7, 20})
        EXPECT_EQ(t.rowText(row), std::string(60, ' ')) << "row " << row << "\n" << t.dump();
    EXPECT_TRUE(t.cursorVisible());
    // The message stands on row 5, so the shell's prompt would follow on row 6.
    EXPECT_EQ(t.cursorRow(), 6);
    EXPECT_EQ(t.cursorColumn(), 1);
    EXPECT_FALSE(dir.exists("dirlist.kvq"));
}

// While the notice stands in place of the screen, keys would act on names the user cannot see:
// they are read and dropped, all but Esc, which quits as usual.
TEST(SmallTerminal, KeysTypedWhileTheNoticeIsShownAreDroppedButEsc) {
    TestDir dir;
    const auto names = writeMaps(dir, 7);
    // This game ends without waiting for input, so a p that wrongly got through would show in
    // game.log and not leave the browser stuck behind a running game.
    writeGame(dir, false);
    dir.write("newboard.map", "board\n");
    LaunchedBrowser browser(dir);
    Terminal& t = browser.terminal();
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    t.resize(23, 80);
    ASSERT_TRUE(t.waitForText("80 x 24"));
    t.typeKey("Right");
    t.type("p");
    t.typeKey("Down");
    t.type("m");
    t.typeKey("F1");
    // Read by the browser while the notice is up: unseen, and so dropped.
    ASSERT_TRUE(t.waitFor([&] { return browser.unreadInput() == 0; }));
    // The terminal may grow only after the input has been drained: a key still unread would then
    // be taken with the page on show, and would rightly move the highlight or start the game.
    t.resize(25, 80);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); })) << t.dump();
    EXPECT_TRUE(pageIsDrawn(t, 1, 1, 7, names, {0, 0, true}, 0));
    EXPECT_EQ(gamesStarted(dir), 0);
    // Keys count again once the screen is shown.
    t.typeKey("Right");
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {1, 0, true}); })) << t.dump();
    // Shrinks again to show that Esc at the notice also quits in the middle of a run and puts the
    // game's files back.
    t.resize(20, 60);
    ASSERT_TRUE(t.waitForText("80 x 24"));
    t.typeKey("Esc");
    EXPECT_EQ(browser.waitForExit(), 0) << t.dump();
    EXPECT_EQ(gamesStarted(dir), 0);
    EXPECT_TRUE(directoryIsBack(dir, "board\n"));
}

// One environment variable to set for the browser, with `coloured` telling whether the page is
// then expected in colour; `name` only labels the test.
struct Colours {
    std::string_view name;
    std::string_view variable;
    std::string_view value;
    bool coloured;
};
void PrintTo(const Colours& c, std::ostream* out) {
    *out << c.variable << "=" << c.value;
}

class ColourModes : public ::testing::TestWithParam<Colours> {};

TEST_P(ColourModes, DrawThePageInThePcColours) {
    const Colours c = GetParam();
    TestDir dir;
    const auto names = writeMaps(dir, 7);
    LaunchOptions options;
    options.env[std::string(c.variable)] = std::string(c.value);
    auto t = startBrowser(dir, options);
    // Waits for the page counter and a highlight of either kind, because without colour the
    // highlight is read back with false as its third field.
    ASSERT_TRUE(t.waitFor([&] {
        return t.rowText(23).starts_with(pageCounter(1, 1)) && highlightOf(t).has_value();
    }));
    EXPECT_TRUE(pageIsDrawn(t, 1, 1, 7, names, {0, 0, true}, 0, c.coloured));
    t.typeKey("Down");
    // highlightOf reports what the cells show, here {0, 1, false} under NO_COLOR, while
    // pageIsDrawn below takes the position as {0, 1, true} and the colour mode as a separate
    // argument.
    ASSERT_TRUE(t.waitFor([&] { return highlightOf(t) == Highlight{0, 1, c.coloured}; }));
    EXPECT_TRUE(pageIsDrawn(t, 1, 1, 7, names, {0, 1, true}, 0, c.coloured));
}

INSTANTIATE_TEST_SUITE_P(Modes, ColourModes,
                         ::testing::Values(Colours{"truecolor", "COLORTERM", "truecolor", true},
                                           Colours{"linux", "TERM", "linux", true},
                                           Colours{"no_color", "NO_COLOR", "1", false}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(RedirectedInput, EachByteIsAKeyAndTheEndOfInputEndsTheRun) {
    TestDir dir;
    writeMaps(dir, 3);
    writeGame(dir);
    dir.write("newboard.map", "board\n");
    // No Esc is among these bytes, so the exit code 0 has to come from reaching the end of the
    // input. The p plays the highlighted first map, which is why M0001.MAP is the one argument
    // logged.
    dir.write("keys", "p\r\n");
    LaunchOptions options;
    options.stdinFile = dir.file("keys");
    auto t = startBrowser(dir, options);
    ASSERT_EQ(t.waitForExit(), 0);
    EXPECT_EQ(gameStarts(dir), (std::vector<std::vector<std::string>>{{"M0001.MAP"}}));
    // Ending this way must clean up as Esc does: the board has its own name again and the list is
    // deleted.
    EXPECT_EQ(dir.read("newboard.map"), "board\n");
    EXPECT_FALSE(dir.exists("newboard.kvq"));
    EXPECT_FALSE(dir.exists("dirlist.kvq"));
}

TEST(RedirectedInput, FromAPipeEscIsOneKey) {
    TestDir dir;
    writeMaps(dir, 3);
    dir.write("newboard.map", "board\n");
    LaunchOptions options;
    options.stdinPipe = true;
    auto t = startBrowser(dir, options);
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 1); }));
    // On a terminal these bytes are the Right key; from a pipe they are not joined, so the first
    // one alone ends the browser, with credits and clean-up as usual.
    t.writeStdin("\x1b[C"); // three keys: Esc quits at once
    ASSERT_EQ(t.waitForExit(), 0);
    EXPECT_TRUE(creditsAreShown(t));
    EXPECT_EQ(dir.read("newboard.map"), "board\n");
    EXPECT_FALSE(dir.exists("dirlist.kvq"));
}

} // namespace
} // namespace e2e
