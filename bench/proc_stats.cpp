/*
 * Takes readings of one process from its /proc files, opened again on every call. The two
 * processor times are running totals, so usage over a span is the difference of two readings, once
 * -1 is ruled out.
 */
#include "proc_stats.h"

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace bench {

double processorSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return -1;
    // The command name in parentheses may hold blanks; the fields after it are plain.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    // Skips the parenthesis and the blank after it, so the first word read is field 3, where the
    // loop starts counting.
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

std::int64_t scheduledNs(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir)
        return -1;
    std::int64_t total = 0;
    bool any = false;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
        long long ns = 0;
        // A thread that ended since readdir gives no number and is left out; `any` tells a sum of
        // 0 from no reading.
        if (in >> ns) {
            total += ns;
            any = true;
        }
    }
    closedir(dir);
    return any ? total : -1;
}

long statusKiB(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    const std::string wanted = std::string(field) + ":";
    std::string key;
    while (in >> key) {
        if (key == wanted) {
            long kib = -1;
            in >> kib;
            return kib;
        }
        // Drops the values, so that the next word read is a key again.
        in.ignore(1 << 20, '\n');
    }
    return -1;
}

} // namespace bench
