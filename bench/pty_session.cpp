#include "pty_session.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {

constexpr std::string_view cursorQuery = "\x1b[6n";
constexpr std::string_view cursorAnswer = "\x1b[1;1R";

[[noreturn]] void failInChild(int reportFd) {
    const int error = errno;
    (void)!::write(reportFd, &error, sizeof error);
    _exit(127);
}

} // namespace

std::int64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

PtySession::PtySession(const LaunchPlan& plan) {
    // The child reports the moment of exec, or why exec failed, through this pipe; a
    // successful exec closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    winsize size{};
    size.ws_row = static_cast<unsigned short>(plan.rows);
    size.ws_col = static_cast<unsigned short>(plan.columns);
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) {
        const int error = errno;
        close(report[0]);
        close(report[1]);
        throw std::runtime_error(std::string("forkpty: ") + std::strerror(error));
    }
    if (pid_ == 0) {
        close(report[0]);
        for (const auto& name : plan.unsetVariables)
            unsetenv(name.c_str());
        for (const auto& [name, value] : plan.setVariables)
            setenv(name.c_str(), value.c_str(), 1);
        if (!plan.directory.empty() && chdir(plan.directory.c_str()) != 0)
            failInChild(report[1]);
        if (!plan.standardInput.empty()) {
            const int in = open(plan.standardInput.c_str(), O_RDONLY);
            if (in < 0 || dup2(in, 0) < 0)
                failInChild(report[1]);
            close(in);
        }
        std::vector<char*> argv;
        for (const auto& a : plan.argv)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const std::int64_t at = nowNs();
        (void)!::write(report[1], &at, sizeof at);
        execvp(argv[0], argv.data());
        failInChild(report[1]);
    }
    close(report[1]);
    fcntl(master_, F_SETFD, FD_CLOEXEC); // later children must not hold this terminal
    std::int64_t at = 0;
    int error = 0;
    const bool gotTime = read(report[0], &at, sizeof at) == sizeof at;
    const bool failed = read(report[0], &error, sizeof error) == sizeof error;
    close(report[0]);
    if (!gotTime || failed) {
        killGroup();
        throw std::runtime_error("cannot start " + plan.argv.at(0) + ": " +
                                 std::strerror(failed ? error : EIO));
    }
    execNs_ = at;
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
    if (timeoutNs < 0)
        timeout = {0, 0};
    const int ready = ppoll(&fd, 1, &timeout, nullptr);
    const std::int64_t arrival = nowNs();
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
    tail_ = scan.substr(
        scan.size() > cursorQuery.size() - 1 ? scan.size() - (cursorQuery.size() - 1) : 0);
    return true;
}

void PtySession::write(std::string_view bytes) {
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
    siginfo_t info{};
    // WNOWAIT keeps the zombie, and with it the process group, until the group is killed.
    if (waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return true;
    return info.si_pid == pid_;
}

bool PtySession::finish(std::string_view quitKeys, std::int64_t graceNs) {
    write(quitKeys);
    const std::int64_t deadline = nowNs() + graceNs;
    bool ended = false;
    std::string ignored;
    while (!(ended = exited()) && nowNs() < deadline) {
        ignored.clear();
        if (!readSome(ignored, 5'000'000))
            usleep(1000);
    }
    killGroup();
    return ended;
}

void PtySession::killGroup() {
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
