// The entries of the current directory as last read, kept for a moment while the directory has not
// changed, so that the commands that follow one another (start-up's rename and listing) read it
// once. The interpreter's own changes are applied to the snapshot as it makes them. It belongs to
// the process's current directory, which the program never changes: whoever changes it forgets
// the snapshot, since a new directory may reuse the old one's inode and times.
#pragma once

#include <functional>
#include <string_view>

namespace mb {

// Each entry of the current directory but "." and "..", with its d_type (DT_UNKNOWN where the
// file system does not say). Read afresh when the directory changed since the last pass.
void forEachCurrentEntry(
    const std::function<void(std::string_view name, unsigned char type)>& visit);

// The interpreter has just added or removed an entry of the current directory.
void noteEntryAdded(std::string_view name, unsigned char type);
void noteEntryRemoved(std::string_view name);
// Something else may have changed the directory (a program ran): read it afresh next time.
void forgetDirectorySnapshot();

} // namespace mb
