// The key loop: one key, acted on, then the highlight shown again.
#include "browser/screens.h"

#include "base/texts.h"
#include "browser/services.h"
#include "console/scan_codes.h"

namespace mb {

namespace {

// The scan code of an extended key's text (NUL and the code); 0 for any other key.
scan::Code extendedCodeOf(const Text& key) {
    // The size is tested first, so an empty or one-character text is never read past its end; the
    // cast keeps codes above 127 positive where char is signed.
    if (key.size() == 2 && key[0] == '\0')
        return scan::Code(static_cast<unsigned char>(key[1]));
    return 0;
}

} // namespace

BrowserScreen keyLoop(BrowserState& s, Services& services) {
    s.lastKey = waitForKey(services);
    const Text& key = s.lastKey;

    switch (extendedCodeOf(key)) {
    case scan::pageUp:
        // Page 1 steps to 0, which displayPage turns into lastPage. cellRow and cellColumn are
        // kept, so the highlight reappears on the same cell.
        s.currentPage = s.currentPage - 1;
        return BrowserScreen::pageDisplay;
    case scan::pageDown:
        s.currentPage = s.currentPage + 1;
        return BrowserScreen::pageDisplay;
    case scan::home:
        s.currentPage = 1;
        return BrowserScreen::pageDisplay;
    case scan::end:
        s.currentPage = s.lastPage;
        return BrowserScreen::pageDisplay;
    case scan::f1:
        return BrowserScreen::help;
    case scan::down:
        s.cellRow = s.cellRow + 1;
        break;
    case scan::up:
        s.cellRow = s.cellRow - 1;
        break;
    case scan::left:
        // Column 0 becomes -1 here and showHighlight wraps it: row 5, column -1 ends as row 4,
        // column 4.
        s.cellColumn = s.cellColumn - 1;
        break;
    case scan::right:
        s.cellColumn = s.cellColumn + 1;
        break;
    default:
        break;
    }
    if (key == "\x1b")
        return BrowserScreen::quit;
    // The last showHighlight chose highlightAttribute from the cell's first character, so on an
    // empty cell P and M fall through and only redraw.
    if (equalInAnyCase(key, "p") && s.highlightAttribute == nameHighlight)
        return BrowserScreen::play;
    if (equalInAnyCase(key, "m") && s.highlightAttribute == nameHighlight)
        return BrowserScreen::playWithoutEnemies;

    return showHighlight(s, services);
}

} // namespace mb
