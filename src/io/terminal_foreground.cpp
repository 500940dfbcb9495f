/*
 * Finds which descriptor is the terminal that this process's group holds in its foreground, and
 * moves that foreground to a given group, putting the caller's signal mask back afterwards.
 */
#include "io/terminal_foreground.h"

#include <csignal>
#include <unistd.h>

namespace mb {

int foregroundTerminal(std::initializer_list<int> fds) {
    const pid_t own = ::getpgrp();
    for (int fd : fds)
        if (fd >= 0 && ::tcgetpgrp(fd) == own)
            return fd;
    return -1;
}

bool setForegroundGroup(int fd, pid_t group) {
    sigset_t ttou, before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &before);
    const bool done = ::tcsetpgrp(fd, group) == 0;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return done;
}

} // namespace mb
