/*
 * Carries out renaming, deleting and listing for the interpreter. Each command checks its
 * arguments before it touches the directory, and bad usage or a failed operation ends in a message
 * through writeMessage. The listing is gathered whole, sorted and written in one go to outputFd,
 * apart from the messages, so a wrong switch or an empty match leaves outputFd untouched.
 */
#include "dos/builtin_commands.h"

#include "base/texts.h"
#include "console/output.h"
#include "dos/directory_changes.h"
#include "dos/directory_snapshot.h"
#include "dos/dos_patterns.h"
#include "dos/file_kinds.h"
#include "dos/file_names.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mb {

namespace {

constexpr std::string_view duplicateOrNotFound = "Duplicate file name or file not found";
constexpr std::string_view fileNotFound = "File not found";
constexpr std::string_view parameterMissing = "Required parameter missing";
constexpr std::string_view accessDenied = "Access denied";

// The message names the first argument beyond the limit: with 2 allowed and A B C given, it shows
// C.
bool tooManyParameters(const std::vector<std::string>& arguments, std::size_t allowed) {
    if (arguments.size() <= allowed)
        return false;
    writeMessage("Too many parameters - " + arguments[allowed]);
    return true;
}

} // namespace

void renameCommand(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) {
        writeMessage(parameterMissing);
        return;
    }
    if (tooManyParameters(arguments, 2))
        return;
    if (!renameFile(arguments[0], arguments[1]))
        writeMessage(duplicateOrNotFound);
}

void deleteCommand(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        writeMessage(parameterMissing);
        return;
    }
    if (tooManyParameters(arguments, 1))
        return;
    // Files known as created are settled here; only notCreated goes on to the search of the
    // directory below.
    switch (removeCreatedFile(arguments[0])) {
    case Removal::removed:
        return;
    case Removal::gone:
        writeMessage(fileNotFound);
        return;
    case Removal::refused:
        writeMessage(accessDenied);
        return;
    case Removal::notCreated:
        break;
    }
    auto entry = findEntryInAnyCase(".", arguments[0], isRegularFile);
    if (!entry) {
        writeMessage(fileNotFound);
        return;
    }
    if (::unlink(entry->c_str()) != 0)
        writeMessage(accessDenied);
    else
        noteEntryRemoved(*entry);
}

// The result tells only of writing the listing: bad arguments and an empty match print a message
// and still give 0.
int directoryCommand(const std::vector<std::string>& arguments, int outputFd) {
    std::string pattern;
    std::size_t patterns = 0;
    for (const auto& argument : arguments) {
        if (argument.front() == '/') {
            // Only the bare form is known; it is the listing given in any case.
            if (upperCase(argument) != "/B") {
                writeMessage("Invalid switch - " + argument);
                return 0;
            }
        } else if (++patterns > 1) {
            writeMessage("Too many parameters - " + argument);
            return 0;
        } else {
            pattern = argument;
        }
    }
    if (pattern.empty())
        pattern = "*.*";
    else if (pattern.find('.') == std::string::npos)
        pattern += ".*"; // as DIR reads "NAME": every extension

    // One pass over the directory, keeping only the names listed, each with its sort key.
    std::vector<std::pair<std::string, std::string>> names;
    const DosPattern compiled = compileDosPattern(pattern);
    forEachCurrentEntry([&](std::string_view name, unsigned char type) {
        if (!matchesDosPattern(compiled, name) || !isDosName(name))
            return;
        // A link's type says nothing of its target, and some file systems report no type, so only
        // these two cost a further look by name.
        bool regular = type == DT_REG ||
                       ((type == DT_UNKNOWN || type == DT_LNK) && isRegularFile(std::string(name)));
        if (regular)
            names.emplace_back(upperCase(name), name);
    });
    if (names.empty()) {
        writeMessage(fileNotFound); // to the screen: the listing stays empty
        return 0;
    }
    // Pairs compare by the capitals first and then by the name itself, so README comes just before
    // readme, and the order is the same on each run.
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const auto& [key, name] : names) {
        listing += name;
        listing += "\r\n";
    }
    // Cleared so that a short write which sets no errno gives EIO below, not a value left by an
    // earlier call.
    errno = 0;
    if (writeOutput(outputFd, listing) == listing.size())
        return 0;
    return errno != 0 ? errno : EIO;
}

} // namespace mb
