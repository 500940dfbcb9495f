// The POSIX calls as this program makes them: open, read and write retried when a signal
// interrupts them, a whole buffer written, a whole file read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace mb {

// open(2), again while a signal interrupts it: the descriptor, or -1 with errno.
int openRetrying(const char* path, int flags, mode_t mode = 0) noexcept;

// read(2), again while a signal interrupts it: what it returns, -1 with errno on failure.
ssize_t readRetrying(int fd, void* into, std::size_t size) noexcept;

// Retries short and interrupted writes; stops at the first other failure (a closed pipe, a
// terminal that went away, a full disk, a descriptor that would block), with errno telling why.
// Returns how many bytes were written: all of them unless a write failed. Async-signal-safe.
std::size_t writeAll(int fd, std::string_view bytes) noexcept;

// The whole of the regular file at path, read to its end with read(2) rather than a stream
// (the streams bring the C++ library's locale machinery into the program, some 800 KB of code,
// part of it touched at every start). Nothing when it cannot be opened or read, is no regular
// file, or is larger than limit bytes.
std::optional<std::string> readWholeFile(const std::string& path, std::size_t limit);

} // namespace mb
