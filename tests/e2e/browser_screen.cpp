#include "browser_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace e2e {

// The working directory is always replaced by dir, but an ESCDELAY that the test has set, even to
// no value, is kept.
Terminal startBrowser(const TestDir& dir, LaunchOptions options) {
    options.workDir = dir.path();
    if (!options.env.count("ESCDELAY"))
        options.env["ESCDELAY"] = "25";
    return Terminal(std::move(options));
}

// Zero padding makes alphabetical order the same as numerical order up to 9999.
std::string mapName(int number) {
    char name[16];
    std::snprintf(name, sizeof name, "M%04d.MAP", number);
    return name;
}

std::vector<std::string> writeMaps(const TestDir& dir, int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) {
        names.push_back(mapName(i));
        dir.write(names.back(), "map\n");
    }
    return names;
}

namespace {

// Reverse video counts as well, so that a highlight is also found on a display without colours.
bool marked(const Cell& c) {
    return c.bg != Black || c.reverse;
}

std::string colourName(int colour) {
    static const char* const names[] = {"black",     "blue",          "green",       "cyan",
                                        "red",       "magenta",       "brown",       "light grey",
                                        "dark grey", "light blue",    "light green", "light cyan",
                                        "light red", "light magenta", "yellow",      "white"};
    return colour >= 0 && colour < 16 ? names[colour] : "not a PC colour";
}

// The text of rows 2 to 22 for a page of these names, 1,680 characters.
std::string pageText(const std::vector<std::string>& names) {
    // Names of 4 to 16 characters fill exactly one cell of 16 columns: one of 9 gets 7 blanks, one
    // of 12 gets 4. The resize then adds the empty cells, or cuts what goes beyond 105 names.
    std::string text;
    for (const auto& name : names)
        text += name + std::string(std::size_t(std::clamp(16 - int(name.size()), 0, 12)), ' ');
    text.resize(21 * 80, ' ');
    return text;
}

// Collects differences so that one run shows them together. All are counted but only the first 12
// are written out, since a shifted screen can differ in well over a thousand cells.
class Faults {
public:
    void add(const std::string& fault) {
        if (count_++ < 12)
            text_ << "\n  " << fault;
    }
    ::testing::AssertionResult result() const {
        if (count_ == 0)
            return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << count_ << " differences:" << text_.str();
        if (count_ > 12)
            failure << "\n  ...";
        return failure;
    }

private:
    int count_ = 0;
    std::ostringstream text_;
};

// Checks one cell's colours: foreground only where a character stands, since a blank shows
// none. Without colours, no colour at all, and reverse video where the background is not black.
void checkColours(Faults& faults, const Terminal& t, int row, int column, int fg, int bg,
                  bool colours, std::string_view what) {
    const Cell c = t.cellAt(row, column);
    const std::string where =
        std::string(what) + " at " + std::to_string(row) + "," + std::to_string(column);
    if (colours) {
        if (c.bg != bg)
            faults.add(where + ": background " + colourName(c.bg) + ", not " + colourName(bg));
        if (c.ch != U' ' && c.fg != fg)
            faults.add(where + ": foreground " + colourName(c.fg) + ", not " + colourName(fg));
    } else {
        // The terminal's default colours are required here, so even an explicit black background
        // is a fault.
        if (!c.defaultFg || !c.defaultBg)
            faults.add(where + ": has a colour");
        if (c.reverse != (bg != Black))
            faults.add(where + (c.reverse ? ": reverse video" : ": not in reverse video"));
    }
}

void checkText(Faults& faults, const Terminal& t, int row, int from, const std::string& text,
               std::string_view what) {
    // The last column is included in the range, hence the - 1: 80 characters from column 1 end at
    // column 80.
    const std::string shown = t.rowText(row, from, from + int(text.size()) - 1);
    if (shown != text)
        faults.add(std::string(what) + " on row " + std::to_string(row) + ": \"" + shown +
                   "\", not \"" + text + "\"");
}

} // namespace

std::optional<Highlight> highlightOf(const Terminal& t) {
    std::optional<Highlight> found;
    for (int row = 2; row <= 22; ++row) {
        for (int column = 1; column <= 80; ++column) {
            if (!marked(t.cellAt(row, column)))
                continue;
            // A second marked cell, or a mark that starts inside a cell, makes the result empty.
            // Columns 1, 17, 33, 49 and 65 pass the test; column 18 gives 17 % 16 = 1 and fails.
            if (found || (column - 1) % 16 != 0)
                return std::nullopt;
            // A cell starts at column 65 at the latest, so the 16 columns end within the row. A
            // cell marked only in part, as during a redraw, is no highlight.
            for (int i = 0; i < 16; ++i)
                if (!marked(t.cellAt(row, column + i)))
                    return std::nullopt;
            const Cell first = t.cellAt(row, column);
            found =
                Highlight{(column - 1) / 16, row - 2, first.bg == design::nameHighlight.background};
            // With the loop's own step this moves on 16 columns, past the cell just found, which
            // would otherwise be taken for a second one.
            column += 15;
        }
    }
    return found;
}

std::string describe(const std::optional<Highlight>& h) {
    if (!h)
        return "no single highlighted cell";
    return "cell column " + std::to_string(h->column) + ", row " + std::to_string(h->row) +
           (h->onName ? " on a name" : " on an empty cell");
}

std::string pageCounter(int page, int lastPage) {
    return "  Page: " + std::to_string(page) + " / " + std::to_string(lastPage) + " ";
}

std::string sizeField(std::optional<int> kilobytes) {
    std::string field = "Size: -----       ";
    if (kilobytes) {
        // The size is laid over the 18 characters of the placeholder. 0 KB gives 13 characters,
        // which already cover all the dashes, and the last 5 blanks remain.
        const std::string size = "Size: " + std::to_string(*kilobytes) + " KB   ";
        field.replace(0, size.size(), size);
    }
    return field;
}

bool showsPage(const Terminal& t, int page, int lastPage) {
    // Names and colours are not looked at. Requiring a single whole highlight keeps the test false
    // while the page is only partly drawn.
    return t.rowText(1).find(titleStart) != std::string::npos &&
           t.rowText(23).starts_with(pageCounter(page, lastPage)) &&
           t.rowText(24).starts_with("  Press [F1] for Help") && highlightOf(t).has_value();
}

bool showsPageAt(const Terminal& t, int page, int lastPage, Highlight at) {
    return showsPage(t, page, lastPage) && highlightOf(t) == at;
}

::testing::AssertionResult pageIsDrawn(const Terminal& t, int page, int lastPage, int mapCount,
                                       const std::vector<std::string>& names, Highlight at,
                                       std::optional<int> kilobytes, bool colours) {
    Faults faults;

    // Title bar: bright white on magenta, the title centred by rounding 40 - length / 2.
    const std::string title = t.rowText(1);
    const auto first = title.find_first_not_of(' ');
    const auto last = title.find_last_not_of(' ');
    // The title may continue after titleStart, so only its beginning is compared, while its full
    // shown length decides the centring below.
    if (first == std::string::npos || title.compare(first, titleStart.size(), titleStart) != 0) {
        faults.add("the title does not start with \"" + std::string(titleStart) + "\": \"" + title +
                   "\"");
    } else {
        const double length = double(last - first + 1);
        // Under the default rounding mode a length of 23 gives 28.5 and so column 28, and 25 gives
        // 27.5 and also column 28. Rounding halves up would expect column 29 for the first.
        const int column = int(std::nearbyint(40 - length / 2)); // halves to even
        if (int(first) + 1 != column)
            faults.add("the title starts in column " + std::to_string(first + 1) + ", not " +
                       std::to_string(column));
    }
    for (int column = 1; column <= 80; ++column)
        checkColours(faults, t, 1, column, design::titleBar.foreground,
                     design::titleBar.shownBackground(), colours, "title bar");

    // The names, light grey on black, and the highlight.
    const std::string text = pageText(names);
    // The grid is filled row by row: row 1, column 2 is index 7 and holds a name only if there are
    // at least 8. The names decide this, and at.onName is not consulted.
    const int index = at.row * 5 + at.column;
    const bool onName = index < int(names.size());
    for (int row = 2; row <= 22; ++row) {
        checkText(faults, t, row, 1, text.substr(std::size_t(row - 2) * 80, 80), "names");
        for (int column = 1; column <= 80; ++column) {
            // Screen columns 17 to 32 give 1 in the integer division, the second cell, so all 16
            // columns must be lit, blanks after the name included.
            const bool lit = row == at.row + 2 && (column - 1) / 16 == at.column;
            if (!lit)
                checkColours(faults, t, row, column, design::pageText.foreground,
                             design::pageText.background, colours, "page");
            else if (onName)
                checkColours(faults, t, row, column, design::nameHighlight.foreground,
                             design::nameHighlight.background, colours, "highlight");
            else
                checkColours(faults, t, row, column, design::emptyCellHighlight.foreground,
                             design::emptyCellHighlight.background, colours, "empty highlight");
        }
    }

    // Status bar.
    const std::string counter = pageCounter(page, lastPage);
    const std::string found = "Maps found: " + std::to_string(mapCount) + " ";
    // An empty cell has no file, so the placeholder is expected there whatever size was passed.
    const std::string size = sizeField(onName ? kilobytes : std::nullopt);
    std::string row23(80, ' ');
    row23.replace(0, counter.size(), counter);
    // Offsets in the string are one less than screen columns: 31 and 61 are columns 32 and 62, the
    // same limits as in the colour checks below.
    row23.replace(31, found.size(), found);
    row23.replace(61, size.size(), size);
    checkText(faults, t, 23, 1, row23, "status bar");
    const std::string hint = "  Press [F1] for Help";
    checkText(faults, t, 24, 1, hint + std::string(80 - hint.size(), ' '), "status bar");
    for (int column = 1; column <= 80; ++column) {
        // Each field colours only its own length, its trailing blanks included. "Maps found: 107 "
        // has 16 characters and covers columns 32 to 47; what no field covers stays in the blank
        // bar's colours.
        design::Colours on23 = design::blankStatusBar;
        if (column <= int(counter.size()))
            on23 = design::pageCounter;
        else if (column >= 32 && column < 32 + int(found.size()))
            on23 = design::mapCount;
        else if (column >= 62 && column < 62 + int(size.size()))
            on23 = design::sizeField;
        checkColours(faults, t, 23, column, on23.foreground, on23.background, colours,
                     "status bar");
        const design::Colours on24 =
            column <= int(hint.size()) ? design::helpHint : design::blankStatusBar;
        checkColours(faults, t, 24, column, on24.foreground, on24.background, colours,
                     "status bar");
    }
    return faults.result();
}

::testing::AssertionResult creditsAreShown(const Terminal& t) {
    Faults faults;
    for (int column = 1; column <= 80; ++column) {
        // This block fills the lower half of a cell with the foreground. Light grey on black in
        // row 1 and black on light grey in row 3 therefore widen the grey band of row 2 by half a
        // row on either side.
        for (int row : {1, 3})
            if (t.cellAt(row, column).ch != U'\u2584')
                faults.add("no lower-half block at " + std::to_string(row) + "," +
                           std::to_string(column));
        checkColours(faults, t, 1, column, LightGrey, Black, true, "upper band");
        checkColours(faults, t, 2, column, Black, LightGrey, true, "credit line");
        checkColours(faults, t, 3, column, Black, LightGrey, true, "lower band");
        checkColours(faults, t, 4, column, LightGrey, Black, true, "row after the credits");
    }
    // The wording of the credits is left open; the line only has to contain something.
    if (t.rowText(2).find_first_not_of(' ') == std::string::npos)
        faults.add("the credit line is blank");
    if (t.rowText(4).find_first_not_of(' ') != std::string::npos)
        faults.add("row 4 is not empty");
    return faults.result();
}

namespace {

// Programs started so far: games and commands given to the interpreter.
int programsRun(const TestDir& dir) {
    // A game may be started directly or through the interpreter, so the sum rises in either case.
    return gamesStarted(dir) + commandsRun(dir);
}

} // namespace

::testing::AssertionResult playAndComeBack(Terminal& t, const TestDir& dir, std::string_view key,
                                           int page, int lastPage, Highlight at) {
    // Taken before the key is typed, so that the record of an earlier game in the same test cannot
    // pass for this one.
    const int before = programsRun(dir);
    t.type(key);
    const bool ran = t.waitFor([&] {
        // The three conditions must hold at once: a new start is recorded, the game's text has
        // reached the screen, and the title has gone, which shows that the page was cleared for
        // the game.
        return programsRun(dir) > before && t.screenContains("game running") &&
               t.rowText(1).find(titleStart) == std::string::npos;
    });
    if (!ran)
        return ::testing::AssertionFailure()
               << "the game did not run on a cleared screen after \"" << key << "\"";
    t.type("\n");
    if (!t.waitFor([&] { return showsPageAt(t, page, lastPage, at); }))
        return ::testing::AssertionFailure()
               << "after the game, not page " << page << " with the highlight on " << describe(at)
               << " but " << describe(highlightOf(t));
    return ::testing::AssertionSuccess();
}

} // namespace e2e
