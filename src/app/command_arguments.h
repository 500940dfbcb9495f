// The command line: what it asks for (the browser, in the current directory or in one named,
// the usage text or the version), and entering the directory to browse.
#pragma once

#include <string>
#include <string_view>

namespace mb {

enum class CommandRequest {
    Browse,
    Help,
    Version,
    Bad, // the usage text on standard error, status 2
};

struct CommandArguments {
    CommandRequest request = CommandRequest::Browse;
    // With Browse: the directory to browse, empty for the current one.
    std::string directory;
    // With Bad: what is wrong, a line for standard error.
    std::string problem;
};

// "--help" or "--version" as the only argument; otherwise at most one directory. A "--" ends the
// options: every argument after it is a directory's name, even one that starts with "-".
CommandArguments parseCommandArguments(int argc, const char* const* argv);

// Makes `directory` the current directory. Empty when it is; otherwise the line for standard
// error that names it and why it cannot be entered.
std::string enterDirectory(const std::string& directory);

// A name (or any text from the user) as a message on standard error shows it: every control
// character as "?" (C0, DEL and the C1 controls), so that a name cannot send the terminal a
// command. In UTF-8 (utf8) the C1 controls are the code points U+0080 to U+009F and a byte that
// begins no valid character is one too; valid characters are shown as they are. In any other
// codeset they are the bytes 0x80 to 0x9F. The messages take the locale's codeset.
std::string shownName(std::string_view name, bool utf8);

} // namespace mb
