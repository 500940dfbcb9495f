// The one loop that moves between the browser's screens. No screen calls another, so any number
// of keys, pages and games runs in constant stack and memory.
#include "browser/screens.h"

namespace mb {

BrowserScreen enterScreen(BrowserScreen screen, BrowserState& s, Services& services) {
    switch (screen) {
    case BrowserScreen::startUp:
        return startUp(s, services);
    case BrowserScreen::pageDisplay:
        return displayPage(s, services);
    case BrowserScreen::keyLoop:
        return keyLoop(s, services);
    case BrowserScreen::help:
        return showHelp(s, services);
    case BrowserScreen::play:
        return playMap(s, services, false);
    case BrowserScreen::playWithoutEnemies:
        return playMap(s, services, true);
    case BrowserScreen::quit:
        return quitBrowser(s, services);
    case BrowserScreen::ended:
        break;
    }
    return BrowserScreen::ended;
}

void runBrowser(BrowserState& s, Services& services, BrowserScreen screen) {
    while (screen != BrowserScreen::ended)
        screen = enterScreen(screen, s, services);
}

} // namespace mb
