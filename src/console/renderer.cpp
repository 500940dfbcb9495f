#include "console/renderer.h"

#include "base/decimal_digits.h"
#include "base/texts.h"
#include "console/cp437.h"
#include "console/locale_codeset.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace mb {
namespace {

constexpr std::string_view syncBegin = "\x1b[?2026h";
constexpr std::string_view syncEnd = "\x1b[?2026l";
constexpr std::string_view resetAndClear = "\x1b[0m\x1b[2J";

// PC colour 0..7 (black, blue, green, cyan, red, magenta, brown, light grey) to its ANSI number.
constexpr int ansiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr unsigned char vgaPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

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

void appendNumber(std::string& out, int n) {
    out += DecimalDigits(static_cast<unsigned>(n)).view();
}

void appendColour(std::string& out, bool foreground, int colour, ColourMode mode) {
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
        appendNumber(out, 40 + ansiOrder[colour & 7]);
    else if (colour < 8)
        appendNumber(out, 30 + ansiOrder[colour]);
    else
        appendNumber(out, 90 + ansiOrder[colour - 8]);
}

// The SGR sequence that takes the terminal from the state `from` to the attribute `to`; empty
// when nothing needs to change. From an unknown state it starts with a reset.
void appendPenChange(std::string& out, int from, int to, ColourMode mode) {
    if (from == to)
        return; // the usual case: the cell next to the last in the same colours
    std::string params;
    Pen old;
    if (from == unknownAttribute)
        params += '0';
    else
        old = penOf(from, mode);
    const Pen pen = penOf(to, mode);
    auto separate = [&] {
        if (!params.empty())
            params += ';';
    };
    if (old.bold != pen.bold) {
        separate();
        params += pen.bold ? "1" : "22";
    }
    if (old.reverse != pen.reverse) {
        separate();
        params += pen.reverse ? "7" : "27";
    }
    if (old.foreground != pen.foreground && pen.foreground >= 0) {
        separate();
        appendColour(params, true, pen.foreground, mode);
    }
    if (old.background != pen.background && pen.background >= 0) {
        separate();
        appendColour(params, false, pen.background, mode);
    }
    if (params.empty())
        return;
    out += "\x1b[";
    out += params;
    out += 'm';
}

// CSI n <final>, the count left out when it is 1.
std::string countedMove(int n, char final) {
    std::string s = "\x1b[";
    if (n != 1)
        appendNumber(s, n);
    s += final;
    return s;
}

void appendGlyph(std::string& out, std::uint8_t b, const RenderOptions& options) {
    if (options.utf8)
        out += cp437Utf8(b);
    else
        out += cp437Ascii(b);
}

// Writes cells into the update, keeping the picture's cursor and SGR state in step.
class Painter {
public:
    Painter(std::string& out, TerminalPicture& picture, const RenderOptions& options)
        : out_(out), picture_(picture), options_(options) {}

    void put(int row, int column, std::uint8_t character, std::uint8_t attribute) {
        moveTo(row, column);
        appendPenChange(out_, picture_.attribute, attribute, options_.colours);
        picture_.attribute = attribute;
        appendGlyph(out_, character, options_);
        const int offset = cellOffset(row, column);
        picture_.cells[offset] = character;
        picture_.cells[offset + 1] = attribute;
        if (++picture_.cursorColumn > screenColumns) {
            // The terminal now waits to wrap; where the next character goes depends on it.
            picture_.cursorRow = 0;
            picture_.cursorColumn = 0;
        }
    }

private:
    void moveTo(int row, int column) {
        const int atRow = picture_.cursorRow;
        const int atColumn = picture_.cursorColumn;
        if (atRow == row && atColumn == column)
            return;
        std::string best = cursorPosition(row, column);
        auto consider = [&best](std::string candidate) {
            if (candidate.size() < best.size())
                best = std::move(candidate);
        };
        if (atRow == row && atColumn != 0) {
            consider(countedMove(column, 'G'));
            if (column > atColumn) {
                consider(countedMove(column - atColumn, 'C'));
                consider(rewriteUpTo(row, atColumn, column));
            } else {
                consider(countedMove(atColumn - column, 'D'));
            }
        } else if (atColumn == column && atRow != 0) {
            consider(countedMove(row, 'd'));
            consider(row > atRow ? countedMove(row - atRow, 'B') : countedMove(atRow - row, 'A'));
        }
        out_ += best;
        picture_.cursorRow = row;
        picture_.cursorColumn = column;
    }

    // The glyphs of the unchanged cells from column `from` up to `to`, when all of them show in
    // the SGR state in force; otherwise an impossibly long text.
    std::string rewriteUpTo(int row, int from, int to) const {
        std::string glyphs;
        const Pen pen = penOf(picture_.attribute, options_.colours);
        for (int column = from; column < to; ++column) {
            const int offset = cellOffset(row, column);
            if (picture_.attribute < 0 ||
                penOf(picture_.cells[offset + 1], options_.colours) != pen)
                return std::string(64, ' ');
            appendGlyph(glyphs, picture_.cells[offset], options_);
            if (glyphs.size() > 16)
                return glyphs;
        }
        return glyphs;
    }

    std::string& out_;
    TerminalPicture& picture_;
    const RenderOptions& options_;
};

bool looksSame(const ScreenBuffer& a, const ScreenBuffer& b, int offset, ColourMode mode) {
    return a[offset] == b[offset] && (a[offset + 1] == b[offset + 1] ||
                                      penOf(a[offset + 1], mode) == penOf(b[offset + 1], mode));
}

// Whether a row's cells are the same bytes in both: then it looks the same whatever the mode.
bool rowUnchanged(const ScreenBuffer& a, const ScreenBuffer& b, int row) {
    const int start = cellOffset(row, 1);
    return std::memcmp(a.data() + start, b.data() + start, 2 * std::size_t(screenColumns)) == 0;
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

} // namespace

std::string cursorPosition(int row, int column) {
    std::string s = "\x1b[";
    if (row != 1 || column != 1) {
        appendNumber(s, row);
        if (column != 1) {
            s += ';';
            appendNumber(s, column);
        }
    }
    s += 'H';
    return s;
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
        for (int column = 1; column <= shownColumns; ++column) {
            const int offset = cellOffset(row, column);
            painter.put(row, column, screen[offset], screen[offset + 1]);
        }
        picture.cursorRow = 0; // a last column written may leave the terminal waiting to wrap
        picture.cursorColumn = 0;
    }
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
    if (!screenFits(rows, columns))
        return renderSmallNotice(picture, rows, columns, options);
    const int visibleRows = rows >= screenRows ? screenRows : windowRows;
    picture.noticeRows = 0;
    picture.noticeColumns = 0;
    if (picture.shownRows != visibleRows) {
        picture.known = false;
        picture.painted = false;
    }
    const bool repaint = !picture.known;
    if (repaint && picture.painted && picture.cells == screen)
        return ""; // what a command wrote over the screen stays until the screen changes

    std::string body;
    if (repaint) {
        body.reserve(3 * screenBytes);
        body += resetAndClear;
        picture.attribute = resetAttribute;
        picture.cursorRow = 0;
        picture.cursorColumn = 0;
    }
    Painter painter(body, picture, options);
    for (int row = 1; row <= visibleRows; ++row) {
        if (!repaint && rowUnchanged(picture.cells, screen, row))
            continue;
        for (int column = 1; column <= screenColumns; ++column) {
            const int offset = cellOffset(row, column);
            if (!repaint && looksSame(picture.cells, screen, offset, options.colours))
                continue;
            painter.put(row, column, screen[offset], screen[offset + 1]);
        }
    }
    picture.cells = screen;
    picture.known = true;
    picture.painted = true;
    picture.shownRows = visibleRows;
    if (body.empty())
        return "";

    std::string out;
    out.reserve(syncBegin.size() + body.size() + syncEnd.size());
    out += syncBegin;
    out += body;
    out += syncEnd;
    return out;
}

} // namespace mb
