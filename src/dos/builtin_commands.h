// The pieces of the built-in command interpreter: the file commands, the starting of programs
// and the messages. Used by the interpreter only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mb {

// Writes a message and CR LF to standard output, as the interpreter's messages appear.
void writeMessage(std::string_view message);
// How many messages have been written so far.
std::size_t messagesWritten();

// REN old new; DEL name; DIR [/B] [pattern]. Arguments without the command word; the listing
// goes to outputFd, and the result is 0 or the error that kept it from being written whole.
void renameCommand(const std::vector<std::string>& arguments);
void deleteCommand(const std::vector<std::string>& arguments);
int directoryCommand(const std::vector<std::string>& arguments, int outputFd);

// Starts a program directly (no shell, no search of PATH) with argv as given, its standard output
// on outputFd unless that is -1, and waits until it ends. While it runs, this process ignores
// SIGINT, SIGQUIT and SIGTSTP; the program gets default signal handling and an empty signal mask.
// When the program stops, this process stops too and continues it when itself continued.
// Returns 0, or the error number that kept it from starting.
int runProgram(const std::string& path, const std::vector<std::string>& argv, int outputFd);

} // namespace mb
