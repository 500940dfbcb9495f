// The terminal's foreground process group, lent to a program run as a shell runs a foreground
// job and taken back after it. A process outside the foreground that changes it gets SIGTTOU,
// whose default action stops it: the signal is blocked around each change. Every function here
// is async-signal-safe, so that the fatal-fault path can take the terminal back too.
#pragma once

#include <initializer_list>
#include <sys/types.h>

namespace mb {

// The first of fds that is this process's controlling terminal with this process's group in
// its foreground; -1 when none is (no controlling terminal, or a job in the background).
int foregroundTerminal(std::initializer_list<int> fds);
// Makes group the foreground process group of the terminal on fd. True when it did.
bool setForegroundGroup(int fd, pid_t group);

} // namespace mb
