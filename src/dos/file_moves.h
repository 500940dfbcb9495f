// Renaming a file without ever replacing one that is there.
#pragma once

#include "base/run_error.h"

#include <string>

namespace mb {

struct MoveOutcome {
    int error = 0; // 0 when moved; else the error, with nothing changed (ENOENT when from is
                   // missing, EEXIST when to exists, or any other error of the file system)
    bool noSafeWay = false; // the file system lacks every way of renaming that never replaces
    explicit operator bool() const { return error == 0; }
};

// Renames from to to. Where the file system has no rename that refuses to replace (FAT through
// FUSE, and the like), a hard link under the new name and the removal of the old; where it has no
// hard links either, the new name is first reserved by creating an empty file under it
// exclusively, and from is renamed onto that file alone. A failure of that last way tells that
// there is no safe way.
MoveOutcome renameNoReplace(const std::string& from, const std::string& to);
// The same, async-signal-safe (system calls alone), for an end that may not allocate.
MoveOutcome renameNoReplace(const char* from, const char* to) noexcept;
// For an end that comes in the middle of such a move (a fatal signal's handler): removes the
// placeholder of this process's under name, an empty file that it holds open, if there is one.
// Async-signal-safe.
bool removePlaceholderSignalSafe(const char* name) noexcept;
// Whether the entry name is a regular file that this process holds open, by any descriptor.
// Async-signal-safe.
bool isHeldHereSignalSafe(const char* name) noexcept;

// The run-time error that a move's failure stands for: 58 when the name is taken, 53 when the
// file is gone, 70 when the system does not permit it, 61 on a full disk, 57 after a device's
// error, 75 for the rest (a file system that cannot rename safely at all).
ErrorNumber moveErrorNumber(int error);

} // namespace mb
