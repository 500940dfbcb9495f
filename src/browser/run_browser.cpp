// The one loop that moves between the browser's screens. No screen calls another, so any number
// of keys, pages and games runs in constant stack and memory.
#include "browser/screens.h"

namespace mb {

void runBrowser(BrowserState& s, Machine& m, BrowserScreen screen) {
    while (screen != BrowserScreen::ended) {
        switch (screen) {
        case BrowserScreen::startUp:
            screen = startUp(s, m);
            break;
        case BrowserScreen::pageDisplay:
            screen = displayPage(s, m);
            break;
        case BrowserScreen::keyLoop:
            screen = keyLoop(s, m);
            break;
        case BrowserScreen::help:
            screen = showHelp(s, m);
            break;
        case BrowserScreen::play:
            screen = playMap(s, m, false);
            break;
        case BrowserScreen::playWithoutEnemies:
            screen = playMap(s, m, true);
            break;
        case BrowserScreen::quit:
            screen = quitBrowser(s, m);
            break;
        case BrowserScreen::ended:
            break;
        }
    }
}

} // namespace mb
