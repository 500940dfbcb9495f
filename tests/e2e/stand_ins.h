// Stand-ins for the game and the command interpreter: small scripts that the tests write into
// the directory the browser runs in, and their logs.
#pragma once

#include "harness.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// The game ZORVEL in the directory. It appends "start" and then "arg " and each argument, a
// line each, to game.log, says "game running" and, when `holds`, waits for a line of input
// before appending "end" and exiting.
void writeGame(const TestDir& dir, bool holds = true);
// The arguments of each start of the game so far, in order.
std::vector<std::vector<std::string>> gameStarts(const TestDir& dir);
int gamesStarted(const TestDir& dir);

// A command interpreter for COMSPEC: appends "argc|first|second" for every command to
// comspec.log and carries out the browser's own commands (REN with mv, never over a file that is
// there; DEL with rm; the listing writes `listing` into dirlist.kvq, or nothing without one).
// Any other command is the game as writeGame(dir, true) runs it, logged in game.log. With
// holdListing, the listing waits for a line of input. Returns the script's full path.
std::string writeInterpreter(const TestDir& dir, std::optional<std::string_view> listing,
                             bool holdListing = false);
// The commands the interpreter was given so far.
int commandsRun(const TestDir& dir);

} // namespace e2e
