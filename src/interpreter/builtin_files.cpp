#include "interpreter/builtin_commands.h"

#include "base/texts.h"
#include "dos/directory_snapshot.h"
#include "dos/dos_patterns.h"
#include "dos/file_kinds.h"
#include "dos/file_moves.h"
#include "dos/file_names.h"
#include "dos/mount_table.h"
#include "interpreter/directory_changes.h"
#include "io/output.h"
#include "io/signals.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace mb {

namespace {

constexpr std::string_view duplicateOrNotFound = "Duplicate file name or file not found";
constexpr std::string_view fileNotFound = "File not found";
constexpr std::string_view parameterMissing = "Required parameter missing";
constexpr std::string_view accessDenied = "Access denied";

// What DIR says of a directory it cannot read, as DOS words the failure.
std::string_view readFailure(int error) {
    switch (error) {
    case EMFILE:
    case ENFILE:
        return "Too many open files";
    case EACCES:
    case EPERM:
        return accessDenied;
    case ENOMEM:
        return "Insufficient memory";
    default:
        return "General failure";
    }
}

bool tooManyParameters(InterpreterState& state, const std::vector<std::string>& arguments,
                       std::size_t allowed) {
    if (arguments.size() <= allowed)
        return false;
    writeMessage(state, "Too many parameters - " + arguments[allowed]);
    return true;
}

} // namespace

void renameCommand(InterpreterState& state, const std::vector<std::string>& arguments,
                   DirectorySnapshot& directory) {
    if (arguments.size() < 2) {
        writeMessage(state, parameterMissing);
        return;
    }
    if (tooManyParameters(state, arguments, 2))
        return;
    const MoveOutcome moved = state.changes.renameFile(arguments[0], arguments[1], &directory);
    if (moved)
        return;
    if (!moved.noSafeWay) {
        writeMessage(state, duplicateOrNotFound);
        return;
    }
    // A file meant to be moved aside is never left in its place unnoticed, to be listed and
    // overwritten, on a file system that cannot move it without risk of replacing another.
    raiseRunError(moveErrorNumber(moved.error),
                  "cannot rename " + arguments[0] + " to " + arguments[1] +
                      " on this file system (" + fileSystemTypeOf(".") +
                      "): " + std::strerror(moved.error) + "; it keeps its name");
}

void deleteCommand(InterpreterState& state, const std::vector<std::string>& arguments,
                   DirectorySnapshot& directory) {
    if (arguments.empty()) {
        writeMessage(state, parameterMissing);
        return;
    }
    if (tooManyParameters(state, arguments, 1))
        return;
    switch (state.changes.removeCreatedFile(arguments[0], &directory)) {
    case Removal::removed:
        return;
    case Removal::gone:
        writeMessage(state, fileNotFound);
        return;
    case Removal::refused:
        writeMessage(state, accessDenied);
        return;
    case Removal::notCreated:
        break;
    }
    auto entry = findEntryInAnyCaseByStatus(".", arguments[0], isRegularEntry, &directory);
    if (!entry) {
        writeMessage(state, fileNotFound);
        return;
    }
    if (::unlink(entry->c_str()) != 0)
        writeMessage(state, accessDenied);
    else
        directory.noteRemoved(*entry);
}

Listing directoryCommand(InterpreterState& state, const std::vector<std::string>& arguments,
                         int outputFd, DirectorySnapshot& directory) {
    std::string pattern;
    std::size_t patterns = 0;
    for (const auto& argument : arguments) {
        if (argument.front() == '/') {
            // Only the bare form is known; it is the listing given in any case.
            if (upperCase(argument) != "/B") {
                writeMessage(state, "Invalid switch - " + argument);
                return {};
            }
        } else if (++patterns > 1) {
            writeMessage(state, "Too many parameters - " + argument);
            return {};
        } else {
            pattern = argument;
        }
    }
    if (pattern.empty())
        pattern = "*.*";
    else if (pattern.find('.') == std::string::npos)
        pattern += ".*"; // as DIR reads "NAME": every extension

    // The names in DIR's order, each with its line end; what DOS could not hold or is no regular
    // file is left out. A directory that cannot be read whole lists nothing: a list of some of
    // its names is never given as the listing.
    std::vector<PackedName> found;
    int readError = 0;
    const auto entries = directory.entriesMatching(compileDosPattern(pattern), found, &readError);
    if (readError != 0) {
        writeMessage(state, readFailure(readError));
        return {.readError = readError};
    }
    // Each name is spelt straight into the listing, where the next one overwrites it if it is
    // left out: room for every name at its longest and its line end, not cleared first.
    const std::unique_ptr<char[]> room(new char[entries.size() * (PackedName::longest + 2)]);
    std::size_t used = 0;
    for (const PackedName& entry : entries) {
        char* at = room.get() + used;
        const std::size_t length = entry.copyTo(at);
        const std::string_view name(at, length);
        const unsigned char type = entry.type();
        bool regular = type == DT_REG ||
                       ((type == DT_UNKNOWN || type == DT_LNK) && isRegularFile(std::string(name)));
        if (isDosName(name) && regular) {
            at[length] = '\r';
            at[length + 1] = '\n';
            used += length + 2;
        }
    }
    const std::string_view listing(room.get(), used);
    if (listing.empty()) {
        writeMessage(state, fileNotFound); // to the screen: the listing stays empty
        return {};
    }
    errno = 0;
    if (writeOutput(state.signals, state.descriptorFor(outputFd), listing) == listing.size())
        return {};
    return {.writeError = errno != 0 ? errno : EIO};
}

} // namespace mb
