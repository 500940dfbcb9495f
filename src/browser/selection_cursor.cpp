// The highlight: moved over the cells, wrapped over rows and pages, the name read back from the
// screen, and the file's size shown in the status bar.
#include "browser/screens.h"

#include "console/screen.h"
#include "dos/machine.h"

#include <cmath>

namespace mb {

namespace {

int cellStart(Number row, Number column) {
    return toWhole(160.0L * row + 32.0L * column + 160);
}

void paintCell(Console& c, int start, int attribute) {
    for (int i = 1; i <= 31; i += 2)
        pokeScreen(c, start + i, attribute);
}

// Kilobytes, rounded half to even; sizes past the 16-bit range are shown whole as well.
long long kilobytes(Number size) {
    long double kb = (long double)size / 1024;
    if (kb < 32767.5L)
        return toWhole(kb);
    return std::llrint(kb);
}

} // namespace

BrowserScreen showHighlight(BrowserState& s, Machine& m) {
    Console& c = m.console;
    s.highlightAttribute = 80;
    if (peekScreen(c, cellStart(s.cellRow, s.cellColumn)) != 32)
        s.highlightAttribute = 79;

    paintCell(c, cellStart(s.previousRow, s.previousColumn), 7);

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
        return BrowserScreen::pageDisplay;
    }
    if (s.cellRow < 0) {
        s.cellRow = 20;
        s.currentPage = s.currentPage - 1;
        return BrowserScreen::pageDisplay;
    }

    int start = cellStart(s.cellRow, s.cellColumn);
    paintCell(c, start, toWhole(s.highlightAttribute));
    s.previousColumn = s.cellColumn;
    s.previousRow = s.cellRow;

    s.cellText.clear();
    for (int i = 0; i <= 22; i += 2)
        s.cellText += char(peekScreen(c, start + i));

    // A file that can no longer be opened (gone since the list was made, or unreadable) shows
    // no size; the browser goes on.
    bool measured = false;
    if (s.cellText[0] != ' ') {
        if (openForInputIfPossible(m.channels, s.cellText, 2)) {
            s.selectedSize = Number(fileLength(m.channels, 2));
            closeFile(m.channels, 2);
            measured = true;
        }
    }
    s.selectedName = s.cellText;
    s.cellText.clear();

    locate(c, 23, 62);
    setColor(c, 7, 1);
    printText(c, "Size: -----       ");
    endLine(c);
    locate(c, 23, 62);
    setColor(c, 7, 1);
    if (s.highlightAttribute == 79 && measured) {
        printText(c, "Size:");
        printWholeNumber(c, kilobytes(s.selectedSize));
        printText(c, "KB   ");
        endLine(c);
    }
    setColor(c, 7, 0);
    return BrowserScreen::keyLoop;
}

} // namespace mb
