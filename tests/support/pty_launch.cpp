/*
 * Starts a program on a new pseudo-terminal and waits until its exec has succeeded or failed.
 * Arguments and environment are turned into pointer arrays before the fork, the child sets itself
 * up and execs, and the parent learns the outcome from a close-on-exec pipe: the time of the exec,
 * an errno, or both. End of file on that pipe is what ends the wait.
 */
#include "pty_launch.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <stdexcept>
#include <unistd.h>

namespace ptylaunch {

namespace {

// In the child, after fork: only async-signal-safe calls.
[[noreturn]] void failInChild(int reportFd, int status) {
    // Taken first, because write may itself change errno.
    const int error = errno;
    (void)!::write(reportFd, &error, sizeof error);
    ::_exit(status);
}

// The result borrows the strings' storage, so the vector passed in must outlive it and stay
// unchanged. The closing null pointer is the end mark that exec requires.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (const auto& s : strings)
        result.push_back(const_cast<char*>(s.c_str()));
    result.push_back(nullptr);
    return result;
}

} // namespace

std::int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

Child launch(const Plan& plan) {
    if (plan.argv.empty())
        throw std::runtime_error("nothing to start");
    // Built before the fork: allocating memory in the child is not async-signal-safe.
    std::vector<char*> argv = pointers(plan.argv);
    std::vector<char*> envp = pointers(plan.environment);
    const bool searchPath = plan.argv[0].find('/') == std::string::npos;

    // The child reports the moment of exec, then why exec failed, through this pipe; a
    // successful exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    winsize size{};
    size.ws_row = static_cast<unsigned short>(plan.rows);
    size.ws_col = static_cast<unsigned short>(plan.columns);
    Child child;
    child.pid = ::forkpty(&child.master, nullptr, nullptr, &size);
    if (child.pid < 0) {
        // Kept before the two closes, which may overwrite errno.
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        throw std::runtime_error(std::string("forkpty: ") + std::strerror(error));
    }
    if (child.pid == 0) {
        ::close(report[0]);
        if (plan.standardInput >= 0)
            ::dup2(plan.standardInput, 0);
        // An ignored signal stays ignored across exec, and so does the blocked mask cleared below;
        // without these steps the program would inherit both from the caller.
        for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGWINCH, SIGTSTP, SIGXFSZ, SIGCHLD})
            ::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (plan.fileSizeLimit) {
            const rlimit limit{*plan.fileSizeLimit, *plan.fileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                failInChild(report[1], 126);
        }
        // The user id goes last: once root is given up, the groups could no longer be changed.
        if (plan.user && (::setgroups(0, nullptr) != 0 || ::setgid(plan.user->gid) != 0 ||
                          ::setuid(plan.user->uid) != 0))
            failInChild(report[1], 126);
        // After the change of user, so the directory is entered with that user's permissions.
        if (!plan.directory.empty() && ::chdir(plan.directory.c_str()) != 0)
            failInChild(report[1], 126);
        const std::int64_t at = monotonicNs();
        (void)!::write(report[1], &at, sizeof at);
        if (searchPath)
            ::execvpe(argv[0], argv.data(), envp.data());
        else
            ::execve(argv[0], argv.data(), envp.data());
        failInChild(report[1], 127);
    }
    ::close(report[1]);
    ::fcntl(child.master, F_SETFD, FD_CLOEXEC); // later children must not hold this terminal
    // Eight bytes of time: exec is under way; four bytes of errno after them, or alone after a
    // failure before exec.
    char got[sizeof(std::int64_t) + sizeof(int)] = {};
    std::size_t length = 0;
    // A read may return part of the report or be interrupted, so reading goes on until 12 bytes,
    // end of file or a real error.
    for (;;) {
        const ssize_t n = ::read(report[0], got + length, sizeof got - length);
        if (n > 0 && (length += std::size_t(n)) < sizeof got)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    ::close(report[0]);
    std::int64_t at = 0;
    if (length >= sizeof at)
        std::memcpy(&at, got, sizeof at);
    // Eight bytes alone mean success. Four are an errno from before the exec, with execNs left 0;
    // twelve are the time and then exec's errno, taken from the last four. Other lengths, such as
    // a child killed before it reported, give EIO.
    if (length != sizeof at) {
        int error = EIO;
        if (length == sizeof error || length == sizeof got)
            std::memcpy(&error, got + length - sizeof error, sizeof error);
        child.error = error;
    }
    child.execNs = at;
    return child;
}

} // namespace ptylaunch
