// The renderer's output played into a real terminal emulator (libvterm): whatever the updates,
// every cell the emulator shows must be the screen's character in the screen's colours. And the
// interpreter's lines played into it from where the cursor was shown: the cursor must stand where
// the terminal's rule for lines says.
#include "console/cp437.h"
#include "console/renderer.h"
#include "console/terminal.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace mb {
namespace {

// Plays the bytes that renderUpdate and showCursorAt produce into a libvterm terminal and checks
// what it then shows. RandomScreens fills and changes the screens, the Emulator takes the bytes,
// and firstDifference walks the grid, leaving each screen cell to cellFault under the mode's
// RenderOptions. An update builds on what its TerminalPicture records, so picture and emulator
// stay paired and updates are fed in the order they were made. The cursor tests instead set the
// position cursorAfterLines computes against the one the emulator reaches. The generators have
// fixed seeds, so a failing step can be met again.
constexpr int ansiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// Red, green and blue for each of the 16 attribute colours, in attribute order and not in the
// terminal's.
constexpr unsigned char vga[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

// Owns the VTerm; the screen and state handles belong to it and go with it in vterm_free.
// Positions are counted from 1 here and from 0 in libvterm, so cell(1, 1) reads {0, 0}.
class Emulator {
public:
    Emulator(int rows, int columns) : rows_(rows), columns_(columns) {
        vt_ = vterm_new(rows, columns);
        // Must precede the first input: otherwise the bytes of one multibyte character would be
        // taken as several characters.
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
    }
    ~Emulator() { vterm_free(vt_); }
    // A copy would hold the same VTerm and free it a second time.
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

    VTermScreenCell cell(int row, int column) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
        return c;
    }
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    // Row and column, counted from 1.
    std::pair<int, int> cursor() const {
        VTermPos at{};
        // After a character in the last column libvterm keeps the cursor on that column until the
        // next character wraps, so 80 characters on an 80-column row give column 80, not 81.
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &at);
        return {at.row + 1, at.col + 1};
    }

private:
    int rows_, columns_;
    VTerm* vt_;
    VTermScreen* screen_;
};

// The default flags are bits apart from the colour's type, so they are ruled out separately: a
// cell left in the terminal's own colour must not pass for one that was set.
bool isIndexed(const VTermColor& c, int index) {
    return VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx == index && !VTERM_COLOR_IS_DEFAULT_FG(&c) &&
           !VTERM_COLOR_IS_DEFAULT_BG(&c);
}

bool isRgb(const VTermColor& c, int colour) {
    return VTERM_COLOR_IS_RGB(&c) && c.rgb.red == vga[colour][0] && c.rgb.green == vga[colour][1] &&
           c.rgb.blue == vga[colour][2];
}

// Either flag will do, so that one function serves for a foreground and a background.
bool isDefault(const VTermColor& c) {
    return VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c);
}

// What is wrong with the emulator's cell against a screen cell; "" when it is right.
std::string cellFault(const VTermScreenCell& c, std::uint8_t character, std::uint8_t attribute,
                      const RenderOptions& options) {
    // The ASCII form goes through uint8_t so that a char with its high bit set cannot widen to a
    // huge code point.
    const char32_t expected =
        options.utf8 ? cp437ToUnicode(character) : char32_t(std::uint8_t(cp437Ascii(character)));
    // libvterm reports a cell that was never written, or was erased, as 0; it looks like a space
    // and counts as one.
    const char32_t shown = c.chars[0] == 0 ? U' ' : c.chars[0];
    std::ostringstream fault;
    // A character two columns wide would push the rest of its row aside, so the width must be 1
    // even where the character is right.
    if (shown != expected || c.width != 1)
        fault << "character U+" << std::hex << unsigned(shown) << " instead of U+"
              << unsigned(expected) << std::dec << " (width " << int(c.width) << ") ";
    // The low four bits are the foreground and the next three the background; bit 7 is not
    // compared. 0x1E gives foreground 14 on background 1.
    const int foreground = attribute & 15;
    const int background = (attribute >> 4) & 7;
    bool colours = true;
    switch (options.colours) {
    // ansiOrder swaps bits 0 and 2, since blue is the low bit in an attribute and red is in the
    // terminal's numbering. For 0x1E the foreground is 8 + ansiOrder[6] = 11 and the background
    // ansiOrder[1] = 4.
    case ColourMode::ansi16:
        colours = isIndexed(c.fg, foreground < 8 ? ansiOrder[foreground]
                                                 : 8 + ansiOrder[foreground - 8]) &&
                  isIndexed(c.bg, ansiOrder[background]) && !c.attrs.bold && !c.attrs.reverse;
        break;
    case ColourMode::truecolor:
        colours =
            isRgb(c.fg, foreground) && isRgb(c.bg, background) && !c.attrs.bold && !c.attrs.reverse;
        break;
    // Brightness is carried by bold and not by the index: foreground 14 must be index ansiOrder[6]
    // = 3 with bold set, foreground 6 the same index without it.
    case ColourMode::linuxConsole:
        colours = isIndexed(c.fg, ansiOrder[foreground & 7]) &&
                  isIndexed(c.bg, ansiOrder[background]) &&
                  bool(c.attrs.bold) == (foreground >= 8) && !c.attrs.reverse;
        break;
    // Only the background decides: 0x70 must be reversed, 0x0F must not, and the foreground's
    // brightness leaves no trace.
    case ColourMode::monochrome:
        colours = isDefault(c.fg) && isDefault(c.bg) && !c.attrs.bold &&
                  bool(c.attrs.reverse) == (background != 0);
        break;
    }
    if (!colours)
        fault << "wrong colours for attribute " << int(attribute);
    return fault.str();
}

// The first cell where the emulator differs from the screen; "" when none does. Rows and
// columns beyond the screen must be blank.
std::string firstDifference(const Emulator& emulator, const ScreenBuffer& screen,
                            const RenderOptions& options) {
    // On fewer than 25 rows the screen's last row has no place, so only 24 are compared.
    const int shownRows = emulator.rows() >= 25 ? 25 : 24;
    for (int row = 1; row <= emulator.rows(); ++row) {
        for (int column = 1; column <= emulator.columns(); ++column) {
            const VTermScreenCell c = emulator.cell(row, column);
            std::string fault;
            if (row <= shownRows && column <= 80) {
                // A cell is two bytes, the character and then its attribute.
                const int offset = cellOffset(row, column);
                fault = cellFault(c, screen[offset], screen[offset + 1], options);
            } else if (c.chars[0] != 0 && c.chars[0] != U' ') {
                fault = "not blank outside the screen";
            }
            if (!fault.empty())
                return "row " + std::to_string(row) + ", column " + std::to_string(column) + ": " +
                       fault;
        }
    }
    return "";
}

// Every draw comes from one generator, including those the tests make through number(), so adding
// or removing one changes everything that follows it.
class RandomScreens {
public:
    explicit RandomScreens(unsigned seed) : random_(seed) {}

    int number(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    void fill(ScreenBuffer& screen) {
        for (auto& b : screen)
            b = std::uint8_t(number(0, 255));
    }

    // Changes like a program's: a single cell, a text in one colour, a recoloured run, a
    // scattering of cells, or most of the screen.
    void change(ScreenBuffer& screen) {
        // Ten equally likely values weight the kinds: three for a single cell, two for a text, one
        // for a recoloured run, three for a scattering, one for most of the screen.
        const int kind = number(0, 9);
        if (kind <= 2) {
            const int offset = 2 * number(0, 1999);
            screen[offset] = std::uint8_t(number(0, 255));
            screen[offset + 1] = std::uint8_t(number(0, 255));
        } else if (kind <= 5) {
            const int start = number(0, 1999);
            const int length = number(1, 120);
            const int attribute = number(0, 255);
            const bool recolourOnly = kind == 5;
            // A run crosses from row to row and stops at the last cell: start 1950 with length 120
            // changes cells 1950 to 1999, 50 in all.
            for (int cell = start; cell < start + length && cell < 2000; ++cell) {
                if (!recolourOnly)
                    screen[2 * cell] = std::uint8_t(number(32, 126));
                screen[2 * cell + 1] = std::uint8_t(attribute);
            }
        } else if (kind <= 8) {
            for (int n = number(2, 40); n > 0; --n) {
                const int offset = 2 * number(0, 1999);
                screen[offset] = std::uint8_t(number(0, 255));
                // Half of the scattered cells keep their attribute, so that characters also change
                // alone.
                if (number(0, 1) == 0)
                    screen[offset + 1] = std::uint8_t(number(0, 255));
            }
        } else {
            for (int cell = 0; cell < 2000; ++cell)
                if (number(0, 3) != 0)
                    screen[2 * cell + number(0, 1)] = std::uint8_t(number(0, 255));
        }
    }

private:
    std::mt19937 random_;
};

struct ModeCase {
    const char* name;
    RenderOptions options;
};

// The last case shares its colours with the first, so what it adds is the characters' ASCII forms.
const ModeCase modes[] = {
    {"ansi16", {ColourMode::ansi16, true}},
    {"truecolor", {ColourMode::truecolor, true}},
    {"linuxConsole", {ColourMode::linuxConsole, true}},
    {"monochrome", {ColourMode::monochrome, true}},
    {"ascii", {ColourMode::ansi16, false}},
};

// Each mode starts again from the same seed with a new emulator and picture, so all modes begin
// from the same screen and go through the same changes.
TEST(RendererInEmulator, ManyRandomUpdatesKeepEveryCellRight) {
    for (const ModeCase& mode : modes) {
        SCOPED_TRACE(mode.name);
        RandomScreens random(20261222);
        Emulator emulator(25, 80);
        TerminalPicture picture;
        ScreenBuffer screen;
        random.fill(screen);
        emulator.feed(renderUpdate(picture, screen, 25, 80, mode.options));
        ASSERT_EQ(firstDifference(emulator, screen, mode.options), "") << "first paint";
        for (int step = 1; step <= 300; ++step) {
            random.change(screen);
            emulator.feed(renderUpdate(picture, screen, 25, 80, mode.options));
            ASSERT_EQ(firstDifference(emulator, screen, mode.options), "") << "update " << step;
            if (step % 5 == 0) {
                // The last column, then a cell just before it: the terminal's cursor waits
                // at column 80, not past it.
                const int row = random.number(1, 25);
                // Flipping the lowest bit is sure to change the character byte, where a random
                // value might repeat the old one.
                screen[cellOffset(row, 80)] ^= 1;
                emulator.feed(renderUpdate(picture, screen, 25, 80, mode.options));
                // The second change is drawn while the terminal's cursor may still be waiting at
                // column 80. A renderer that took it to be on the next row would move it wrongly,
                // and the comparison after both updates would show it.
                screen[cellOffset(row, random.number(76, 79))] ^= 1;
                emulator.feed(renderUpdate(picture, screen, 25, 80, mode.options));
                ASSERT_EQ(firstDifference(emulator, screen, mode.options), "")
                    << "after column 80, update " << step;
            }
        }
    }
}

// As the terminal brings itself up to date: the console's writes of every kind mark the cells,
// the update compares only those and is built in one string kept from update to update.
TEST(RendererInEmulator, MarkedUpdatesInAKeptStringKeepEveryCellRight) {
    for (const ModeCase& mode : modes) {
        SCOPED_TRACE(mode.name);
        RandomScreens random(20270101);
        Emulator emulator(25, 80);
        TerminalPicture picture;
        Console console;
        // The string is fed whole each time, so an update must not leave the previous one's bytes
        // in it.
        std::string kept;
        for (int step = 0; step <= 1500; ++step) {
            const int row = random.number(1, screenRows);
            const int column = random.number(1, screenColumns);
            switch (random.number(0, 5)) {
            case 0:
                pokeScreen(console, random.number(0, screenBytes - 1), random.number(0, 255));
                break;
            case 1: {
                const int offset = cellOffset(row, column) + random.number(0, 1);
                // Keeps the last byte written inside the buffer. With 4000 bytes, offset 3995
                // allows (3999 - 3995) / 2 + 1 = 3 writes, at 3995, 3997 and 3999.
                const int count =
                    std::min(random.number(1, 16), (screenBytes - 1 - offset) / 2 + 1);
                pokeEveryOther(console, offset, count, random.number(0, 255));
                break;
            }
            case 2: {
                locate(console, row, column);
                setColor(console, random.number(0, 31), random.number(0, 15));
                std::string text;
                // The text may be empty, and about a third of its characters are drawn from all
                // byte values, control codes included.
                for (int n = random.number(0, 30); n > 0; --n)
                    text += char(random.number(0, 2) != 0 ? random.number('a', 'z')
                                                          : random.number(0, 255));
                printText(console, text);
                break;
            }
            case 3:
                // Kept rare, about one step in 250, so that the screen has time to fill up between
                // clearings.
                if (random.number(0, 40) == 0)
                    clearScreen(console);
                break;
            default:
                break;
            }
            // About two steps in three go unrendered, so the marks of several writes gather before
            // one update.
            if (random.number(0, 2) != 0)
                continue;
            renderUpdate(kept, picture, console.buffer, console.changed, 25, 80, mode.options);
            // Cleared only after the update has read the marks. A write that failed to mark its
            // cells would leave them stale in the emulator, and the comparison with the whole
            // buffer would find them.
            console.changed.clear();
            emulator.feed(kept);
            ASSERT_EQ(firstDifference(emulator, console.buffer, mode.options), "")
                << "step " << step;
        }
    }
}

TEST(RendererInEmulator, ScreenSitsTopLeftOfAnyLargeTerminal) {
    const struct { int rows, columns; } sizes[] = {{24, 80}, {25, 80}, {24, 132}, {50, 100}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.rows) + " x " + std::to_string(size.columns));
        RandomScreens random(7);
        Emulator emulator(size.rows, size.columns);
        // Leaves text, a red background still switched on and the cursor far from the top left; a
        // terminal smaller than 50 by 132 stops it at its own edges. The first paint must rely on
        // none of this.
        emulator.feed("stale text left by the shell\r\n\x1b[41m\x1b[50;132Hstale");
        TerminalPicture picture;
        ScreenBuffer screen;
        random.fill(screen);
        emulator.feed(renderUpdate(picture, screen, size.rows, size.columns, {}));
        ASSERT_EQ(firstDifference(emulator, screen, {}), "");
        for (int step = 1; step <= 50; ++step) {
            random.change(screen);
            emulator.feed(renderUpdate(picture, screen, size.rows, size.columns, {}));
            ASSERT_EQ(firstDifference(emulator, screen, {}), "") << "update " << step;
        }
    }
}

// A command writes over the terminal; afterwards the next change brings the whole screen back.
TEST(RendererInEmulator, ScreenComesBackWholeAfterACommandOrASmallTerminal) {
    RandomScreens random(99);
    Emulator emulator(25, 80);
    TerminalPicture picture;
    ScreenBuffer screen;
    random.fill(screen);
    emulator.feed(renderUpdate(picture, screen, 25, 80, {}));
    for (int round = 0; round < 10; ++round) {
        // With the picture forgotten and the screen unchanged nothing may be written, which keeps
        // the command's message readable; the first change afterwards must repaint every cell, not
        // just those that changed.
        forgetPicture(picture);
        // Bold, yellow and reverse stay switched on, so the repaint must set its own attributes
        // from the start.
        emulator.feed("\x1b[1;33m\x1b[12;5HBad command or file name\r\n\x1b[7mC:\\>");
        EXPECT_EQ(renderUpdate(picture, screen, 25, 80, {}), "") << "the message stays";
        random.change(screen);
        emulator.feed(renderUpdate(picture, screen, 25, 80, {}));
        ASSERT_EQ(firstDifference(emulator, screen, {}), "") << "round " << round;
    }
    // Only the size passed in is too small; the emulator stays 25 by 80. Unlike after a command,
    // the next update must bring the screen back although no cell has changed.
    emulator.feed(renderUpdate(picture, screen, 20, 70, {})); // the notice
    emulator.feed(renderUpdate(picture, screen, 25, 80, {}));
    EXPECT_EQ(firstDifference(emulator, screen, {}), "") << "after the notice";
}

// What showCursorAt writes for the console's cursor, as the terminal gets it before a command.
std::string cursorShownAt(int row, int column) {
    // A pipe takes the terminal's place. Nothing reads until showCursorAt has returned, so what it
    // writes must fit in the pipe's buffer.
    int ends[2];
    if (::pipe(ends) != 0)
        return "";
    Signals signals;
    TerminalSession session{signals};
    session.outputFd = ends[1];
    showCursorAt(session, row, column);
    ::close(ends[1]);
    std::string bytes;
    char buffer[256];
    // The loop ends at end of file, which comes only because the writing end is already closed;
    // with it open the last read would wait forever.
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, std::size_t(got));
    ::close(ends[0]);
    return bytes;
}

TEST(CursorAfterLines, StandsWhereTheEmulatorPutsIt) {
    // The lengths lie around the 80-column edge, where filling a row exactly and running one
    // character over it differ, and 200 wraps more than once.
    const std::vector<std::vector<std::string>> messages = {
        {"Duplicate file name or file not found"},       {""},
        {"File not found", "Too many parameters - ABC"}, {std::string(80, 'x')},
        {std::string(79, 'y'), std::string(81, 'z')},    {std::string(200, 'w')},
    };
    const std::pair<int, int> sizes[] = {{25, 80}, {24, 80}, {30, 100}, {25, 132}, {26, 79}};
    for (const auto& [rows, columns] : sizes) {
        // Some starting cells lie outside the smaller terminals, such as row 25 of 24 or column 81
        // of 80, so the edges are covered too.
        for (int row : {1, 12, 13, 23, 24, 25}) {
            for (int column : {1, 2, 40, 43, 44, 45, 79, 80, 81}) {
                for (const auto& lines : messages) {
                    Emulator emulator(rows, columns);
                    emulator.feed(cursorShownAt(row, column));
                    for (const auto& line : lines)
                        emulator.feed(line + "\r\n");
                    Signals signals;
                    TerminalSession terminal{signals};
                    terminal.rows = rows;
                    terminal.columns = columns;
                    int r = row, c = column;
                    // r and c go in as the starting cell and come back as the final one. From 1, 1
                    // on 80 columns, 200 characters fill rows 1 and 2 and part of 3, and the line
                    // end leads to 4, 1; at the bottom row the terminal scrolls and the row stays.
                    ASSERT_TRUE(cursorAfterLines(terminal, lines, r, c));
                    EXPECT_EQ(std::pair(r, c), emulator.cursor())
                        << rows << " x " << columns << " from " << row << ", " << column << ", "
                        << lines.size() << " lines, the first of " << lines.front().size();
                }
            }
        }
    }
}

TEST(CursorAfterLines, LeavesOtherBytesToTheTerminal) {
    Signals signals;
    TerminalSession terminal{signals};
    // A character outside ASCII, an escape sequence, a tab, a carriage return, a line feed and
    // DEL. Each follows a plain line, so a refusal at the second line must also leave row and
    // column as they were before the first.
    for (const std::string line : {"caf\xc3\xa9", "\x1b[2J", "a\tb", "a\rb", "a\nb", "\x7f"}) {
        int row = 5, column = 7;
        EXPECT_FALSE(cursorAfterLines(terminal, {"fine", line}, row, column)) << line;
        EXPECT_EQ(std::pair(row, column), std::pair(5, 7)) << line;
    }
}

} // namespace
} // namespace mb
