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

// How much of a file's status a look asks for. A file system that asks its server again for what
// may have changed (FUSE after a write: the length and the times) answers the kind, the mode, the
// owner and the identity from the kernel's own record while it is current; where every change
// passes through this kernel (not a remote file system) that record is the file as it is.
enum class StatusWanted { whole, withoutLengthAndTimes };
// lstat, or with path "" fstat of fd (path relative to fd, or to the current directory with
// AT_FDCWD); without length and times, those fields are 0. Returns 0, or -1 with errno.
int statusOf(int fd, const char* path, struct stat& st, StatusWanted wanted);

} // namespace mb
