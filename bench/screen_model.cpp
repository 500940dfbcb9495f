/*
 * Keeps a model of a terminal screen and prices the bytes needed to change it. ScreenModel feeds
 * program output to libvterm and takes a Picture of the cells, cursor and pen; the callbacks
 * record on the side what libvterm does not report directly, such as a pending wrap. The cost
 * functions work on Pictures alone: a Painter starts from one picture's cursor and pen, or from
 * unknown ones, and adds up the price of moves, pen changes and characters. No escape sequence is
 * built there, only its length is computed.
 */
#include "screen_model.h"
#include "utf8.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vterm.h>

namespace bench {

namespace {

// Flags that show even on a space. looksSame and Painter::paint must agree on this set, or cells
// judged equal would be priced as if they differed.
constexpr unsigned visibleOnBlank = underline | reverse;

// Decimal digits of a non-negative number: 0 gives 1, 80 gives 2.
std::size_t digits(int n) {
    std::size_t d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

std::size_t utf8Length(char32_t ch) {
    if (ch == 0)
        return 0; // covered by a wide character
    if (ch < 0x80)
        return 1;
    if (ch < 0x800)
        return 2;
    if (ch < 0x10000)
        return 3;
    return 4;
}

// Length of the SGR parameter that selects a colour: 3x/9x/39, 38;5;n, 38;2;r;g;b (the same
// for backgrounds, whose bright forms 100-107 take one more digit).
std::size_t colourCodeLength(int colour, bool background) {
    // Has to come before the rgbFlag test: -1 has every bit set and would pass for a direct
    // colour.
    if (colour == defaultColour)
        return 2;
    if (colour & rgbFlag) {
        // For 255, 0, 10 the parameter is 38;2;255;0;10, which is 5 + 3 + 1 + 1 + 1 + 2 = 13
        // bytes.
        const int r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
        return 5 + digits(r) + 1 + digits(g) + 1 + digits(b);
    }
    if (colour < 8)
        return 2;
    if (colour < 16)
        return background ? 3 : 2;
    return 5 + digits(colour);
}

struct Cursor {
    int rows = 0;
    int columns = 0;
    int row = 0;
    int column = 0;
    bool wrapPending = false;
    bool known = true;
};

// Length of ESC [ row ; column H with 0-based arguments, where a coordinate of 1 is left out. Home
// costs 3, row 4 column 9 is ESC [ 5 ; 1 0 H and costs 7, and row 0 column 9 saves the row digit
// and costs 6.
std::size_t cupCost(int row, int column) {
    return 3 + (row > 0 ? digits(row + 1) : 0) + (column > 0 ? 1 + digits(column + 1) : 0);
}

// A relative or column-absolute move within one row: CR, CHA, CUF, CUB or backspaces.
std::size_t horizontalCost(const Cursor& from, int column) {
    // With a wrap pending, staying in place is not free: the next character would land on the next
    // row unless a cursor move cancels the wrap.
    if (column == from.column && !from.wrapPending)
        return 0;
    std::size_t best = 3 + (column > 0 ? digits(column + 1) : 0); // CHA
    if (column == 0)
        best = 1; // CR
    // From column 10 to column 8, CHA and CUB take 4 bytes each and two backspaces take 2, so the
    // result is 2.
    const int n = column - from.column;
    if (n > 0)
        best = std::min(best, 3 + (n > 1 ? digits(n) : 0)); // CUF
    if (n < 0) {
        best = std::min(best, 3 + (-n > 1 ? digits(-n) : 0)); // CUB
        if (!from.wrapPending)
            best = std::min(best, std::size_t(-n)); // backspaces
    }
    return best;
}

std::size_t moveCost(const Cursor& from, int row, int column) {
    const std::size_t cup = cupCost(row, column);
    // Relative moves need a known starting point, so only the absolute move is left.
    if (!from.known)
        return cup;
    if (row == from.row && column == from.column && !from.wrapPending)
        return 0;
    // The deferred wrap carries the next character to the start of the next row.
    if (from.wrapPending && row == from.row + 1 && column == 0 && row < from.rows)
        return 0;
    std::size_t vertical = 0;
    if (row != from.row) {
        const int n = std::abs(row - from.row);
        vertical = std::min<std::size_t>(3 + (n > 1 ? digits(n) : 0),          // CUU, CUD
                                         3 + (row > 0 ? digits(row + 1) : 0)); // VPA
    }
    std::size_t best = std::min(cup, vertical + horizontalCost(from, column));
    // Needs no column digits: from row 2, column 30 to the start of row 4 is one CR and two line
    // feeds, 3 bytes against 4 for ESC [ 5 H.
    if (column == 0 && row > from.row)
        best = std::min(best, std::size_t(1 + row - from.row)); // CR and line feeds
    return best;
}

// Simulates the cheapest painter: its cursor, its pen, and the bytes so far.
struct Painter {
    Cursor cursor;
    Pen pen;
    bool penKnown = true;
    std::size_t bytes = 0;

    // Charges for the move, then takes the target as the cursor's position. An explicit move
    // leaves no wrap pending, even where moveCost used the deferred wrap and charged nothing.
    void moveTo(int row, int column) {
        bytes += moveCost(cursor, row, column);
        cursor.row = row;
        cursor.column = column;
        cursor.wrapPending = false;
        cursor.known = true;
    }

    // Adds one cell at the cursor: first the pen change it needs, then its character. The cell
    // covered by a wide character adds no character bytes but still advances the column.
    void paint(const Cell& cell) {
        Pen need = cell.pen;
        if (cell.ch == U' ' && !(cell.pen.flags & visibleOnBlank)) {
            if (penKnown) {
                // The foreground and the flags that don't show on a space stay as they are, so a
                // plain blank after bold red text costs no pen change. Only the background must
                // match, and underline and reverse must be off.
                need = pen; // a blank shows only its background
                need.bg = cell.pen.bg;
                need.flags &= ~visibleOnBlank;
            } else {
                need = Pen{defaultColour, cell.pen.bg, 0};
            }
        }
        bytes += penChangeCost(pen, penKnown, need);
        pen = need;
        penKnown = true;
        bytes += utf8Length(cell.ch);
        // The cursor stays on the last column after writing there; the wrap only happens with the
        // next character.
        if (cursor.column == cursor.columns - 1)
            cursor.wrapPending = true;
        else
            ++cursor.column;
    }
};

Painter painterFor(const Picture& p) {
    Painter painter;
    painter.cursor = Cursor{p.rows, p.columns, p.row, p.column, p.wrapPending, p.cursorKnown};
    painter.pen = p.pen;
    painter.penKnown = p.penKnown;
    return painter;
}

} // namespace

bool looksSame(const Cell& a, const Cell& b) {
    if (a.ch != b.ch)
        return false;
    // The characters are equal by now, so testing a for a space covers b as well.
    if (a.ch == U' ' && !(a.pen.flags & visibleOnBlank) && !(b.pen.flags & visibleOnBlank))
        return a.pen.bg == b.pen.bg;
    return a.pen == b.pen;
}

// Prices two ways to reach the pen, a full reset followed by what is wanted or only the
// differences, and returns the shorter. From bold, italic and underline to plain, the reset takes
// 3 bytes while ESC [ 22;23;24 m takes 11.
std::size_t penChangeCost(const Pen& from, bool fromKnown, const Pen& to) {
    if (fromKnown && from == to)
        return 0;
    // Each flag is turned on by one digit and off by two (22 for bold, 23, 24, 25, 27, 29).
    static constexpr unsigned flags[] = {bold, italic, underline, blink, reverse, strike};
    // From scratch: ESC [ m resets, each further parameter is ";code".
    std::size_t reset = 3;
    for (unsigned flag : flags)
        if (to.flags & flag)
            reset += 2;
    if (to.fg != defaultColour)
        reset += 1 + colourCodeLength(to.fg, false);
    if (to.bg != defaultColour)
        reset += 1 + colourCodeLength(to.bg, true);
    // With an unknown pen there is nothing to compare against, so only the reset gives a certain
    // result.
    if (!fromKnown)
        return reset;
    // Step by step: only what differs.
    std::size_t count = 0, length = 0;
    auto add = [&](std::size_t n) {
        ++count;
        length += n;
    };
    for (unsigned flag : flags) {
        const bool had = from.flags & flag, want = to.flags & flag;
        if (want != had)
            add(want ? 1 : 2);
    }
    if (from.fg != to.fg)
        add(colourCodeLength(to.fg, false));
    if (from.bg != to.bg)
        add(colourCodeLength(to.bg, true));
    // ESC [ is 2 bytes, then the parameters, the semicolons between them and the final m. Default
    // to bold red is ESC [ 1;31 m, 2 + 3 + 1 + 1 = 7. The pens differ here, so count is at least 1
    // and count - 1 does not wrap around.
    const std::size_t step = 2 + length + (count - 1) + 1;
    return std::min(reset, step);
}

std::size_t cursorMoveCost(const Picture& from, int row, int column) {
    return moveCost(
        Cursor{from.rows, from.columns, from.row, from.column, from.wrapPending, from.cursorKnown},
        row, column);
}

// Walks the rows from top to bottom and prices each run of changed cells. Both pictures must have
// the same size, since the same coordinates index both.
std::size_t minimumUpdateBytes(const Picture& before, const Picture& after) {
    Painter painter = painterFor(before);
    for (int r = 0; r < after.rows; ++r) {
        auto changed = [&](int c) { return !looksSame(before.at(r, c), after.at(r, c)); };
        int c = 0;
        while (c < after.columns && !changed(c))
            ++c;
        // A row without changes costs nothing, not even a move; the cursor stays where the last
        // painted row left it.
        if (c == after.columns)
            continue;
        painter.moveTo(r, c);
        while (c < after.columns) {
            painter.paint(after.at(r, c++));
            int next = c;
            while (next < after.columns && !changed(next))
                ++next;
            // Nothing after this point in the row changes, so the remaining cells need neither a
            // jump nor a rewrite.
            if (next == after.columns)
                break;
            if (next > c) {
                // Jump over the unchanged cells, or rewrite them if that is cheaper.
                Painter rewrite = painter;
                // Tried on a copy, so the real painter keeps its cursor and pen if the jump wins.
                // One plain letter between two changes costs 1 byte to rewrite against 3 for ESC [
                // C; at four letters both cost 4, and a tie goes to the jump.
                for (int k = c; k < next; ++k)
                    rewrite.paint(after.at(r, k));
                const std::size_t jump = moveCost(painter.cursor, r, next);
                if (rewrite.bytes < painter.bytes + jump)
                    painter = rewrite;
                else
                    painter.moveTo(r, next);
                c = next;
            }
        }
    }
    return painter.bytes;
}

std::size_t minimumRepaintBytes(const Picture& after) {
    Painter painter;
    painter.cursor = Cursor{after.rows, after.columns, 0, 0, false, false};
    painter.penKnown = false;
    for (int r = 0; r < after.rows; ++r) {
        // Only the first move costs anything, 3 bytes for home. Each full row ends with a wrap
        // pending, which carries the painter to the next row for free. A blank 25 x 80 screen
        // comes to 3 + 3 for the pen reset + 2000 spaces = 2006 bytes.
        painter.moveTo(r, 0);
        for (int c = 0; c < after.columns; ++c)
            painter.paint(after.at(r, c));
    }
    return painter.bytes;
}

// The terminal.

struct ScreenModel::Callbacks {
    static ScreenModel& self(void* user) { return *static_cast<ScreenModel*>(user); }

    // A character written in the last column damages that one cell (two for a wide one) and
    // leaves it holding something; an erase leaves it empty.
    static int damage(VTermRect rect, void* user) {
        ScreenModel& m = self(user);
        // Only damage within one row that touches the right edge and is one or two cells wide can
        // be a character written there.
        if (rect.end_row == rect.start_row + 1 && rect.end_col == m.columns_ &&
            rect.end_col - rect.start_col <= 2) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(m.screen_, VTermPos{rect.start_row, rect.start_col}, &cell);
            if (cell.chars[0] != 0) {
                m.edgeWritten_ = true;
                m.edgeRow_ = rect.start_row;
                m.edgeColumn_ = rect.start_col;
            }
        }
        return 1;
    }

    // The cursor is reported after the characters that moved it: a move onto the character
    // just written in the last column keeps the wrap pending.
    static int moveCursor(VTermPos pos, VTermPos, int, void* user) {
        ScreenModel& m = self(user);
        // Any other position means the cursor has left that character, so no wrap can be pending
        // on it.
        if (pos.row != m.edgeRow_ || pos.col != m.edgeColumn_)
            m.edgeWritten_ = false;
        return 1;
    }

    static void output(const char* bytes, std::size_t length, void* user) {
        self(user).answers_.append(bytes, length);
    }

    static int unknownControl(unsigned char, void* user) { return unknown(user); }
    static int unknownEscape(const char*, std::size_t, void* user) { return unknown(user); }
    static int unknownCsi(const char*, const long[], int, const char*, char, void* user) {
        return unknown(user);
    }
    static int unknownString(const char*, std::size_t, void* user) { return unknown(user); }
    // Every fallback ends here, whatever the kind of sequence, so unknown_ is one total. Returning
    // 1 tells libvterm the sequence has been dealt with.
    static int unknown(void* user) {
        ++self(user).unknown_;
        return 1;
    }
};

ScreenModel::ScreenModel(int rows, int columns) : rows_(rows), columns_(columns) {
    // Static because libvterm keeps the pointer rather than a copy, so the tables must outlive
    // every model. Entries left null are not called.
    static const VTermScreenCallbacks screenCallbacks = [] {
        VTermScreenCallbacks c{};
        c.damage = &Callbacks::damage;
        c.movecursor = &Callbacks::moveCursor;
        return c;
    }();
    static const VTermParserCallbacks fallbacks = [] {
        VTermParserCallbacks c{};
        c.control = &Callbacks::unknownControl;
        c.escape = &Callbacks::unknownEscape;
        c.csi = &Callbacks::unknownCsi;
        c.osc = &Callbacks::unknownString;
        c.dcs = &Callbacks::unknownString;
        return c;
    }();
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &Callbacks::output, this);
    screen_ = vterm_obtain_screen(vt_);
    state_ = vterm_obtain_state(vt_);
    // libvterm holds this as the user pointer, so the object must stay at its address; the deleted
    // copy operations keep to that.
    vterm_screen_set_callbacks(screen_, &screenCallbacks, this);
    vterm_screen_set_unrecognised_fallbacks(screen_, &fallbacks, this);
    // Without this libvterm ignores a program's switch to the alternate screen. The reset that
    // follows puts the screen into a defined state before any input.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
}

ScreenModel::~ScreenModel() {
    // Frees the screen and the state too, which belong to the VTerm.
    vterm_free(vt_);
}

void ScreenModel::feed(std::string_view bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    // libvterm does not know synchronized output: its end is counted in the bytes.
    syncEnds_ += syncEndCounter_.feed(bytes);
    answers_.clear(); // the driver answers the program's questions itself
}

bool ScreenModel::autowraps() {
    // DECRQM: the terminal answers ESC [ ? 7 ; 1 $ y when it wraps, ; 2 $ y when not.
    answers_.clear();
    static constexpr std::string_view ask = "\x1b[?7$p";
    // Goes to libvterm directly rather than through feed, which would clear the answer before it
    // is read. The input must not stand in the middle of an escape sequence, or the question would
    // become part of it.
    vterm_input_write(vt_, ask.data(), ask.size());
    // Only an explicit "reset" answer counts as no wrapping; any other answer, or none, is taken
    // as wrapping.
    return answers_.find(";2$y") == std::string::npos;
}

namespace {

int colourOf(const VTermColor& c, bool foreground) {
    // The default test comes first because libvterm marks a default colour with an extra flag on a
    // value that is otherwise an ordinary indexed or RGB colour.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
        return defaultColour;
    if (VTERM_COLOR_IS_INDEXED(&c))
        return c.indexed.idx;
    // Red 255, green 128, blue 0 becomes 0x1FF8000, the flag bit above the 24 colour bits.
    return rgbFlag | c.rgb.red << 16 | c.rgb.green << 8 | c.rgb.blue;
}

unsigned flagsOf(bool isBold, bool isItalic, bool isUnderlined, bool isBlinking, bool isReverse,
                 bool isStruck) {
    auto when = [](bool on, PenFlag flag) { return on ? unsigned(flag) : 0u; };
    return when(isBold, bold) | when(isItalic, italic) | when(isUnderlined, underline) |
           when(isBlinking, blink) | when(isReverse, reverse) | when(isStruck, strike);
}

} // namespace

Cell ScreenModel::cellAt(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    // Only the first code point of the cell is used. libvterm stores -1 there for the right half
    // of a wide character, which becomes 0, the value Cell and utf8Length expect.
    const std::uint32_t ch = cell.chars[0];
    const auto& a = cell.attrs;
    return Cell{ch == 0                   ? U' ' // never written, or erased
                : ch == std::uint32_t(-1) ? U'\0'
                                          : char32_t(ch),
                Pen{colourOf(cell.fg, true), colourOf(cell.bg, false),
                    flagsOf(a.bold, a.italic, a.underline, a.blink, a.reverse, a.strike)}};
}

Picture ScreenModel::picture() {
    Picture p;
    p.rows = rows_;
    p.columns = columns_;
    p.cells.reserve(std::size_t(rows_) * columns_);
    // The order has to be row by row, because Picture::at computes its index from it.
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < columns_; ++c)
            p.cells.push_back(cellAt(r, c));
    VTermPos cursor{};
    vterm_state_get_cursorpos(state_, &cursor);
    p.row = cursor.row;
    p.column = cursor.col;
    // autowraps comes last, so the terminal is only questioned when the cursor still rests on the
    // character written at the edge.
    p.wrapPending =
        edgeWritten_ && cursor.row == edgeRow_ && cursor.col == edgeColumn_ && autowraps();
    // The pen: what the next character is written with.
    auto attr = [&](VTermAttr which) {
        VTermValue v{};
        vterm_state_get_penattr(state_, which, &v);
        return v;
    };
    p.pen.fg = colourOf(attr(VTERM_ATTR_FOREGROUND).color, true);
    p.pen.bg = colourOf(attr(VTERM_ATTR_BACKGROUND).color, false);
    // Underline is a number for its style, and any style other than 0 sets the flag.
    p.pen.flags = flagsOf(attr(VTERM_ATTR_BOLD).boolean, attr(VTERM_ATTR_ITALIC).boolean,
                          attr(VTERM_ATTR_UNDERLINE).number, attr(VTERM_ATTR_BLINK).boolean,
                          attr(VTERM_ATTR_REVERSE).boolean, attr(VTERM_ATTR_STRIKE).boolean);
    return p;
}

std::string ScreenModel::rowText(int row) const {
    std::string out;
    for (int c = 0; c < columns_; ++c)
        appendUtf8(out, cellAt(row, c).ch);
    return out;
}

// Looks at one row at a time, so text that continues on the next row is not found. Empty text
// matches as soon as there is a row.
bool ScreenModel::shows(std::string_view text) const {
    for (int r = 0; r < rows_; ++r)
        if (rowText(r).find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace bench
