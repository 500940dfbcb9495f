// The one loop that moves between the browser's screens. No screen calls another, so any number
// of keys, pages and games runs in constant stack and memory.
#include "browser/screens.h"

namespace mb {

BrowserScreen enterScreen(BrowserScreen screen, BrowserState& s, Services& m) {
    switch (screen) {
    case BrowserScreen::startUp:
        return startUp(s, m);
    case BrowserScreen::pageDisplay:
        return displayPage(s, m);
    case BrowserScreen::keyLoop:
        return keyLoop(s, m);
    case BrowserScreen::help:
        return showHelp(s, m);
    case BrowserScreen::play:
        return playMap(s, m, false);
    case BrowserScreen::playWithoutEnemies:
        return playMap(s, m, true);
    case BrowserScreen::quit:
        return quitBrowser(s, m);
    case BrowserScreen::ended:
        break;
    }
    return BrowserScreen::ended;
}

void runBrowser(BrowserState& s, Services& m, BrowserScreen screen) {
    while (screen != BrowserScreen::ended)
        screen = enterScreen(screen, s, m);
}

} // namespace mb
