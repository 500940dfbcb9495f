/*
 * Changes the console's cells and cursor and marks what it wrote, so that a renderer can compare
 * only those cells. Numbers are turned into text and go through printText, which decides whether
 * to start a new row, and then writeCharacters, which stores character and attribute pairs.
 * Wrapping is delayed: after column 80 the cursor rests at column 81 until more output calls
 * lineAdvance, the one place that scrolls.
 */
#include "console/screen.h"

#include "base/run_error.h"
#include "console/number_form.h"

#include <algorithm>
#include <cstring>

namespace mb {

namespace {

constexpr int rowBytes = screenColumns * 2;
constexpr int fullLine = screenColumns + 1; // the column after a character in column 80

// Fills count cells of one row from (row, column) with a character in the attribute in force.
void fillCells(Console& console, int row, int column, int count, std::uint8_t character) {
    // tabTo passes 0 when the cursor is already at its target; marking an empty run would still
    // flag the row as changed.
    if (count <= 0)
        return;
    console.changed.mark(row, column, count);
    std::uint8_t* cell = console.buffer.data() + cellOffset(row, column);
    const auto attribute = std::uint8_t(console.state.textAttribute);
    for (int i = 0; i < count; ++i) {
        cell[2 * i] = character;
        cell[2 * i + 1] = attribute;
    }
}

// Writes bytes as the character-by-character rule does (a line advance before any character
// that finds the line full), copying each run that fits on a row as one block.
void writeCharacters(Console& console, std::string_view text) {
    ScreenState& s = console.state;
    const auto attribute = std::uint8_t(s.textAttribute);
    while (!text.empty()) {
        if (s.cursorColumn == fullLine)
            lineAdvance(console);
        // The room left on the row: at column 78 it is 3, and filling it leaves the cursor at 81
        // without a line advance.
        const int count = std::min<int>(int(text.size()), fullLine - s.cursorColumn);
        console.changed.mark(s.cursorRow, s.cursorColumn, count);
        std::uint8_t* cell = console.buffer.data() + cellOffset(s.cursorRow, s.cursorColumn);
        for (int i = 0; i < count; ++i) {
            cell[2 * i] = std::uint8_t(text[i]);
            cell[2 * i + 1] = attribute;
        }
        s.cursorColumn += count;
        text.remove_prefix(count);
    }
}

} // namespace

int attributeOf(int foreground, int background) {
    // Foreground 20 on background 9 gives 1 * 16 + 4 + 128 = 148.
    return (background % 8) * 16 + (foreground % 16) + (foreground >= 16 ? 128 : 0);
}

void setColor(Console& console, int foreground, int background, CallSite at) {
    if (foreground < 0 || foreground > 31 || background < 0 || background > 15)
        raiseRunError(ErrorNumber::illegalFunctionCall, at);
    console.state.foreground = foreground;
    console.state.background = background;
    console.state.textAttribute = attributeOf(foreground, background);
}

void locate(Console& console, int row, int column, CallSite at) {
    if (row < 1 || row > screenRows || column < 1 || column > screenColumns)
        raiseRunError(ErrorNumber::illegalFunctionCall, at);
    console.state.cursorRow = row;
    console.state.cursorColumn = column;
}

void clearScreen(Console& console) {
    for (int row = 1; row <= screenRows; ++row)
        fillCells(console, row, 1, screenColumns, ' ');
    console.state.cursorRow = 1;
    console.state.cursorColumn = 1;
}

void lineAdvance(Console& console) {
    ScreenState& s = console.state;
    // Row 25 takes this branch too: rows 1 to 24 scroll, row 25 keeps its cells and the cursor
    // ends on row 24.
    if (s.cursorRow >= windowRows) {
        std::uint8_t* screen = console.buffer.data();
        // Source and destination overlap, so this has to be memmove; it moves 23 rows of 160
        // bytes.
        std::memmove(screen, screen + rowBytes, std::size_t(rowBytes) * (windowRows - 1));
        console.changed.markRows(1, windowRows - 1);
        fillCells(console, windowRows, 1, screenColumns, ' ');
        s.cursorRow = windowRows;
    } else {
        ++s.cursorRow;
    }
    s.cursorColumn = 1;
}

void printText(Console& console, std::string_view text) {
    const int column = console.state.cursorColumn;
    // A text too long for the rest of the row moves whole to the next one: at column 78, three
    // characters stay and four move. From column 1 it stays, and writeCharacters splits it at
    // column 80.
    if (!text.empty() && column > 1 && int(text.size()) > fullLine - column)
        lineAdvance(console);
    writeCharacters(console, text);
}

void printNumber(Console& console, float value) {
    printText(console, numberForm(value));
}

void printWholeNumber(Console& console, long long value) {
    printText(console, wholeNumberForm(value));
}

void endLine(Console& console) {
    lineAdvance(console);
}

void tabTo(Console& console, int n) {
    // Targets wrap at 80: 80 stays 80, 85 becomes 5, and zero or less becomes 1.
    const int target = n >= 1 ? (n - 1) % screenColumns + 1 : 1;
    if (target < console.state.cursorColumn)
        lineAdvance(console);
    ScreenState& s = console.state;
    fillCells(console, s.cursorRow, s.cursorColumn, target - s.cursorColumn, ' ');
    s.cursorColumn = target;
}

void pokeEveryOther(Console& console, int offset, int count, int value) {
    if (count <= 0)
        return;
    const int last = offset + 2 * (count - 1);
    // One mark covers a single row, so a run crossing rows, such as offset 159 with count 2, is
    // poked byte by byte.
    if (offset / rowBytes != last / rowBytes) {
        for (int i = 0; i < count; ++i)
            pokeScreen(console, offset + 2 * i, value);
        return;
    }
    for (int at = offset; at <= last; at += 2)
        console.buffer[std::size_t(at)] = std::uint8_t(value);
    console.changed.mark(offset / rowBytes + 1, offset % rowBytes / 2 + 1, count);
}

void writeKeepingColours(Console& console, std::string_view text) {
    ScreenState& s = console.state;
    for (char c : text) {
        // From column 81 this returns to column 1 of the same row, without an advance.
        if (c == '\r') {
            s.cursorColumn = 1;
        } else if (c == '\n') {
            lineAdvance(console);
        } else {
            if (s.cursorColumn == fullLine)
                lineAdvance(console);
            console.buffer[std::size_t(cellOffset(s.cursorRow, s.cursorColumn))] = std::uint8_t(c);
            console.changed.mark(s.cursorRow, s.cursorColumn, 1);
            ++s.cursorColumn;
        }
    }
}

void takeDisplayCursor(Console& console, int row, int column) {
    console.state.cursorRow = std::clamp(row, 1, screenRows);
    console.state.cursorColumn = std::clamp(column, 1, screenColumns);
    // The advance scrolls and leaves the cursor at row 24, column 1, so the column given is
    // dropped.
    if (console.state.cursorRow == screenRows)
        lineAdvance(console);
}

} // namespace mb
