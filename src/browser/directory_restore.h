// What the browser does to the current directory while it runs is undone here on every end
// other than quitting, as quitting undoes it: the list file that this run wrote removed, and the
// game's file moved back under its own spelling when nothing took its place.
#pragma once

#include "base/call_site.h"

namespace mb {

inline constexpr const char* listFileName = "dirlist.kvq";
inline constexpr const char* gameFileName = "newboard.map";
inline constexpr const char* gameBackupName = "newboard.kvq";

class DirectoryChanges;

// Notes in the record, before the first command, whether the commands go to COMSPEC's
// interpreter, whose changes are not recorded: then the undoing goes by the names alone.
void prepareDirectoryRestore(DirectoryChanges& changes);

// Silent; safe to call at any time.
void undoDirectoryChange(DirectoryChanges& changes);

// After the quit's own commands: what they could not put back of this run's changes (the built-in
// interpreter's record) is tried once more, and the first that still cannot be raises the
// run-time error of its failure (moveErrorNumber), saying which file could not be put back, why,
// and where it is now.
void checkDirectoryPutBack(DirectoryChanges& changes, CallSite at = CallSite::current());
// The same steps for an end that may not allocate (a fatal signal's handler): system calls
// alone, by the names recorded (async-signal-safe).
void undoDirectoryChangeSignalSafe(DirectoryChanges& changes) noexcept;

} // namespace mb
