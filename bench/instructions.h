// Instruction counts, which a shared machine does not blur as it does times: the user-space
// instructions of the browser and of the start-up floor under valgrind's callgrind, for a
// start-up and quit at two sizes of directory, for one move of the highlight, and for a start,
// P on the game and a quit in a directory of 200,000 entries that another program writes to
// every 10 ms, against the same directory left alone.
#pragma once

#include "measure.h"

#include <string>

namespace bench {

struct InstructionOptions {
    std::string work; // where the directories are made (and removed)
    std::string mapbrowser, floor, valgrind, game;
    int moves = 50;     // moves of the run that is set against a run without any
    bool quick = false; // only the directory of 20,000 entries
    bool verbose = false;
};

// Prints the table; 0 when every figure could be measured.
int instructionCounts(const InstructionOptions& options);

// The user-space instructions of one P on the game and the page drawn again after it, for the
// program of profile (in a directory that holds the game): a run of presses against a run of
// none, under callgrind (options.work, valgrind, verbose).
double instructionsPerGame(const InstructionOptions& options, const Profile& profile, int presses);

} // namespace bench
