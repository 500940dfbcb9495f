// The browser screen: title bar, the page's names, and the status bar.
#include "browser/screens.h"

#include "browser/services.h"
#include "console/screen.h"

namespace mb {

const char* const titleString = "ZORVEL MAP BROWSER 1.0 - by the mapbrowser authors";

BrowserScreen displayPage(BrowserState& s, Services& services) {
    // After both tests the page lies in 1 to lastPage, slots that startUp has made: with three
    // pages, 4 becomes 1 and 0 becomes 3.
    if (s.currentPage > s.lastPage)
        s.currentPage = 1;
    if (s.currentPage < 1)
        s.currentPage = s.lastPage;

    Console& c = services.console;
    clearScreen(c);
    setColor(c, 15, 13);
    s.titleText = titleString;
    static const Text tenBlanks(10, ' ');
    for (int i = 0; i < 8; ++i)
        printText(c, tenBlanks);
    locate(c, 1, 1);
    // Centres the title: its 50 characters give 40 - 25, column 15.
    tabTo(c, toWhole(40.0L - static_cast<long double>(s.titleText.size()) / 2));
    printText(c, "");
    printText(c, s.titleText);
    endLine(c);
    setColor(c, 7, 0);
    // Rows 23 and 24 blanked in the buffer, without moving the cursor or changing the colours.
    for (int offset = cellOffset(23, 1); offset <= cellOffset(24, 80); offset += 2) {
        pokeScreen(c, offset, blankCharacter);
        pokeScreen(c, offset + 1, statusBarAttribute);
    }

    // Five cells of 16 characters fill an 80-column row, so the text breaks into rows by itself; a
    // full page of 105 cells takes rows 2 to 22, just above the status bar.
    printText(c, s.pageTable[std::size_t(toWhole(s.currentPage))]);
    endLine(c);

    setColor(c, 14, 1);
    locate(c, 23, 1);
    printText(c, "  Page:");
    printNumber(c, s.currentPage);
    printText(c, "/");
    printNumber(c, s.lastPage);
    endLine(c);

    setColor(c, 11, 1);
    locate(c, 23, 32);
    printText(c, "Maps found:");
    printNumber(c, s.mapCount);
    endLine(c);

    setColor(c, 12, 1);
    printText(c, "  Press [F1] for Help");
    setColor(c, 7, 0);

    // Comes last because it reads the name under the highlight back from the screen buffer.
    return showHighlight(s, services);
}

} // namespace mb
