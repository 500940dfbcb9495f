// What the kernel tells about a process: processor time and peak resident memory.
#pragma once

#include <cstdint>
#include <sys/types.h>

namespace bench {

// utime + stime from /proc/<pid>/stat, in seconds (clock-tick resolution); -1 if unreadable.
double processorSeconds(pid_t pid);
// Time on a processor summed over all threads from /proc/<pid>/task/*/schedstat, in
// nanoseconds; -1 where the kernel does not keep it.
std::int64_t scheduledNs(pid_t pid);
// A field of /proc/<pid>/status in KiB, such as "VmHWM" (peak resident memory) or "VmRSS"
// (resident now); -1 if unreadable.
long statusKiB(pid_t pid, const char* field);

} // namespace bench
