// What the browser does to the current directory while it runs is undone here on every end
// other than quitting, as quitting undoes it: the list file that this run wrote removed, and the
// game's file moved back under its own spelling when nothing took its place.
#pragma once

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
// The same steps for an end that may not allocate (a fatal signal's handler): system calls
// alone, by the names recorded (async-signal-safe).
void undoDirectoryChangeSignalSafe(DirectoryChanges& changes) noexcept;

} // namespace mb
