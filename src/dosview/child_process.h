// Starting the viewer's two programs (the X server and DOSBox): each with every signal back to
// its default and unblocked, standard input from the null device and standard output and error
// to the viewer's standard error (the log), in a process group of its own, killed if the viewer
// dies, never through a shell.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace mb::dosview {

struct ChildSetup {
    std::vector<std::string> arguments; // the program, found on PATH, and its arguments
    std::vector<std::string> environment;
    int extraFd = -1; // given to the program as descriptor 3 (the X server's -displayfd)
};

// The process started, or -1 with errno set when it could not be made; a program that cannot be
// run ends with status 127.
pid_t startChild(const ChildSetup& setup);

// The environment of this process, with the variables named left out.
std::vector<std::string> environmentWithout(const std::vector<std::string>& names);

// The exit status of a process as a shell reports it: its own, or 128 + the signal's number.
int statusOf(int waitStatus);

} // namespace mb::dosview
