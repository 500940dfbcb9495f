// Renaming a file without ever replacing one that is there.
#pragma once

#include <string>

namespace mb {

// False, with nothing changed, when from is missing or to exists.
bool renameNoReplace(const std::string& from, const std::string& to);
// The same, async-signal-safe (system calls alone), for an end that may not allocate.
bool renameNoReplace(const char* from, const char* to) noexcept;

} // namespace mb
