// The key loop: one key, acted on, then the highlight shown again.
#include "browser/screens.h"

#include "base/texts.h"
#include "browser/services.h"
#include "console/scan_codes.h"

namespace mb {

BrowserScreen keyLoop(BrowserState& s, Services& services) {
    using scan::extendedKey;
    static const std::string pageUp = extendedKey(scan::pageUp),
                             pageDown = extendedKey(scan::pageDown), home = extendedKey(scan::home),
                             end = extendedKey(scan::end), f1 = extendedKey(scan::f1),
                             down = extendedKey(scan::down), up = extendedKey(scan::up),
                             left = extendedKey(scan::left), right = extendedKey(scan::right);
    s.lastKey = waitForKey(services);
    const Text& key = s.lastKey;

    if (key == pageUp) {
        s.currentPage = s.currentPage - 1;
        return BrowserScreen::pageDisplay;
    }
    if (key == pageDown) {
        s.currentPage = s.currentPage + 1;
        return BrowserScreen::pageDisplay;
    }
    if (key == home) {
        s.currentPage = 1;
        return BrowserScreen::pageDisplay;
    }
    if (key == end) {
        s.currentPage = s.lastPage;
        return BrowserScreen::pageDisplay;
    }
    if (key == f1)
        return BrowserScreen::help;
    if (key == down)
        s.cellRow = s.cellRow + 1;
    if (key == up)
        s.cellRow = s.cellRow - 1;
    if (key == left)
        s.cellColumn = s.cellColumn - 1;
    if (key == right)
        s.cellColumn = s.cellColumn + 1;
    if (key == "\x1b")
        return BrowserScreen::quit;
    if (equalInAnyCase(key, "p") && s.highlightAttribute == nameHighlight)
        return BrowserScreen::play;
    if (equalInAnyCase(key, "m") && s.highlightAttribute == nameHighlight)
        return BrowserScreen::playWithoutEnemies;

    return showHighlight(s, services);
}

} // namespace mb
