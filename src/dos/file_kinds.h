// What kind of entry a host name stands for.
#pragma once

#include <string>
#include <sys/stat.h>

namespace mb {

// Any entry at all, a dangling link included.
bool entryExists(const std::string& name);
// A directory itself, not a link to one.
bool isDirectory(const std::string& name);
// A regular file, or a link to one.
bool isRegularFile(const std::string& name);
// A regular file (or a link to one) that this process may execute.
bool isExecutableFile(const std::string& name);
// The same two for an entry whose own status (lstat) is known: only a link is looked at again.
bool isRegularEntry(const std::string& name, const struct stat& entry);
bool isExecutableEntry(const std::string& name, const struct stat& entry);

} // namespace mb
