// Starts a program on a pseudo-terminal of its own, the program leading its own session and
// process group: the one launcher of the end-to-end tests and of the benchmark driver.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace ptylaunch {

// The monotonic clock in nanoseconds, the same clock in every process.
std::int64_t monotonicNs();

struct Plan {
    // The program and its arguments: a program name without a slash is looked up on PATH.
    std::vector<std::string> argv;
    // The whole environment of the program, each entry "NAME=value".
    std::vector<std::string> environment;
    // The working directory; empty: the caller's.
    std::string directory;
    // A descriptor to become the program's standard input; -1: the terminal.
    int standardInput = -1;
    int rows = 25;
    int columns = 80;
    // The program run as this user and group, with no supplementary groups.
    struct User {
        uid_t uid;
        gid_t gid;
    };
    std::optional<User> user;
    // A limit on the size of the files the program writes (RLIMIT_FSIZE); SIGXFSZ keeps its
    // default action, which ends a program that does not ignore it.
    std::optional<rlim_t> fileSizeLimit;
};

struct Child {
    pid_t pid = -1;
    int master = -1;         // the terminal's master side, close-on-exec, blocking
    std::int64_t execNs = 0; // when the child called exec, on monotonicNs's clock
    // The errno of a failed limit, change of user, chdir or exec; the child then ends with
    // status 126 (127 for exec).
    int error = 0;
};

// The child gets the default action for every signal the caller may have caught or blocked.
// Returns once the child has called exec or failed to; throws std::runtime_error when no child
// could be started.
Child launch(const Plan& plan);

} // namespace ptylaunch
