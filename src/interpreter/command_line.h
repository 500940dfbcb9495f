// The built-in command interpreter's reading of a command line. Pure: a function of the text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mb {

struct ParsedCommand {
    std::vector<std::string> words;         // blank-separated; words[0] names the command
    std::optional<std::string> redirection; // the name after ">", when there is one
    // What follows the command word, as written (its blanks kept), without the redirection: the
    // command tail that DOS hands to a program.
    std::string tail;
};

ParsedCommand parseCommandLine(std::string_view text);

} // namespace mb
