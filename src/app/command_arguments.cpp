/*
 * Turns the argument list into one request, and moves the process into a directory, reporting
 * trouble as text instead of printing it or exiting. Both paths build a complete line, with the
 * program's name in front and the newline at its end, so the caller can write it out unchanged.
 * Names from the user pass through shownName on their way into it.
 */
#include "app/command_arguments.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace mb {
namespace {

constexpr std::string_view programName = "mapbrowser";
constexpr std::string_view endOfOptions = "--";

// A name as a message shows it: control characters as "?", so that a name cannot send the
// terminal a command of its own.
std::string shownName(std::string_view name) {
    std::string shown(name);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return shown;
}

CommandArguments bad(const std::string& problem) {
    return {CommandRequest::Bad, {}, std::string(programName) + ": " + problem + "\n"};
}

} // namespace

CommandArguments parseCommandArguments(int argc, const char* const* argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--help")
        return {CommandRequest::Help, {}, {}};
    if (argc == 2 && std::string_view(argv[1]) == "--version")
        return {CommandRequest::Version, {}, {}};

    CommandArguments result;
    bool optionsEnded = false;
    bool haveDirectory = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!optionsEnded && argument == endOfOptions) {
            optionsEnded = true;
            continue;
        }
        // A lone "-" counts as an unknown option too; after "--" it is a directory's name.
        if (!optionsEnded && argument.starts_with('-'))
            return bad(argument == "--help" || argument == "--version"
                           ? std::string(argument) + " is given with other arguments"
                           : "unknown option " + shownName(argument));
        if (haveDirectory)
            return bad("more than one directory given");
        result.directory = argument;
        haveDirectory = true;
    }
    // An empty result means the current directory, so an empty name given explicitly must be
    // refused here.
    if (haveDirectory && result.directory.empty())
        return bad("the directory's name is empty");
    return result;
}

std::string enterDirectory(const std::string& directory) {
    if (::chdir(directory.c_str()) == 0)
        return {};
    // Saved first, because building the message may change errno.
    const int error = errno;
    return std::string(programName) + ": cannot enter " + shownName(directory) + ": " +
           std::strerror(error) + "\n";
}

} // namespace mb
