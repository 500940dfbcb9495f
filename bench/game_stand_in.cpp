// The game as the benchmark runs it: installed as "ZORVEL" in the browser's directory, it
// writes the moment it started (the monotonic clock, in nanoseconds) and ends at once. Linked
// statically, so that little lies between its exec and that moment.
#include <cstdio>
#include <ctime>
#include <unistd.h>

int main() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ns = static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    char line[64];
    const int size = std::snprintf(line, sizeof line, "bench game started at %lld\r\n", ns);
    if (size > 0 && ::write(STDOUT_FILENO, line, std::size_t(size)) != size)
        return 1;
    return 0;
}
