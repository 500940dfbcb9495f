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

} // namespace mb
