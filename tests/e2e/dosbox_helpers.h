// What the DOSBox tests share: programs found on PATH and run to their end, and DOSBox's version.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

// The full path of the program on PATH, or empty when there is none.
std::string programOnPath(const std::string& name);

// Runs a program (a full path) to its end with exactly the environment given and returns its
// standard output; nothing when it cannot start, fails, or outlasts ten seconds.
std::optional<std::string> runTool(const std::vector<std::string>& argv,
                                   const std::vector<std::string>& env);

// The version of the DOSBox on PATH ("0.74-3"), after which its configuration file is named;
// empty when it does not tell.
std::string dosboxVersion();

// A process of the machine as /proc/PID/stat tells it.
struct ProcessEntry {
    pid_t pid = 0;
    char state = '?'; // R, S, Z...
    pid_t parent = 0;
    pid_t session = 0;
};
std::vector<ProcessEntry> processes();

} // namespace e2e
