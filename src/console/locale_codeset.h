// The character set the user's locale names for the terminal, read from the environment.
#pragma once

#include <optional>
#include <string>

namespace mb {

// The codeset of the locale that LC_ALL, LC_CTYPE or LANG (the first that is set and not empty)
// names for character handling: the part after "." and before "@" ("UTF-8" of "de_DE.UTF-8@euro"),
// "ANSI_X3.4-1968" for "C", "POSIX" or no setting at all; nothing when the name does not say
// (a bare "en_US" takes its character set from the locale's own data, a path names a file).
std::optional<std::string> codesetNamedBy(const char* lcAll, const char* lcCtype, const char* lang);

// The terminal's codeset: the one the environment names, without loading any locale data; only
// when the name does not say, the one of the locale set up from the environment.
std::string terminalCodeset();

// Whether a codeset's name is UTF-8's ("UTF-8" or "UTF8", in any case).
bool isUtf8Codeset(const char* codeset);

} // namespace mb
