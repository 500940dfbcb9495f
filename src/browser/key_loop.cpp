// The key loop: one key, acted on, then the highlight shown again.
#include "browser/screens.h"

#include "console/keyboard.h"
#include "dos/machine.h"

namespace mb {

namespace {
std::string extended(int scanCode) {
    return std::string{'\0', char(scanCode)};
}
} // namespace

BrowserScreen keyLoop(BrowserState& s, Machine& m) {
    static const std::string pageUp = extended(73), pageDown = extended(81), home = extended(71),
                             end = extended(79), f1 = extended(59), down = extended(80),
                             up = extended(72), left = extended(75), right = extended(77);
    s.lastKey = waitForKey(m);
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
    if (lowerCase(key) == "p" && s.highlightAttribute == 79)
        return BrowserScreen::play;
    if (lowerCase(key) == "m" && s.highlightAttribute == 79)
        return BrowserScreen::playWithoutEnemies;

    return showHighlight(s, m);
}

} // namespace mb
