#include "console/cp437.h"
#include "console/renderer.h"

#include <gtest/gtest.h>

#include <string>

namespace mb {
namespace {

const std::string syncOn = "\x1b[?2026h";
const std::string syncOff = "\x1b[?2026l";

std::string wrapped(const std::string& body) {
    return syncOn + body + syncOff;
}

void put(ScreenBuffer& screen, int row, int column, char character, int attribute) {
    screen[cellOffset(row, column)] = std::uint8_t(character);
    screen[cellOffset(row, column) + 1] = std::uint8_t(attribute);
}

void putText(ScreenBuffer& screen, int row, int column, std::string_view text, int attribute) {
    for (char c : text)
        put(screen, row, column++, c, attribute);
}

// A terminal of 80 x 25 that already shows `screen`.
struct Shown {
    RenderOptions options;
    TerminalPicture picture;
    ScreenBuffer screen = Console::blankBuffer();

    explicit Shown(RenderOptions o = {}) : options(o) { EXPECT_FALSE(update().empty()); }
    std::string update(int rows = 25, int columns = 80) {
        return renderUpdate(picture, screen, rows, columns, options);
    }
};

// The update from the cells the console marks changed is the update from comparing the whole
// screen, through writes of every kind: pokes, text that wraps and scrolls, a clear.
TEST(Renderer, ChangedCellsGiveTheUpdateOfTheWholeComparison) {
    Console console;
    TerminalPicture marked, whole;
    const RenderOptions options;
    auto step = [&](const char* what) {
        const std::string fromMarks =
            renderUpdate(marked, console.buffer, console.changed, 25, 80, options);
        console.changed.clear();
        EXPECT_EQ(fromMarks, renderUpdate(whole, console.buffer, 25, 80, options)) << what;
    };
    step("the first repaint");
    pokeScreen(console, cellOffset(5, 10) + 1, 0x4F);
    pokeScreen(console, cellOffset(5, 11) + 1, 0x4F);
    step("a highlight");
    locate(console, 24, 75);
    setColor(console, 14, 1);
    printText(console, "a text that wraps and scrolls the window");
    step("a scroll");
    pokeScreen(console, cellOffset(25, 80), 'Z');
    step("the last cell");
    clearScreen(console);
    step("a clear");
    step("nothing");
}

TEST(Renderer, SingleChangedCellIsOneMoveAndTheCharacter) {
    Shown t;
    put(t.screen, 5, 10, 'X', 7);
    EXPECT_EQ(t.update(), wrapped("\x1b[5;10HX"));
    EXPECT_EQ(t.update(), "") << "nothing changed since";
}

TEST(Renderer, AdjacentCellsShareOneMoveAndOneColourChange) {
    Shown t;
    put(t.screen, 3, 5, 'A', 0x4F);
    put(t.screen, 3, 6, 'B', 0x4F);
    EXPECT_EQ(t.update(), wrapped("\x1b[3;5H\x1b[97;41mAB"));
    // The colours stay in force: a later cell in the same colours needs no SGR.
    put(t.screen, 1, 1, 'C', 0x4F);
    EXPECT_EQ(t.update(), wrapped("\x1b[HC"));
}

TEST(Renderer, PicksTheCheapestMove) {
    struct Case {
        const char* what;
        int row, column; // the second changed cell; the first is at row 10, column 10
        std::string expected;
    };
    const Case cases[] = {
        {"a short gap of unchanged cells in the same colours is rewritten", 10, 13,
         "\x1b[10;10HX  Y"},
        {"a longer gap is skipped forwards", 10, 20, "\x1b[10;10HX\x1b[9CY"},
        {"far along the row: to the column", 10, 50, "\x1b[10;10HX\x1b[50GY"},
        {"straight down in the same column", 12, 11, "\x1b[10;10HX\x1b[2BY"},
        {"elsewhere: a full position", 20, 30, "\x1b[10;10HX\x1b[20;30HY"},
        {"column 1 of another row", 20, 1, "\x1b[10;10HX\x1b[20HY"},
    };
    for (const Case& c : cases) {
        Shown t;
        put(t.screen, 10, 10, 'X', 7);
        put(t.screen, c.row, c.column, 'Y', 7);
        EXPECT_EQ(t.update(), wrapped(c.expected)) << c.what;
    }
}

TEST(Renderer, GapInOtherColoursIsNotRewritten) {
    Shown t;
    put(t.screen, 4, 11, ' ', 0x10);
    EXPECT_FALSE(t.update().empty());
    put(t.screen, 4, 10, 'X', 7);
    put(t.screen, 4, 12, 'Y', 7);
    // Rewriting column 11 would need two colour changes: skipping it is cheaper.
    EXPECT_EQ(t.update(), wrapped("\x1b[2D\x1b[37;40mX\x1b[CY"));
}

TEST(Renderer, CursorIsUnknownAfterColumn80) {
    Shown t;
    put(t.screen, 2, 80, 'X', 7);
    put(t.screen, 3, 1, 'Y', 7);
    // The terminal waits to wrap after column 80, so row 3 is reached by a full position.
    EXPECT_EQ(t.update(), wrapped("\x1b[2;80HX\x1b[3HY"));
    // Nor is it known in the next update: no move relative to a column past 80.
    put(t.screen, 4, 80, 'Z', 7);
    EXPECT_EQ(t.update(), wrapped("\x1b[4;80HZ"));
    put(t.screen, 4, 78, 'Z', 7);
    EXPECT_EQ(t.update(), wrapped("\x1b[4;78HZ"));
}

TEST(Renderer, UnknownPictureRepaintsOnlyWhenTheScreenChanged) {
    TerminalPicture picture;
    ScreenBuffer screen = Console::blankBuffer();
    const std::string first = renderUpdate(picture, screen, 25, 80, {});
    // Never painted: a blank screen is painted too, from a reset and cleared terminal.
    ASSERT_EQ(first.rfind(syncOn + "\x1b[0m\x1b[2J\x1b[H\x1b[37;40m ", 0), 0u);
    // Sync, reset and clear, ESC [ H, one colour, the cells, a position for each later row.
    EXPECT_EQ(first.size(), 16u + 8u + 3u + 8u + 2000u + 8u * 4u + 16u * 5u);

    forgetPicture(picture); // a command ran
    EXPECT_EQ(renderUpdate(picture, screen, 25, 80, {}), "") << "its messages stay visible";
    put(screen, 25, 80, 'Z', 7);
    const std::string repaint = renderUpdate(picture, screen, 25, 80, {});
    EXPECT_EQ(repaint.size(), first.size()) << "everything, not only the changed cell";
    EXPECT_EQ(repaint.substr(repaint.size() - 9), "Z" + syncOff);
    EXPECT_EQ(renderUpdate(picture, screen, 25, 80, {}), "");
}

TEST(Renderer, RowsShownFollowTheTerminalHeight) {
    TerminalPicture picture;
    ScreenBuffer screen = Console::blankBuffer();
    put(screen, 25, 1, 'L', 7);
    const std::string rows24 = renderUpdate(picture, screen, 24, 80, {});
    EXPECT_EQ(rows24.find('L'), std::string::npos) << "row 25 needs a 25th terminal row";
    EXPECT_EQ(rows24.find("\x1b[25H"), std::string::npos);
    const std::string rows40 = renderUpdate(picture, screen, 40, 120, {});
    EXPECT_NE(rows40.find("\x1b[2J"), std::string::npos) << "a taller terminal repaints whole";
    EXPECT_NE(rows40.find("\x1b[25HL"), std::string::npos);
}

TEST(Renderer, SmallTerminalGetsACentredNoticeUntilItIsLargeEnough) {
    Shown t;
    const std::string notice = t.update(20, 60);
    EXPECT_EQ(notice,
              wrapped("\x1b[0m\x1b[2J\x1b[10;10HPlease make the terminal at least 80 x 24"));
    EXPECT_EQ(t.update(20, 60), "") << "already shown";
    EXPECT_EQ(t.update(10, 20), wrapped("\x1b[0m\x1b[2J\x1b[5;4H80 x 24 please"));
    EXPECT_EQ(t.update(10, 5), wrapped("\x1b[0m\x1b[2J\x1b[5H80 x ")) << "cut to the width";
    // Large enough again: the screen comes back whole although it did not change.
    const std::string back = t.update(24, 80);
    EXPECT_EQ(back.rfind(syncOn + "\x1b[0m\x1b[2J\x1b[H", 0), 0u);
    EXPECT_GT(back.size(), 1920u);
}

TEST(Renderer, AttributeInEachColourMode) {
    // One cell changes from light grey on black (attribute 7) to the attribute.
    struct Case {
        ColourMode mode;
        int attribute;
        std::string expected;
    };
    const Case cases[] = {
        {ColourMode::ansi16, 0x4E, "\x1b[93;41m"}, // yellow on red
        {ColourMode::ansi16, 0x07, ""},
        {ColourMode::ansi16, 0x16, "\x1b[33;44m"}, // brown on blue
        {ColourMode::ansi16, 0xDE, "\x1b[93;45m"}, // blink ignored
        {ColourMode::ansi16, 0x38, "\x1b[90;46m"}, // dark grey on cyan
        {ColourMode::truecolor, 0x4E, "\x1b[38;2;255;255;85;48;2;170;0;0m"},
        {ColourMode::truecolor, 0x06, "\x1b[38;2;170;85;0m"},
        {ColourMode::linuxConsole, 0x4E, "\x1b[1;33;41m"},
        {ColourMode::linuxConsole, 0x17, "\x1b[44m"},
        {ColourMode::monochrome, 0x4E, "\x1b[7m"},
        {ColourMode::monochrome, 0x0F, ""},
    };
    for (const Case& c : cases) {
        Shown t({c.mode, true});
        put(t.screen, 5, 10, 'X', c.attribute);
        EXPECT_EQ(t.update(), wrapped("\x1b[5;10H" + c.expected + "X"))
            << "mode " << int(c.mode) << ", attribute " << c.attribute;
    }
}

TEST(Renderer, ColourChangesOnlyWhatDiffers) {
    struct Case {
        ColourMode mode;
        std::string expected;
    };
    // Cells in attributes 0x1E (yellow on blue), 0x17 (light grey on blue), 0x07 after a
    // repaint that left 0x07 in force.
    const Case cases[] = {
        {ColourMode::ansi16, "\x1b[2H\x1b[93;44mA\x1b[37mB\x1b[40mC"},
        {ColourMode::linuxConsole, "\x1b[2H\x1b[1;33;44mA\x1b[22;37mB\x1b[40mC"},
        {ColourMode::monochrome, "\x1b[2H\x1b[7mAB\x1b[27mC"},
    };
    for (const Case& c : cases) {
        Shown t({c.mode, true});
        put(t.screen, 2, 1, 'A', 0x1E);
        put(t.screen, 2, 2, 'B', 0x17);
        put(t.screen, 2, 3, 'C', 0x07);
        EXPECT_EQ(t.update(), wrapped(c.expected)) << "mode " << int(c.mode);
    }
}

TEST(Renderer, MonochromeIgnoresChangesItCannotShow) {
    Shown t({ColourMode::monochrome, true});
    put(t.screen, 8, 8, ' ', 0x0C); // light red on black looks as before
    EXPECT_EQ(t.update(), "");
}

TEST(Renderer, GlyphsAsUtf8OrAscii) {
    for (bool utf8 : {true, false}) {
        Shown t({ColourMode::ansi16, utf8});
        put(t.screen, 1, 2, char(220), 7);
        const std::string glyph = utf8 ? "\xe2\x96\x84" : std::string(1, cp437Ascii(220));
        EXPECT_EQ(t.update(), wrapped("\x1b[1;2H" + glyph)) << (utf8 ? "UTF-8" : "ASCII");
    }
}

// The colours come from the number the terminal's terminfo entry gives (the third column; -1:
// no entry), the environment overriding it where it may.
TEST(Renderer, OptionsFromTheEnvironment) {
    struct Case {
        const char *term, *colorTerm, *noColor, *codeset;
        int terminfoColours;
        ColourMode colours;
        bool utf8;
    };
    const Case cases[] = {
        {"xterm-256color", nullptr, nullptr, "UTF-8", 256, ColourMode::ansi16, true},
        {"xterm-256color", "truecolor", nullptr, "UTF-8", 256, ColourMode::truecolor, true},
        {"xterm", "24bit", nullptr, "ANSI_X3.4-1968", 8, ColourMode::truecolor, false},
        {"linux", nullptr, nullptr, "utf8", 8, ColourMode::linuxConsole, true},
        {"cons25", nullptr, nullptr, "UTF-8", 8, ColourMode::linuxConsole, true},
        {"linux", nullptr, nullptr, "UTF-8", -1, ColourMode::ansi16, true}, // no terminfo
        // Eterm never decodes UTF-8, whatever the locale says, and shows 90-97 dim whatever its
        // entry says
        {"Eterm", nullptr, nullptr, "UTF-8", 8, ColourMode::linuxConsole, false},
        {"Eterm-color", "truecolor", nullptr, "UTF-8", 8, ColourMode::linuxConsole, false},
        {"Eterm-256color", nullptr, nullptr, "utf8", 256, ColourMode::linuxConsole, false},
        {"eterm-color", nullptr, nullptr, "UTF-8", 8, ColourMode::ansi16, true}, // Emacs
        {"xterm-Eterm", nullptr, nullptr, "UTF-8", -1, ColourMode::ansi16, true},
        {"linux-16color", nullptr, nullptr, "UTF-8", 16, ColourMode::ansi16, true},
        // Base entries of eight colours for terminals that show 90-97 bright: as before.
        {"xterm", nullptr, nullptr, "UTF-8", 8, ColourMode::ansi16, true},
        {"screen", nullptr, nullptr, "UTF-8", 8, ColourMode::ansi16, true},
        {"screen.xterm-new", nullptr, nullptr, "UTF-8", 8, ColourMode::ansi16, true},
        {"tmux", nullptr, nullptr, "UTF-8", 8, ColourMode::ansi16, true},
        {"st", nullptr, nullptr, "UTF-8", 8, ColourMode::ansi16, true},
        {"sun", nullptr, nullptr, "UTF-8", 8, ColourMode::linuxConsole, true},
        {"xterm", "truecolor", "1", "UTF-8", 8, ColourMode::monochrome, true},
        {"xterm", "truecolor", "", "UTF-8", 8, ColourMode::truecolor, true}, // empty: not set
        {nullptr, nullptr, nullptr, nullptr, -1, ColourMode::ansi16, false},
    };
    for (const Case& c : cases) {
        const RenderOptions o =
            renderOptionsFor(c.term, c.colorTerm, c.noColor, c.codeset, c.terminfoColours);
        EXPECT_EQ(o.colours, c.colours)
            << (c.term ? c.term : "-") << " " << (c.colorTerm ? c.colorTerm : "-") << " "
            << c.terminfoColours;
        EXPECT_EQ(o.utf8, c.utf8) << (c.codeset ? c.codeset : "-");
    }
}

// One highlight move (Down) recolours a 16-cell name in two places and rewrites an 18-cell
// text. Against the least it can cost: the changed cells, the cheapest move to each run and the
// colour changes the runs need.
TEST(Renderer, HighlightMoveIsCloseToTheMinimum) {
    Shown t;
    for (int row = 2; row <= 22; ++row)
        for (int column = 1; column <= 80; column += 16)
            putText(t.screen, row, column, "NAME" + std::to_string(row) + ".MAP", 7);
    putText(t.screen, 7, 1, "NAME7.MAP       ", 0x4F);
    putText(t.screen, 24, 60, "aaaaaaaaaaaaaaaaaa", 0x17);
    EXPECT_FALSE(t.update().empty()); // leaves light grey on blue in force

    putText(t.screen, 7, 1, "NAME7.MAP       ", 0x07);
    putText(t.screen, 8, 1, "NAME8.MAP       ", 0x4F);
    putText(t.screen, 24, 60, "bbbbbbbbbbbbbbbbbb", 0x17);
    const std::string update = t.update();

    const std::size_t cells = 16 + 16 + 18;
    const std::size_t moves = std::string("\x1b[7H").size() + std::string("\x1b[8H").size() +
                              std::string("\x1b[24;60H").size();
    const std::size_t colours = std::string("\x1b[40m").size() + std::string("\x1b[97;41m").size() +
                                std::string("\x1b[37;44m").size();
    const std::size_t minimum = cells + moves + colours;
    EXPECT_LE(update.size(), minimum * 5 / 4) << update;
}

} // namespace
} // namespace mb
