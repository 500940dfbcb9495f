#include "console/renderer.h"

#include "base/decimal_digits.h"
#include "base/texts.h"
#include "console/cp437.h"
#include "console/locale_codeset.h"
#include "console/pc_colours.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace mb {
namespace {

constexpr std::string_view syncBegin = "\x1b[?2026h";
constexpr std::string_view syncEnd = "\x1b[?2026l";
constexpr std::string_view resetAndClear = "\x1b[0m\x1b[2J";

// The SGR state a PC attribute stands for in a colour mode; -1: the terminal's default colour.
struct Pen {
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool reverse = false;
    bool operator==(const Pen&) const = default;
};

Pen penOf(int attribute, ColourMode mode) {
    if (attribute < 0)
        return Pen{};
    const int foreground = attribute & 15;
    const int background = (attribute >> 4) & 7;
    switch (mode) {
    case ColourMode::ansi16:
    case ColourMode::truecolor:
        return Pen{foreground, background, false, false};
    case ColourMode::linuxConsole:
        return Pen{foreground & 7, background, foreground >= 8, false};
    case ColourMode::monochrome:
        return Pen{-1, -1, false, background != 0};
    }
    return Pen{};
}

// The bytes of an update, gathered on the stack and handed to the string in blocks: a byte costs
// a store where the string's append checks its capacity each time.
class UpdateBytes {
public:
    explicit UpdateBytes(std::string& out) : out_(out) {}
    UpdateBytes(const UpdateBytes&) = delete;
    UpdateBytes& operator=(const UpdateBytes&) = delete;
    ~UpdateBytes() = default; // what was not flushed is not part of the update

    void operator+=(char c) { bytes_[size_++] = c; }
    void operator+=(std::string_view t) {
        std::memcpy(bytes_ + size_, t.data(), t.size());
        size_ += t.size();
    }
    std::size_t size() const { return size_; }
    void resize(std::size_t size) { size_ = size; } // only to take bytes back
    // Room for a cursor move and the cells of a row from first to last.
    void makeRoomForCells(int first, int last) {
        if (size_ > sizeof(bytes_) - roomForAMove - roomForACell * std::size_t(last - first + 1))
            flush();
    }
    void flush() {
        out_.append(bytes_, size_);
        size_ = 0;
    }
    // The place of the next byte, for a run of bytes written there; then taken with advanceTo.
    char* end() { return bytes_ + size_; }
    void advanceTo(char* end) { size_ = std::size_t(end - bytes_); }

private:
    // The most a cursor move writes (CUP with two numbers, or the glyphs of fewer cells), and the
    // most a cell does: a colour change from an unknown state to bold, reverse and two colours
    // of the exact palette, and a glyph.
    static constexpr std::size_t roomForAMove = 16;
    static constexpr std::size_t roomForACell = 48;
    static_assert(roomForAMove + roomForACell * screenColumns < 4096);
    std::string& out_;
    char bytes_[4096];
    std::size_t size_ = 0;
};

template <class Out> void appendNumber(Out& out, int n) {
    if (n >= 0 && n < 10) {
        out += char('0' + n);
    } else if (n >= 10 && n < 100) { // a row, a column or a count of them
        out += char('0' + n / 10);
        out += char('0' + n % 10);
    } else {
        out += DecimalDigits(static_cast<unsigned>(n)).view();
    }
}

// A number of two digits (an SGR colour: 30 to 47, 90 to 97).
template <class Out> void appendTwoDigits(Out& out, int n) {
    out += char('0' + n / 10);
    out += char('0' + n % 10);
}

template <class Out> void appendColour(Out& out, bool foreground, int colour, ColourMode mode) {
    if (mode == ColourMode::truecolor) {
        out += foreground ? "38;2;" : "48;2;";
        appendNumber(out, vgaPalette[colour][0]);
        out += ';';
        appendNumber(out, vgaPalette[colour][1]);
        out += ';';
        appendNumber(out, vgaPalette[colour][2]);
        return;
    }
    if (!foreground)
        appendTwoDigits(out, 40 + ansiOrder[colour & 7]);
    else if (colour < 8)
        appendTwoDigits(out, 30 + ansiOrder[colour]);
    else
        appendTwoDigits(out, 90 + ansiOrder[colour - 8]);
}

// The SGR sequence that takes the terminal from the state `from` to the attribute `to`; empty
// when nothing needs to change. From an unknown state it starts with a reset. The parameters
// are written straight after the introducer, which is taken back when there are none.
template <class Out>
[[gnu::noinline]] void appendPenChange(Out& out, int from, int to, ColourMode mode) {
    if (from == to)
        return; // the usual case: the cell next to the last in the same colours
    if (mode == ColourMode::ansi16 && from >= 0) {
        // The usual change: from colours to colours, each pen a foreground and a background
        // (the attribute's blink bit shows in neither).
        const int foreground = to & 15, background = (to >> 4) & 7;
        const bool newForeground = (from & 15) != foreground;
        const bool newBackground = ((from >> 4) & 7) != background;
        if (!newForeground && !newBackground)
            return;
        out += "\x1b[";
        if (newForeground)
            appendColour(out, true, foreground, mode);
        if (newForeground && newBackground)
            out += ';';
        if (newBackground)
            appendColour(out, false, background, mode);
        out += 'm';
        return;
    }
    const std::size_t start = out.size();
    out += "\x1b[";
    const std::size_t params = out.size();
    Pen old;
    if (from == unknownAttribute)
        out += '0';
    else
        old = penOf(from, mode);
    const Pen pen = penOf(to, mode);
    auto separate = [&] {
        if (out.size() != params)
            out += ';';
    };
    if (old.bold != pen.bold) {
        separate();
        out += pen.bold ? "1" : "22";
    }
    if (old.reverse != pen.reverse) {
        separate();
        out += pen.reverse ? "7" : "27";
    }
    if (old.foreground != pen.foreground && pen.foreground >= 0) {
        separate();
        appendColour(out, true, pen.foreground, mode);
    }
    if (old.background != pen.background && pen.background >= 0) {
        separate();
        appendColour(out, false, pen.background, mode);
    }
    if (out.size() == params)
        out.resize(start);
    else
        out += 'm';
}

int digitsOf(int n) {
    if (n < 10)
        return 1;
    if (n < 100)
        return 2; // a row, a column or a count of them
    int digits = 3;
    for (n /= 100; n >= 10; n /= 10)
        ++digits;
    return digits;
}

// CSI n <final>, the count left out when it is 1.
template <class Out> void appendCountedMove(Out& out, int n, char final) {
    out += "\x1b[";
    if (n != 1)
        appendNumber(out, n);
    out += final;
}

int countedMoveLength(int n) {
    return 3 + (n != 1 ? digitsOf(n) : 0);
}

int cursorPositionLength(int row, int column) {
    if (row == 1 && column == 1)
        return 3;
    return 3 + digitsOf(row) + (column != 1 ? 1 + digitsOf(column) : 0);
}

int glyphLength(std::uint8_t b, const RenderOptions& options) {
    if ((b >= ' ' && b < 127) || !options.utf8)
        return 1;
    return int(cp437Utf8(b).size());
}

template <class Out> void appendGlyph(Out& out, std::uint8_t b, const RenderOptions& options) {
    if (b >= ' ' && b < 127)
        out += char(b); // printable ASCII, the same in code page 437, UTF-8 and the stand-ins
    else if (options.utf8)
        out += cp437Utf8(b);
    else
        out += cp437Ascii(b);
}

template <class Out> void appendPosition(Out& out, int row, int column) {
    out += "\x1b[";
    if (row != 1 || column != 1) {
        appendNumber(out, row);
        if (column != 1) {
            out += ';';
            appendNumber(out, column);
        }
    }
    out += 'H';
}

// Writes cells into the update, keeping the picture's cursor and SGR state in step.
class Painter {
public:
    Painter(std::string& out, TerminalPicture& picture, const RenderOptions& options)
        : out_(out), picture_(picture), options_(options) {}

    // Hands what was written to the string.
    void flush() { out_.flush(); }

    // The cells of a row from column first to last, taken from `cells` (the character and
    // attribute of the first, then the next...): a cursor move to the first if it is elsewhere,
    // and then each cell in the same colours as the last is one byte. The picture's cells are
    // the caller's to bring up to date: a cursor move rewrites only cells that were not put,
    // which hold what the terminal shows.
    void putRun(int row, int first, int last, const std::uint8_t* cells) {
        out_.makeRoomForCells(first, last);
        if (picture_.cursorRow != row || picture_.cursorColumn != first)
            moveTo(row, first);
        // Printable ASCII in the colours in force, the usual cell, is stored straight.
        const std::uint8_t* const end = cells + 2 * (last - first + 1);
        char* to = out_.end();
        for (int attribute = picture_.attribute; cells != end; cells += 2) {
            const std::uint8_t character = cells[0];
            if (cells[1] == attribute && character >= ' ' && character < 127) {
                *to++ = char(character);
                continue;
            }
            out_.advanceTo(to);
            if (cells[1] != attribute) {
                appendPenChange(out_, attribute, cells[1], options_.colours);
                attribute = cells[1];
                picture_.attribute = attribute;
            }
            appendGlyph(out_, character, options_);
            to = out_.end();
        }
        out_.advanceTo(to);
        picture_.cursorColumn = last + 1;
        if (picture_.cursorColumn > screenColumns) {
            // The terminal now waits to wrap; where the next character goes depends on it.
            picture_.cursorRow = 0;
            picture_.cursorColumn = 0;
        }
    }

private:
    // The shortest way there: the lengths of the candidates are worked out first, and only the
    // one taken is written; of two as short, the first considered.
    [[gnu::noinline]] void moveTo(int row, int column) {
        const int atRow = picture_.cursorRow;
        const int atColumn = picture_.cursorColumn;
        if (atRow == row && atColumn == column)
            return;
        enum class Way { position, toColumn, forward, rewrite, back, toRow, down, up };
        Way best = Way::position;
        int bestLength = cursorPositionLength(row, column);
        auto consider = [&](Way way, int length) {
            if (length < bestLength) {
                best = way;
                bestLength = length;
            }
        };
        if (atRow == row && atColumn != 0) {
            consider(Way::toColumn, countedMoveLength(column));
            if (column > atColumn) {
                consider(Way::forward, countedMoveLength(column - atColumn));
                consider(Way::rewrite, rewriteLength(row, atColumn, column, bestLength));
            } else {
                consider(Way::back, countedMoveLength(atColumn - column));
            }
        } else if (atColumn == column && atRow != 0) {
            consider(Way::toRow, countedMoveLength(row));
            consider(row > atRow ? Way::down : Way::up, countedMoveLength(std::abs(row - atRow)));
        }
        switch (best) {
        case Way::position:
            appendPosition(out_, row, column);
            break;
        case Way::toColumn:
            appendCountedMove(out_, column, 'G');
            break;
        case Way::forward:
            appendCountedMove(out_, column - atColumn, 'C');
            break;
        case Way::rewrite:
            for (int c = atColumn; c < column; ++c)
                appendGlyph(out_, picture_.cells[cellOffset(row, c)], options_);
            break;
        case Way::back:
            appendCountedMove(out_, atColumn - column, 'D');
            break;
        case Way::toRow:
            appendCountedMove(out_, row, 'd');
            break;
        case Way::down:
            appendCountedMove(out_, row - atRow, 'B');
            break;
        case Way::up:
            appendCountedMove(out_, atRow - row, 'A');
            break;
        }
        picture_.cursorRow = row;
        picture_.cursorColumn = column;
    }

    // The length of the glyphs of the unchanged cells from column `from` up to `to`, when all of
    // them show in the SGR state in force and they are shorter than `shorterThan`; otherwise a
    // length that no move takes.
    int rewriteLength(int row, int from, int to, int shorterThan) const {
        constexpr int never = 1 << 20;
        if (picture_.attribute < 0)
            return never;
        const Pen pen = penOf(picture_.attribute, options_.colours);
        int length = 0;
        for (int column = from; column < to; ++column) {
            const int offset = cellOffset(row, column);
            if (penOf(picture_.cells[offset + 1], options_.colours) != pen)
                return never;
            length += glyphLength(picture_.cells[offset], options_);
            if (length >= shorterThan)
                return never;
        }
        return length;
    }

    UpdateBytes out_;
    TerminalPicture& picture_;
    const RenderOptions& options_;
};

// The bits of an attribute that every colour mode shows: the colours; the top bit (blink) shows
// in none.
constexpr std::uint8_t shownAttributeBits = 0x7F;

// Whether two cells (a character and its attribute) show the same in this mode.
bool looksSame(const std::uint8_t* a, const std::uint8_t* b, ColourMode mode) {
    if (a[0] != b[0])
        return false;
    if (((a[1] ^ b[1]) & shownAttributeBits) == 0)
        return true;
    return mode == ColourMode::monochrome && penOf(a[1], mode) == penOf(b[1], mode);
}

// Four cells at once, as one 64-bit word: a 16-bit lane a cell, its character in the low byte.
constexpr std::uint64_t laneLowBytes = 0x00FF00FF00FF00FFu;
constexpr std::uint64_t laneNinthBits = 0x0100010001000100u;

// The four cells from a and b that differ in a character or in an attribute bit that any mode
// shows: in each cell's lane bit 8 is set when it does, and no other bit.
std::uint64_t fourCellsDiffering(const std::uint8_t* a, const std::uint8_t* b) {
    static constexpr std::uint8_t maskBytes[8] = {
        0xFF, shownAttributeBits, 0xFF, shownAttributeBits,
        0xFF, shownAttributeBits, 0xFF, shownAttributeBits};
    std::uint64_t mask = 0, x = 0, y = 0;
    std::memcpy(&mask, maskBytes, sizeof mask);
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    const std::uint64_t d = (x ^ y) & mask;
    // Each lane's two bytes together in its low byte, which carries into bit 8 when not 0.
    return (((d | d >> 8) & laneLowBytes) + laneLowBytes) & laneNinthBits;
}

// The first of the four cells whose lane the word has bit 8 set in; 4 for none.
int firstLane(std::uint64_t lanes) {
    return lanes == 0 ? 4 : std::countr_zero(lanes) >> 4;
}

// Whether a row's cells from first to last are the same bytes in both: then they look the same
// whatever the mode.
bool rowUnchanged(const ScreenBuffer& a, const ScreenBuffer& b, int row, int first, int last) {
    const int start = cellOffset(row, first);
    return std::memcmp(a.data() + start, b.data() + start, 2 * std::size_t(last - first + 1)) == 0;
}

// Terminals whose base terminfo entries say eight colours though the terminals show SGR 90-97
// as the bright colours: there bold stays bold. Their 256-colour entries say so themselves.
// ("eterm" is Emacs's terminal; Eterm, with a capital, is another program.)
bool showsBrightColours(std::string_view term) {
    static constexpr std::string_view families[] = {"xterm",  "screen",  "tmux",   "st",
                                                    "stterm", "rxvt",    "putty",  "vte",
                                                    "gnome",  "konsole", "mlterm", "eterm"};
    for (std::string_view family : families)
        if (term.starts_with(family) && (term.size() == family.size() ||
                                         term[family.size()] == '-' || term[family.size()] == '.'))
            return true;
    return false;
}

// Puts the runs of cells from first to last of a row that do not look as the picture shows them.
void putChangedRuns(Painter& painter, const ScreenBuffer& shown, const ScreenBuffer& screen,
                    int row, int first, int last, ColourMode mode) {
    const std::uint8_t* const was = shown.data() + cellOffset(row, 1) - 2;
    const std::uint8_t* const now = screen.data() + cellOffset(row, 1) - 2;
    // Outside monochrome a cell looks different exactly when it differs in a shown bit, which
    // is looked at four cells at a time; monochrome needs the pens of attributes that differ.
    const bool byBits = mode != ColourMode::monochrome;
    auto differing = [&](int column) {
        return fourCellsDiffering(was + 2 * column, now + 2 * column);
    };
    int column = first;
    while (column <= last) {
        // Past the cells that look the same: they come in runs.
        while (column + 3 <= last) {
            const std::uint64_t lanes = differing(column);
            if (lanes != 0 && byBits) {
                column += firstLane(lanes);
                break;
            }
            if (lanes != 0)
                break;
            column += 4;
        }
        while (column <= last && looksSame(was + 2 * column, now + 2 * column, mode))
            ++column;
        if (column > last)
            return;
        // To the end of the cells that look different.
        int end = column;
        while (byBits && end + 4 <= last) {
            const int same = firstLane(~differing(end + 1) & laneNinthBits);
            end += same;
            if (same < 4)
                break;
        }
        while (end < last && !looksSame(was + 2 * (end + 1), now + 2 * (end + 1), mode))
            ++end;
        painter.putRun(row, column, end, now + 2 * column);
        column = end + 1;
    }
}

} // namespace

std::string cursorPosition(int row, int column) {
    std::string s;
    appendCursorPosition(s, row, column);
    return s;
}

void appendCursorPosition(std::string& out, int row, int column) {
    appendPosition(out, row, column);
}

void forgetPicture(TerminalPicture& picture) {
    picture.known = false;
    picture.noticeRows = 0;
    picture.noticeColumns = 0;
    picture.cursorRow = 0;
    picture.cursorColumn = 0;
    picture.attribute = unknownAttribute;
}

RenderOptions renderOptionsFor(const char* term, const char* colorTerm, const char* noColor,
                               const char* codeset, int terminfoColours) {
    RenderOptions options;
    const std::string_view name = term != nullptr ? term : "";
    // Eterm shows 90-97 dim, also where its entry (Eterm-256color) gives 256 colours.
    const bool eterm = name.starts_with("Eterm");
    if (noColor != nullptr && noColor[0] != '\0')
        options.colours = ColourMode::monochrome;
    else if ((terminfoColours == 8 && !showsBrightColours(name)) || eterm)
        options.colours = ColourMode::linuxConsole;
    else if (colorTerm != nullptr &&
             (std::strcmp(colorTerm, "truecolor") == 0 || std::strcmp(colorTerm, "24bit") == 0))
        options.colours = ColourMode::truecolor;
    // Eterm shows each byte of a UTF-8 character as a Latin-1 one, whatever the locale.
    options.utf8 = isUtf8Codeset(codeset) && !eterm;
    return options;
}

std::string renderSmallNotice(TerminalPicture& picture, int rows, int columns,
                              const RenderOptions&) {
    if (picture.noticeRows == rows && picture.noticeColumns == columns && rows > 0)
        return "";
    static constexpr std::string_view texts[] = {"Please make the terminal at least 80 x 24",
                                                 "Please enlarge to 80 x 24", "80 x 24 please"};
    std::string_view text = texts[std::size(texts) - 1];
    for (std::string_view candidate : texts) {
        if (int(candidate.size()) <= columns) {
            text = candidate;
            break;
        }
    }
    if (int(text.size()) > columns)
        text = text.substr(0, columns > 0 ? columns : 0);
    const int row = rows > 1 ? (rows + 1) / 2 : 1;
    const int column = (columns - int(text.size())) / 2 + 1;

    std::string out;
    out += syncBegin;
    out += resetAndClear;
    out += cursorPosition(row, column);
    out += text;
    out += syncEnd;

    picture.known = false;
    picture.painted = false; // the screen must come back whole
    picture.shownRows = 0;
    picture.noticeRows = rows;
    picture.noticeColumns = columns;
    picture.cursorRow = 0;
    picture.cursorColumn = 0;
    picture.attribute = resetAttribute;
    return out;
}

std::string renderClippedScreen(TerminalPicture& picture, const ScreenBuffer& screen, int lastRow,
                                int rows, int columns, const RenderOptions& options) {
    std::string out;
    out += syncBegin;
    out += resetAndClear;
    picture.attribute = resetAttribute;
    picture.cursorRow = 0;
    picture.cursorColumn = 0;
    const int shownRows = std::min({lastRow, rows, screenRows});
    const int shownColumns = std::min(columns, screenColumns);
    Painter painter(out, picture, options);
    for (int row = 1; row <= shownRows; ++row) {
        if (shownColumns >= 1)
            painter.putRun(row, 1, shownColumns, screen.data() + cellOffset(row, 1));
        picture.cursorRow = 0; // a last column written may leave the terminal waiting to wrap
        picture.cursorColumn = 0;
    }
    painter.flush();
    out += "\x1b[0m";
    out += cursorPosition(std::max(1, std::min(shownRows + 1, rows)), 1);
    out += syncEnd;
    forgetPicture(picture);
    picture.painted = false;
    return out;
}

bool screenFits(int rows, int columns) {
    return rows >= windowRows && columns >= screenColumns;
}

std::string renderUpdate(TerminalPicture& picture, const ScreenBuffer& screen, int rows,
                         int columns, const RenderOptions& options) {
    return renderUpdate(picture, screen, ChangedCells(), rows, columns, options);
}

std::string renderUpdate(TerminalPicture& picture, const ScreenBuffer& screen,
                         const ChangedCells& changed, int rows, int columns,
                         const RenderOptions& options) {
    std::string out;
    renderUpdate(out, picture, screen, changed, rows, columns, options);
    return out;
}

void renderUpdate(std::string& out, TerminalPicture& picture, const ScreenBuffer& screen,
                  const ChangedCells& changed, int rows, int columns,
                  const RenderOptions& options) {
    out.clear();
    if (!screenFits(rows, columns)) {
        out = renderSmallNotice(picture, rows, columns, options);
        return;
    }
    const int visibleRows = rows >= screenRows ? screenRows : windowRows;
    picture.noticeRows = 0;
    picture.noticeColumns = 0;
    if (picture.shownRows != visibleRows) {
        picture.known = false;
        picture.painted = false;
    }
    const bool repaint = !picture.known;
    if (repaint && picture.painted && picture.cells == screen)
        return; // what a command wrote over the screen stays until the screen changes

    // The update is built in place behind the start of the synchronized output.
    out.reserve(repaint ? 3 * screenBytes : 256);
    out += syncBegin;
    if (repaint) {
        out += resetAndClear;
        picture.attribute = resetAttribute;
        picture.cursorRow = 0;
        picture.cursorColumn = 0;
    }
    Painter painter(out, picture, options);
    // The rows to look at: every shown row for a repaint, else the marked ones.
    const std::uint32_t shownRows = (std::uint32_t(1) << visibleRows) - 1;
    for (std::uint32_t left = repaint ? shownRows : changed.rows() & shownRows; left != 0;
         left &= left - 1) {
        const int row = std::countr_zero(left) + 1;
        const int first = repaint ? 1 : changed.first(row);
        const int last = repaint ? screenColumns : changed.last(row);
        if (first > last || (!repaint && rowUnchanged(picture.cells, screen, row, first, last)))
            continue;
        if (repaint)
            painter.putRun(row, first, last, screen.data() + cellOffset(row, first));
        else
            putChangedRuns(painter, picture.cells, screen, row, first, last, options.colours);
        // Cells that only look the same take the screen's bytes too.
        const int from = cellOffset(row, first);
        std::memcpy(picture.cells.data() + from, screen.data() + from,
                    2 * std::size_t(last - first + 1));
    }
    painter.flush();
    if (!repaint) {
        // Rows past those shown, and unchanged cells, already hold the screen's bytes.
        for (int row = visibleRows + 1; row <= screenRows; ++row) {
            const int from = cellOffset(row, 1);
            std::memcpy(picture.cells.data() + from, screen.data() + from, 2 * screenColumns);
        }
    } else {
        picture.cells = screen;
    }
    picture.known = true;
    picture.painted = true;
    picture.shownRows = visibleRows;
    if (out.size() == syncBegin.size()) {
        out.clear();
        return;
    }
    out += syncEnd;
}

} // namespace mb
