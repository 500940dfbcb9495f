// One program run on a pseudo-terminal of its own: started with a clean environment, read with
// bounded waits, its cursor position queries answered as a terminal would, ended for sure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace bench {

// Monotonic clock in nanoseconds, the same clock in every process.
std::int64_t nowNs();

struct LaunchPlan {
    std::vector<std::string> argv;
    std::string directory;     // working directory of the program
    std::string standardInput; // a file for standard input; empty: the terminal
    std::vector<std::string> unsetVariables;
    std::vector<std::pair<std::string, std::string>> setVariables;
    int rows = 25;
    int columns = 80;
};

class PtySession {
public:
    // Starts the program; throws std::runtime_error when it cannot be started.
    explicit PtySession(const LaunchPlan& plan);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    pid_t pid() const { return pid_; }
    // When the child called exec.
    std::int64_t execNs() const { return execNs_; }

    // Waits at most timeoutNs for output and appends one read of it to out. Answers every
    // ESC [ 6 n with ESC [ 1 ; 1 R. Returns false when nothing came in time or the terminal
    // closed; arrivalNs is when the output was seen.
    bool readSome(std::string& out, std::int64_t timeoutNs, std::int64_t* arrivalNs = nullptr);
    void write(std::string_view bytes);

    bool closed() const { return closed_; }
    long queriesAnswered() const { return queries_; }

    // Reads and drops the program's output until it ends, at most until deadlineNs; returns
    // when its end was seen, or 0.
    std::int64_t waitForEnd(std::int64_t deadlineNs);

    // Sends the quit keys, waits at most graceNs for the program to end while reading its
    // output, then kills its process group. True when it ended by itself.
    bool finish(std::string_view quitKeys, std::int64_t graceNs);

private:
    bool exited();
    void killGroup();

    pid_t pid_ = -1;
    int master_ = -1;
    std::int64_t execNs_ = 0;
    std::string tail_; // the last bytes read, for a query split across reads
    long queries_ = 0;
    bool closed_ = false;
    bool reaped_ = false;
};

} // namespace bench
