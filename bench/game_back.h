// The page back after a game: P on the first name with a game that ends at once, from the key to
// the end of the page drawn again, for the browser and for game_floor (which forks, execs the
// game, asks the cursor position once and draws the page again), taking turns run by run; and,
// where valgrind is given, the user-space instructions of one P for each under callgrind.
#pragma once

#include <string>

namespace bench {

struct GameBackOptions {
    std::string work; // where the directory is made (and removed)
    std::string mapbrowser, floor, game;
    std::string valgrind; // empty: no instruction counts
    int runs = 5;
    int presses = 20; // P per run
    bool verbose = false;
};

// Prints the table; 0 when every figure could be measured.
int gameBackCosts(const GameBackOptions& options);

} // namespace bench
