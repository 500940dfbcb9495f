/*
 * Drives one child process through the master side of a pseudo-terminal. The constructor launches
 * it, and from then on output comes in through readSome, which waitForEnd and finish also use, so
 * cursor queries are still answered while they discard output. closed_ is set once the terminal
 * can no longer be read or written, and reaped_ once the child has been collected. exited only
 * peeks at the child's state; killGroup does the reaping, so the process id stays valid until the
 * group has been signalled.
 */
#include "pty_session.h"

#include "pty_launch.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {

constexpr std::string_view cursorQuery = "\x1b[6n";
constexpr std::string_view cursorAnswer = "\x1b[1;1R";

// This process's environment without the names the plan removes, with those it sets.
std::vector<std::string> environmentFor(const LaunchPlan& plan) {
    std::vector<std::string> result;
    // The '=' must follow the name directly: removing TERM drops TERM=xterm but keeps TERMINFO=/x.
    auto named = [](const std::string& entry, const std::string& name) {
        return entry.size() > name.size() && entry[name.size()] == '=' &&
               entry.compare(0, name.size(), name) == 0;
    };
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool dropped = false;
        for (const auto& name : plan.unsetVariables)
            dropped = dropped || named(entry, name);
        // Names about to be set are dropped too, so no inherited value stands beside the new one.
        // A name in both lists ends up set.
        for (const auto& [name, value] : plan.setVariables)
            dropped = dropped || named(entry, name);
        if (!dropped)
            result.push_back(entry);
    }
    for (const auto& [name, value] : plan.setVariables)
        result.push_back(name + "=" + value);
    return result;
}

} // namespace

std::int64_t nowNs() {
    return ptylaunch::monotonicNs();
}

PtySession::PtySession(const LaunchPlan& plan) {
    ptylaunch::Plan launch;
    launch.argv = plan.argv;
    launch.environment = environmentFor(plan);
    launch.directory = plan.directory;
    launch.rows = plan.rows;
    launch.columns = plan.columns;
    int in = -1;
    if (!plan.standardInput.empty()) {
        in = open(plan.standardInput.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            throw std::runtime_error(plan.standardInput + ": " + std::strerror(errno));
    }
    launch.standardInput = in;
    ptylaunch::Child child;
    try {
        child = ptylaunch::launch(launch);
    } catch (...) {
        if (in >= 0)
            close(in);
        throw;
    }
    if (in >= 0)
        close(in);
    pid_ = child.pid;
    master_ = child.master;
    execNs_ = child.execNs;
    // A constructor that throws gets no destructor call, so the child is reaped and the terminal
    // closed here.
    if (child.error) {
        killGroup();
        close(master_);
        master_ = -1;
        throw std::runtime_error("cannot start " + plan.argv.at(0) + ": " +
                                 std::strerror(child.error));
    }
}

PtySession::~PtySession() {
    killGroup();
    if (master_ >= 0)
        close(master_);
}

bool PtySession::readSome(std::string& out, std::int64_t timeoutNs, std::int64_t* arrivalNs) {
    if (closed_)
        return false;
    pollfd fd{master_, POLLIN, 0};
    timespec timeout{timeoutNs / 1'000'000'000, timeoutNs % 1'000'000'000};
    // A negative timeout would give ppoll an invalid timespec; it is treated as a poll without
    // waiting.
    if (timeoutNs < 0)
        timeout = {0, 0};
    const int ready = ppoll(&fd, 1, &timeout, nullptr);
    // Taken before the read, so the time spent copying the output is not part of the arrival time.
    const std::int64_t arrival = nowNs();
    // A timeout or an interrupting signal leaves closed_ alone, so the caller can simply try
    // again.
    if (ready <= 0)
        return false;
    char buffer[65536];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) {
        if (n == 0 || errno != EINTR)
            closed_ = true; // EIO: every holder of the other side has gone
        return false;
    }
    if (arrivalNs)
        *arrivalNs = arrival;
    const std::string_view chunk(buffer, std::size_t(n));
    out.append(chunk);
    std::string scan = tail_;
    scan.append(chunk);
    for (std::size_t at = scan.find(cursorQuery); at != std::string::npos;
         at = scan.find(cursorQuery, at + cursorQuery.size())) {
        write(cursorAnswer);
        ++queries_;
    }
    // Keeps at most 3 bytes, one fewer than the query has. A query split as ESC [ and 6 n is found
    // on the next read, while one already answered cannot fit in the tail and be counted twice.
    tail_ = scan.substr(
        scan.size() > cursorQuery.size() - 1 ? scan.size() - (cursorQuery.size() - 1) : 0);
    return true;
}

void PtySession::write(std::string_view bytes) {
    // The terminal may take only part of the bytes, so the rest is offered again until none is
    // left.
    while (!bytes.empty() && !closed_) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            closed_ = true;
            return;
        }
        bytes.remove_prefix(std::size_t(n));
    }
}

bool PtySession::exited() {
    if (reaped_)
        return true;
    // Zeroed because with WNOHANG a child that is still running leaves si_pid at 0, which the
    // comparison below reads as not ended.
    siginfo_t info{};
    // WNOWAIT keeps the zombie, and with it the process group, until the group is killed.
    if (waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return true;
    return info.si_pid == pid_;
}

std::int64_t PtySession::waitForEnd(std::int64_t deadlineNs) {
    // A pidfd is readable from the moment the process ends; without one, look every 1 ms.
    const int pidfd = reaped_ ? -1 : int(syscall(SYS_pidfd_open, pid_, 0));
    std::int64_t end = 0;
    std::string ignored;
    while (!end) {
        // Checked before the deadline, so a program that has already ended is reported even when
        // no time is left.
        if (exited()) {
            end = nowNs();
            break;
        }
        const std::int64_t left = deadlineNs - nowNs();
        if (left <= 0)
            break;
        const std::int64_t wait = pidfd < 0 ? std::min<std::int64_t>(left, 1'000'000) : left;
        // ppoll skips negative descriptors. A closed terminal is left out because its hang-up
        // would be reported at once each time and turn the wait into a busy loop.
        pollfd fds[2] = {{pidfd, POLLIN, 0}, {closed_ ? -1 : master_, POLLIN, 0}};
        const timespec timeout{wait / 1'000'000'000, wait % 1'000'000'000};
        if (ppoll(fds, 2, &timeout, nullptr) <= 0)
            continue;
        if (fds[0].revents)
            end = nowNs();
        // Draining keeps the program from blocking on a full terminal buffer and so never reaching
        // its end.
        if (fds[1].revents) {
            ignored.clear();
            readSome(ignored, 0);
        }
    }
    if (pidfd >= 0)
        close(pidfd);
    return end;
}

bool PtySession::finish(std::string_view quitKeys, std::int64_t graceNs) {
    write(quitKeys);
    const std::int64_t deadline = nowNs() + graceNs;
    bool ended = false;
    std::string ignored;
    while (!(ended = exited()) && nowNs() < deadline) {
        // On a closed terminal readSome returns immediately, and the short sleep keeps this loop
        // from spinning.
        ignored.clear();
        if (!readSome(ignored, 5'000'000))
            usleep(1000);
    }
    killGroup();
    return ended;
}

void PtySession::killGroup() {
    // Once reaped, the process id may be given to another process, so it must not be signalled
    // again. This also lets the destructor run after finish.
    if (pid_ <= 0 || reaped_)
        return;
    kill(-pid_, SIGKILL); // the child leads its own session and process group
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

} // namespace bench
