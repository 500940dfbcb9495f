// The directory the benchmark browses: map files among other files, always the same names.
#pragma once

#include <string>

namespace bench {

// Creates directory (which must not exist) with `files` files, `maps` of them "*.map" with names
// of 1 to 8 lower-case letters and digits, sized 10 to 99 KB (sparse, so they take no space);
// the others are empty and do not match "*.map". Writes the map names, one a line, in the
// order the browser lists them (by upper-cased name), to namesFile unless it is empty. Without
// sized, every file is empty (for file systems that cannot make sparse files). Throws
// std::runtime_error.
void makeTestTree(const std::string& directory, const std::string& namesFile, int maps, int files,
                  bool sized = true);

} // namespace bench
