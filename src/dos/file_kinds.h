// What kind of entry a host name stands for.
#pragma once

#include <string>

namespace mb {

// Any entry at all, a dangling link included.
bool entryExists(const std::string& name);
// A directory itself, not a link to one.
bool isDirectory(const std::string& name);
// A regular file, or a link to one.
bool isRegularFile(const std::string& name);
// A regular file (or a link to one) that this process may execute.
bool isExecutableFile(const std::string& name);

} // namespace mb
