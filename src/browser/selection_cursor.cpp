// The highlight: moved over the cells, wrapped over rows and pages, the name read back from the
// screen, and the file's size shown in the status bar.
#include "browser/screens.h"

#include "browser/services.h"
#include "console/screen.h"

#include <cmath>
#include <iterator>

namespace mb {

namespace {

// Offset in the screen buffer of the first character of the cell (column, row) of the page:
// five cells of 32 bytes make one row of 160, and the page starts on the screen's second row.
int cellStart(Number row, Number column) {
    return toWhole(160.0L * row + 32.0L * column + 160);
}

// The 16 attribute bytes of a cell.
void paintCell(Console& c, int start, int attribute) {
    for (int i = 1; i <= 31; i += 2)
        pokeScreen(c, start + i, attribute);
}

// The largest number the size field has room for: seven digits.
constexpr long long largestShownSize = 9'999'999;

// The highlight's colour: a name's, or an empty cell's. Tested before the wrap: a column of 5
// or -1 addresses exactly the cell that the wrap moves to.
void chooseHighlight(BrowserState& s, const Console& c) {
    s.highlightAttribute = emptyCellHighlight;
    if (peekScreen(c, cellStart(s.cellRow, s.cellColumn)) != blankCharacter)
        s.highlightAttribute = nameHighlight;
}

// Wraps the cell over the rows of the page; false when it left the page, for the previous or
// the next one.
bool wrapWithinPage(BrowserState& s) {
    if (s.cellColumn > 4) {
        s.cellColumn = 0;
        s.cellRow = s.cellRow + 1;
    }
    if (s.cellColumn < 0) {
        s.cellColumn = 4;
        s.cellRow = s.cellRow - 1;
    }
    if (s.cellRow > 20) {
        s.cellRow = 0;
        s.currentPage = s.currentPage + 1;
        return false;
    }
    if (s.cellRow < 0) {
        s.cellRow = 20;
        s.currentPage = s.currentPage - 1;
        return false;
    }
    return true;
}

// The first 12 characters of the cell, as they stand on the screen.
Text readCellText(const Console& c, int start) {
    Text text;
    for (int i = 0; i <= 22; i += 2)
        text += char(peekScreen(c, start + i));
    return text;
}

// The length of the named file into selectedSize. A name that is no longer a regular file that
// can be opened (gone since the list was made, unreadable, or replaced by a FIFO, a socket or a
// device) is not measured; the browser goes on.
bool measureFile(BrowserState& s, ChannelTable& channels) {
    if (s.cellText[0] == ' ' || !openForInputIfPossible(channels, s.cellText, 2))
        return false;
    s.selectedSize = Number(fileLength(channels, 2));
    closeFile(channels, 2);
    return true;
}

// The size field on row 23 from column 62: the placeholder, and over a measured name its size.
void showSizeField(const BrowserState& s, Console& c, bool measured) {
    locate(c, 23, 62);
    setColor(c, 7, 1);
    printText(c, "Size: -----       ");
    endLine(c);
    locate(c, 23, 62);
    setColor(c, 7, 1);
    if (s.highlightAttribute == nameHighlight && measured) {
        const SizeInUnits size = sizeForField(s.selectedSize);
        printText(c, "Size:");
        printWholeNumber(c, size.amount);
        printText(c, size.unit);
        printText(c, "   ");
        endLine(c);
    }
    setColor(c, 7, 0);
}

} // namespace

SizeInUnits sizeForField(Number size) {
    static constexpr std::string_view units[] = {"KB", "MB", "GB", "TB"};
    long double amount = (long double)size / 1024; // dividing by 1024 is exact
    for (std::size_t unit = 0;; ++unit) {
        // Rounded half to even; sizes past the 16-bit range are shown whole as well.
        const long long whole = amount < 32767.5L ? toWhole(amount) : std::llrint(amount);
        if (whole <= largestShownSize || unit + 1 == std::size(units))
            return {whole, units[unit]};
        amount /= 1024;
    }
}

BrowserScreen showHighlight(BrowserState& s, Services& m) {
    Console& c = m.console;
    chooseHighlight(s, c);
    paintCell(c, cellStart(s.previousRow, s.previousColumn), plainCellAttribute);
    if (!wrapWithinPage(s))
        return BrowserScreen::pageDisplay;

    const int start = cellStart(s.cellRow, s.cellColumn);
    paintCell(c, start, toWhole(s.highlightAttribute));
    s.previousColumn = s.cellColumn;
    s.previousRow = s.cellRow;

    s.cellText = readCellText(c, start);
    const bool measured = measureFile(s, m.channels);
    s.selectedName = s.cellText;
    s.cellText.clear();

    showSizeField(s, c, measured);
    return BrowserScreen::keyLoop;
}

} // namespace mb
