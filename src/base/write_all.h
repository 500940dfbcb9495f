// Writing all of a text to a descriptor, whatever the size of each write(2).
#pragma once

#include <cstddef>
#include <string_view>

namespace mb {

// Retries short and interrupted writes; stops at the first other failure (a closed pipe, a
// terminal that went away, a full disk, a descriptor that would block), with errno telling why.
// Returns how many bytes were written: all of them unless a write failed.
std::size_t writeAll(int fd, std::string_view bytes);

} // namespace mb
