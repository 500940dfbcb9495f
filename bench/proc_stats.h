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
// VmHWM from /proc/<pid>/status in KiB; -1 if unreadable.
long peakResidentKiB(pid_t pid);

} // namespace bench
