// A call that may hang (an open of a FIFO, a read that never ends), made in a child process with
// a deadline, so that a test of it fails instead of hanging the test program.
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace mb {

// What `call` returned (0 to 255) in a child process; nothing when it had not returned by the
// deadline (the child is then killed) or did not end normally.
inline std::optional<int> returnedInChild(const std::function<int()>& call,
                                          std::chrono::milliseconds deadline) {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(call());
    if (child < 0)
        return std::nullopt;
    const auto end = std::chrono::steady_clock::now() + deadline;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // the poll interval
    }
    if (!WIFEXITED(status))
        return std::nullopt;
    return WEXITSTATUS(status);
}

} // namespace mb
