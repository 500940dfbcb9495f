// Random sequences of screen operations, checked after each one against a plain model that
// writes one character at a time, and against rules that hold whatever the model says: the
// cursor and colour ranges, the cells an operation may touch, row 25 outside the scroll, and the
// marks of the cells it changed.
#include "console/number_form.h"
#include "console/screen.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace mb;

// Ends the process through abort, which a fuzzer takes as a crash, and names the broken rule on
// standard error first. Unlike assert, it stays active in builds that define NDEBUG.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "screen_fuzz: %s\n", what);
        std::abort();
    }
}

// Deals the fuzzer's bytes out in order. Once they are used up, byte() gives 0, so an operation
// whose arguments run short still completes with zeros and nothing past the data is read.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool empty() const { return at >= size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    // n must be from 1 to 256: 0 would divide by zero, and a single byte cannot reach results
    // above 255.
    int below(int n) { return byte() % n; }
    std::uint32_t word() {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w = w << 8 | byte();
        return w;
    }
};

// The screen as the rules tell it, one character at a time.
struct Model {
    // Two bytes a cell, the character and then its attribute, so a row takes 160 bytes. The
    // members without initialisers are set by modelOf.
    std::uint8_t cells[screenBytes];
    int row, column, foreground, background, attribute;
    int scrolls = 0;

    // From row 24 or 25, rows 2 to 24 (23 rows of 160 bytes) move up one and row 24 is blanked in
    // the current attribute. Row 25 is not touched, and a cursor that stood on it ends on row 24.
    void advance() {
        if (row >= 24) {
            std::memmove(cells, cells + 160, 160 * 23);
            for (int c = 1; c <= 80; ++c)
                put(24, c, ' ');
            row = 24;
            ++scrolls;
        } else {
            ++row;
        }
        column = 1;
    }
    void put(int r, int c, std::uint8_t ch) {
        cells[cellOffset(r, c)] = ch;
        cells[cellOffset(r, c) + 1] = std::uint8_t(attribute);
    }
    // The wrap waits for the next character. A text that ends in column 80 leaves the cursor at
    // column 81 and does not scroll, even on row 24.
    void write(std::uint8_t ch) {
        if (column == 81)
            advance();
        put(row, column, ch);
        ++column;
    }
    // A text too long for the rest of the row starts on a new one, unless it is already at column
    // 1. At column 71 ten places are left: 10 characters stay, 11 move down. Empty text does
    // nothing, even at column 81.
    void text(const std::string& s) {
        if (!s.empty() && column > 1 && int(s.size()) > 81 - column)
            advance();
        for (unsigned char ch : s)
            write(ch);
    }
    // Brings n into 1 to 80: 80 stays 80, 81 becomes 1, and zero or negative values give 1. A
    // target left of the cursor is reached on the next row, and the cells passed over are
    // overwritten with blanks.
    void tab(int n) {
        int t = n >= 1 ? (n - 1) % 80 + 1 : 1;
        if (t < column)
            advance();
        while (column < t)
            write(' ');
    }
};

// Called afresh before every operation, so a difference is caught at the operation that caused it,
// and scrolls counts that operation's scrolls alone.
Model modelOf(const Console& c) {
    Model m;
    std::memcpy(m.cells, c.buffer.data(), screenBytes);
    m.row = c.state.cursorRow;
    m.column = c.state.cursorColumn;
    m.foreground = c.state.foreground;
    m.background = c.state.background;
    m.attribute = c.state.textAttribute;
    return m;
}

bool sameAsModel(const Console& c, const Model& m) {
    return std::memcmp(m.cells, c.buffer.data(), screenBytes) == 0 && m.row == c.state.cursorRow &&
           m.column == c.state.cursorColumn && m.foreground == c.state.foreground &&
           m.background == c.state.background && m.attribute == c.state.textAttribute;
}

std::string textFrom(Input& in) {
    const int b = in.byte();
    const int length = b < 200 ? b % 100 : (b - 200) * 40; // up to 2,200: many rows
    const std::uint8_t seed = in.byte();
    std::string s(std::size_t(length), ' ');
    // Gives codes 32 to 255, never a control character below 32.
    for (int i = 0; i < length; ++i)
        s[i] = char(32 + (seed + i * 7) % 224);
    return s;
}

// Cell index in reading order; column 81 counts as the start of the next row.
int cellIndex(int row, int column) {
    // Row 3, column 81 gives 240, the same as row 4, column 1, so a cursor position can serve as
    // the exclusive end of a range.
    return (row - 1) * 80 + (column - 1);
}

// A byte modulo opCount picks the operation, so opCount must stay last. Adding or reordering
// entries changes what existing inputs do.
enum Op {
    opSetColor,
    opLocate,
    opClear,
    opText,
    opNumber,
    opWholeNumber,
    opEndLine,
    opTab,
    opPoke,
    opPeek,
    opLineAdvance,
    opTakeCursor,
    opCount
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    Console console;
    // Start from a picture with every cell told apart, as a screen left by a command would be.
    const std::uint8_t seed = in.byte();
    // The product alone repeats every 256 bytes, which would make rows eight apart (1,280 bytes)
    // identical; the shifted term tells them apart.
    for (int i = 0; i < screenBytes; ++i)
        console.buffer[i] = std::uint8_t((i * 131 + seed) ^ (i >> 7));
    // Rows run from -2 to 27 and columns from -2 to 87, so positions off the screen are tried too.
    takeDisplayCursor(console, in.below(30) - 2, in.below(90) - 2);

    while (!in.empty()) {
        const ScreenState before = console.state;
        const ScreenBuffer old = console.buffer;
        // Marks left from an earlier operation could hide one that this operation failed to set.
        console.changed.clear(); // as after the terminal is brought up to date
        Model model = modelOf(console);
        const int op = in.below(opCount);
        int pokedOffset = -1;

        switch (op) {
        case opSetColor: {
            const int f = in.below(32), b = in.below(16);
            setColor(console, f, b);
            model.foreground = f;
            model.background = b;
            // Foreground 20 on background 9 gives 1 * 16 + 4 + 128 = 148, while the state must
            // still hold 20 and 9 as given.
            model.attribute = (b % 8) * 16 + f % 16 + (f >= 16 ? 128 : 0);
            break;
        }
        case opLocate: {
            const int r = 1 + in.below(25), c = 1 + in.below(80);
            locate(console, r, c);
            model.row = r;
            model.column = c;
            break;
        }
        case opClear:
            clearScreen(console);
            for (int r = 1; r <= 25; ++r)
                for (int c = 1; c <= 80; ++c)
                    model.put(r, c, ' ');
            model.row = model.column = 1;
            break;
        case opText: {
            const std::string s = textFrom(in);
            printText(console, s);
            model.text(s);
            break;
        }
        case opNumber: {
            // Any bit pattern is tried, infinities and NaNs included. The model takes its text
            // from numberForm too, so this tests where the number is placed, not how it is formed.
            std::uint32_t bits = in.word();
            float value;
            std::memcpy(&value, &bits, sizeof value);
            printNumber(console, value);
            model.text(numberForm(value));
            break;
        }
        case opWholeNumber: {
            const int value = int(std::int16_t(in.word()));
            printWholeNumber(console, value);
            model.text(wholeNumberForm(value));
            break;
        }
        case opEndLine:
            endLine(console);
            model.advance();
            break;
        case opTab: {
            const int n = int(std::int16_t(in.word()));
            tabTo(console, n);
            model.tab(n);
            break;
        }
        case opPoke: {
            // Even offsets hit a character, odd ones an attribute.
            pokedOffset = int(in.word() % screenBytes);
            const int value = in.byte();
            pokeScreen(console, pokedOffset, value);
            model.cells[pokedOffset] = std::uint8_t(value);
            break;
        }
        case opPeek: {
            const int offset = int(in.word() % screenBytes);
            check(peekScreen(console, offset) == console.buffer[offset], "peek");
            break;
        }
        case opLineAdvance:
            lineAdvance(console);
            model.advance();
            break;
        case opTakeCursor: {
            const int r = in.below(30) - 2, c = in.below(90) - 2;
            takeDisplayCursor(console, r, c);
            model.row = r < 1 ? 1 : r > 25 ? 25 : r;
            model.column = c < 1 ? 1 : c > 80 ? 80 : c;
            // Row 25 is left at once by a scroll: a display cursor at 27, 40 is clamped to 25, 40
            // and ends at row 24, column 1.
            if (model.row == 25)
                model.advance();
            break;
        }
        }

        // Every cell the operation changed is marked: the renderer compares no other.
        for (int r = 1; r <= screenRows; ++r) {
            for (int c = 1; c <= screenColumns; ++c) {
                const int at = cellOffset(r, c);
                const bool differs =
                    console.buffer[at] != old[at] || console.buffer[at + 1] != old[at + 1];
                // Checked one way only: marks may also cover cells that did not change.
                check(!differs || (c >= console.changed.first(r) && c <= console.changed.last(r)),
                      "a changed cell is not marked");
                check(!differs ||
                          (r >= console.changed.firstRow() && r <= console.changed.lastRow()),
                      "a changed cell's row is outside the marked rows");
                // Bit 0 stands for row 1, bit 24 for row 25.
                check(!differs || (console.changed.rows() >> (r - 1) & 1) != 0,
                      "a changed cell's row is not marked");
            }
        }

        const ScreenState& s = console.state;
        check(s.cursorRow >= 1 && s.cursorRow <= 25, "cursor row");
        // 81 is the full row whose wrap is still pending.
        check(s.cursorColumn >= 1 && s.cursorColumn <= 81, "cursor column");
        check(s.foreground >= 0 && s.foreground <= 31, "foreground");
        check(s.background >= 0 && s.background <= 15, "background");
        check(s.textAttribute == attributeOf(s.foreground, s.background), "attribute");
        check(sameAsModel(console, model), "differs from one character at a time");

        // Only colours and the cursor, or one byte, or nothing.
        if (op == opSetColor || op == opLocate || op == opPeek || op == opTakeCursor)
            check(op == opTakeCursor || console.buffer == old, "buffer changed");
        if (op == opPoke) {
            check(std::memcmp(&before, &s, sizeof before) == 0, "poke moved the state");
            for (int i = 0; i < screenBytes; ++i)
                check(i == pokedOffset || console.buffer[i] == old[i], "poke wrote elsewhere");
        }
        if (op != opSetColor && op != opPoke)
            check(s.textAttribute == before.textAttribute, "colours changed");

        // Row 25 never scrolls: only clearing, poking, or writing that starts on it changes it,
        // and writing that starts on it leaves the columns before the cursor alone.
        const bool writes = op == opText || op == opNumber || op == opWholeNumber || op == opTab;
        if (op != opClear && op != opPoke) {
            // 81 makes the loop cover the whole row. Writing that starts at row 25, column 10
            // leaves only columns 1 to 9 to compare.
            const int firstFree = writes && before.cursorRow == 25 ? before.cursorColumn : 81;
            for (int c = 1; c < firstFree; ++c) {
                const int at = cellOffset(25, c);
                check(console.buffer[at] == old[at] && console.buffer[at + 1] == old[at + 1],
                      "row 25 changed");
            }
        }

        // Without a scroll, a write touches only cells from the cursor to where it ends, and
        // gives them the colours in force.
        if (writes && model.scrolls == 0) {
            const int from = cellIndex(before.cursorRow, before.cursorColumn);
            const int to = cellIndex(s.cursorRow, s.cursorColumn);
            for (int i = 0; i < screenBytes / 2; ++i) {
                if (console.buffer[2 * i] == old[2 * i] &&
                    console.buffer[2 * i + 1] == old[2 * i + 1])
                    continue;
                check(i >= from && i < to, "write outside its cells");
                check(console.buffer[2 * i + 1] == s.textAttribute, "cell in other colours");
            }
        }
    }
    return 0;
}
