// The viewer's temporary directory: the X server's cookie and screen, DOSBox's configuration
// and key map, and the drive with the font program. Made afresh (mode 700) under TMPDIR, or /tmp
// when TMPDIR is unset, not absolute or holds a character DOSBox cannot take in a quoted path;
// removed with everything in it at the end.
#pragma once

#include <cstddef>
#include <string>

namespace mb::dosview {

// The directory made, or "" when none could be.
std::string makeScratchDirectory();
// Removes the directory and the files and directories in it (one level deep, as the viewer
// makes them).
void removeScratchDirectory(const std::string& path);
// Writes a new file there; false on any failure.
bool writeNewFile(const std::string& path, const void* bytes, std::size_t size);

} // namespace mb::dosview
