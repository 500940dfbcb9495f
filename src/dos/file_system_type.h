// The type of the file system a path lies on, as the system's table of mounts names it, for the
// messages that tell why a file system cannot do what the program needs.
#pragma once

#include <string>

namespace mb {

// "ext4", "tmpfs", "fuse.fusefat"...; "unknown" when the table cannot be read or lacks it.
std::string fileSystemTypeOf(const std::string& path);

} // namespace mb
