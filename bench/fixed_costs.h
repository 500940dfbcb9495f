// The fixed costs of the browser against floors that do only what cannot be left out: a key's
// update against a raw-mode echo of the same bytes, system calls per move and per game start,
// the time from P to the game's start, start-up, quit and memory against the start-up floor.
#pragma once

#include <string>

namespace bench {

struct FixedCostOptions {
    std::string work; // where the directory is made (and removed)
    std::string mapbrowser, floor, echo, game, strace;
    int passes = 2;   // every figure is given for each pass, and the spread over them
    int keyRuns = 3;  // per pass, runs of the browser and of the echo floor, taking turns
    int moves = 200;  // moves per key run
    int rounds = 7;   // per pass, starts of the browser and of the start-up floor, taking turns
    int presses = 20; // P presses per pass
    int tracedMoves = 100; // moves in the run under strace
    bool verbose = false;
};

// Prints the table; 0 when every figure could be measured.
int fixedCosts(const FixedCostOptions& options);

} // namespace bench
