#include "app/command_arguments.h"

#include "console/locale_codeset.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace mb {
namespace {

constexpr unsigned char firstC1 = 0x80, lastC1 = 0x9F;

bool isC0Control(unsigned char b) {
    return b < 0x20 || b == 0x7F;
}

// The length of the valid UTF-8 character at the start of bytes, 0 when none starts there.
std::size_t utf8CharacterLength(std::string_view bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong form
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
    }
    if (length == 0 || bytes.size() < length || at(1) < low || at(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (at(i) < 0x80 || at(i) > 0xBF)
            return 0;
    return length;
}

constexpr std::string_view programName = "mapbrowser";
constexpr std::string_view endOfOptions = "--";

// A name as a message shows it: control characters as "?", so that a name cannot send the
// terminal a command of its own. The C1 controls (0x80 to 0x9F, which a terminal may take as ESC
// and a letter) count too: as the code points U+0080 to U+009F in UTF-8, where a byte that
// begins no valid character is shown as "?" as well, and as the bytes in any other codeset.
std::string shownInMessage(std::string_view name) {
    return mb::shownName(name, isUtf8Codeset(terminalCodeset().c_str()));
}

// --help, or its short form -h, as GNU programs take it.
bool isHelpOption(std::string_view argument) {
    return argument == "--help" || argument == "-h";
}

CommandArguments bad(const std::string& problem) {
    return {CommandRequest::Bad, {}, std::string(programName) + ": " + problem + "\n"};
}

} // namespace

std::string shownName(std::string_view name, bool utf8) {
    std::string shown;
    shown.reserve(name.size());
    while (!name.empty()) {
        const auto b = static_cast<unsigned char>(name[0]);
        std::size_t length = 1;
        bool control = isC0Control(b) || (!utf8 && b >= firstC1 && b <= lastC1);
        if (utf8 && b >= 0x80) {
            length = utf8CharacterLength(name);
            // U+0080 to U+009F are C2 80 to C2 9F.
            control = length == 0 ||
                      (length == 2 && b == 0xC2 && static_cast<unsigned char>(name[1]) <= lastC1);
            length = std::max<std::size_t>(length, 1);
        }
        if (control)
            shown += '?';
        else
            shown.append(name.substr(0, length));
        name.remove_prefix(length);
    }
    return shown;
}

CommandArguments parseCommandArguments(int argc, const char* const* argv) {
    if (argc == 2 && isHelpOption(argv[1]))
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
        if (!optionsEnded && argument.starts_with('-'))
            return bad(isHelpOption(argument) || argument == "--version"
                           ? std::string(argument) + " is given with other arguments"
                           : "unknown option " + shownInMessage(argument));
        if (haveDirectory)
            return bad("more than one directory given");
        result.directory = argument;
        haveDirectory = true;
    }
    if (haveDirectory && result.directory.empty())
        return bad("the directory's name is empty");
    return result;
}

std::string enterDirectory(const std::string& directory) {
    if (::chdir(directory.c_str()) == 0)
        return {};
    const int error = errno;
    return std::string(programName) + ": cannot enter " + shownInMessage(directory) + ": " +
           std::strerror(error) + "\n";
}

} // namespace mb
