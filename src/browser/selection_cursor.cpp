// The highlight: moved over the cells, wrapped over rows and pages, the name read back from the
// screen, and the file's size shown in the status bar.
#include "browser/screens.h"

#include "browser/services.h"
#include "console/number_form.h"
#include "console/screen.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace mb {

namespace {

// The screen buffer as the highlight sees it: each character is followed by its attribute
// byte, so a screen row of 80 characters is 160 bytes and a cell of 16 characters 32.
constexpr int bytesPerCharacter = 2;
constexpr int rowBytes = screenColumns * bytesPerCharacter;
constexpr int cellBytes = cellWidth * bytesPerCharacter;
constexpr int pageStart = cellOffset(2, 1); // the page starts on the screen's second row
constexpr int lastColumn = columnsPerRow - 1;
constexpr int lastRow = rowsPerPage - 1;
// A column one past either end addresses the cell that the wrap moves to, because the cells
// of a row fill the screen row exactly.
static_assert(columnsPerRow * cellBytes == rowBytes);

// Offset in the screen buffer of the first character of the cell (column, row) of the page.
int cellStart(Number row, Number column) {
    const long double cellRow = row, cellColumn = column; // worked out with a 64-bit significand
    return toWhole(pageStart + rowBytes * cellRow + cellBytes * cellColumn);
}

// The 16 attribute bytes of a cell: the odd offsets from 1 to 31.
void paintCell(Console& c, int start, int attribute) {
    pokeEveryOther(c, start + 1, cellWidth, attribute);
}

// The largest number the size field has room for: seven digits.
constexpr long long largestShownSize = 9'999'999;

// The highlight's colour: a name's, or an empty cell's. Tested before the wrap: a column one
// past either end addresses exactly the cell that the wrap moves to.
void chooseHighlight(BrowserState& s, const Console& c) {
    s.highlightAttribute = emptyCellHighlight;
    if (peekScreen(c, cellStart(s.cellRow, s.cellColumn)) != blankCharacter)
        s.highlightAttribute = nameHighlight;
}

// Wraps the cell over the rows of the page; false when it left the page, for the previous or
// the next one.
bool wrapWithinPage(BrowserState& s) {
    if (s.cellColumn > lastColumn) {
        s.cellColumn = 0;
        s.cellRow = s.cellRow + 1;
    }
    if (s.cellColumn < 0) {
        s.cellColumn = lastColumn;
        s.cellRow = s.cellRow - 1;
    }
    if (s.cellRow > lastRow) {
        s.cellRow = 0;
        s.currentPage = s.currentPage + 1;
        return false;
    }
    if (s.cellRow < 0) {
        s.cellRow = lastRow;
        s.currentPage = s.currentPage - 1;
        return false;
    }
    return true;
}

// The first 12 characters of the cell, as they stand on the screen.
Text readCellText(const Console& c, int start) {
    Text text(nameWidth, ' ');
    for (int i = 0; i < nameWidth; ++i)
        text[std::size_t(i)] = char(peekScreen(c, start + i * bytesPerCharacter));
    return text;
}

// The length of the named file into selectedSize. A name that is no longer a regular file that
// can be opened (gone since the list was made, unreadable, or replaced by a FIFO, a socket or a
// device) is not measured; the browser goes on.
bool measureFile(BrowserState& s, const ChannelTable& channels) {
    if (s.cellText[0] == ' ')
        return false;
    const std::optional<long long> length = regularFileLength(channels, s.cellText, 2);
    if (!length)
        return false;
    s.selectedSize = Number(*length);
    return true;
}

constexpr int sizeFieldRow = 23;
constexpr int sizeFieldColumn = 62;
constexpr std::string_view sizePlaceholder = "Size: -----       ";
constexpr std::size_t fieldRoom = screenColumns - sizeFieldColumn + 1; // to the row's end

// The size field's text over a measured name: "Size:", the amount as PRINT shows a number, the
// unit and three blanks; and after them what the placeholder printed before leaves showing.
class SizeFieldText {
public:
    explicit SizeFieldText(Number selectedSize) {
        const SizeInUnits size = sizeForField(selectedSize);
        add("Size:");
        add(wholeNumberForm(size.amount));
        add(size.unit);
        add("   ");
        printed_ = size_;
        if (size_ < sizePlaceholder.size())
            add(sizePlaceholder.substr(size_));
    }
    // The text with what the placeholder leaves; only the text itself when it is as long.
    std::string_view shown() const { return {bytes_, size_}; }
    // Whether the text fits the row from the field's column (as every size does).
    bool fits() const { return printed_ <= fieldRoom; }

private:
    void add(std::string_view t) {
        const std::size_t n = std::min(t.size(), sizeof(bytes_) - size_);
        std::copy_n(t.data(), n, bytes_ + size_);
        size_ += n;
    }
    char bytes_[64];
    std::size_t size_ = 0;
    std::size_t printed_ = 0;
};

// The size field on row 23 from column 62: the placeholder, and over a measured name its size.
void showSizeField(const BrowserState& s, Console& c, bool measured) {
    locate(c, sizeFieldRow, sizeFieldColumn);
    setColor(c, 7, 1);
    if (s.highlightAttribute == nameHighlight && measured) {
        // The size printed over the placeholder, in one print. (A text too long for the rest
        // of the row, which no size has, goes over the placeholder as a print of its own.)
        const SizeFieldText text(s.selectedSize);
        if (!text.fits()) {
            printText(c, sizePlaceholder);
            endLine(c);
            locate(c, sizeFieldRow, sizeFieldColumn);
        }
        printText(c, text.shown());
        endLine(c);
    } else {
        printText(c, sizePlaceholder);
        endLine(c);
        locate(c, sizeFieldRow, sizeFieldColumn);
    }
    setColor(c, 7, 0);
}

} // namespace

SizeInUnits sizeForField(Number size) {
    static constexpr std::string_view units[] = {"KB", "MB", "GB", "TB"};
    long double amount = static_cast<long double>(size) / 1024; // dividing by 1024 is exact
    for (std::size_t unit = 0;; ++unit) {
        // Rounded half to even; sizes past the 16-bit range are shown whole as well.
        const long long whole =
            amount < 32767.5L ? toWhole(amount) : static_cast<long long>(roundHalfEven(amount));
        if (whole <= largestShownSize || unit + 1 == std::size(units))
            return {whole, units[unit]};
        amount /= 1024;
    }
}

BrowserScreen showHighlight(BrowserState& s, Services& services) {
    Console& c = services.console;
    chooseHighlight(s, c);
    paintCell(c, cellStart(s.previousRow, s.previousColumn), plainCellAttribute);
    if (!wrapWithinPage(s))
        return BrowserScreen::pageDisplay;

    const int start = cellStart(s.cellRow, s.cellColumn);
    paintCell(c, start, toWhole(s.highlightAttribute));
    s.previousColumn = s.cellColumn;
    s.previousRow = s.cellRow;

    s.cellText = readCellText(c, start);
    const bool measured = measureFile(s, services.channels);
    s.selectedName = s.cellText;
    s.cellText.clear();

    showSizeField(s, c, measured);
    return BrowserScreen::keyLoop;
}

} // namespace mb
