#include "dos/builtin_commands.h"
#include "dos/dos_patterns.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace mb {

namespace {

constexpr std::string_view duplicateOrNotFound = "Duplicate file name or file not found";
constexpr std::string_view fileNotFound = "File not found";
constexpr std::string_view parameterMissing = "Required parameter missing";

bool isDirectory(const std::string& name) {
    struct stat st;
    return ::lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int renameNoReplaceCall(const char* from, const char* to) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
    return int(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
#endif
}

// Renames without ever replacing an existing entry. Where the file system cannot rename that way,
// a hard link under the new name (which fails when the name exists) and the removal of the old.
bool renameNoReplace(const std::string& from, const std::string& to) {
    if (renameNoReplaceCall(from.c_str(), to.c_str()) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOTSUP)
        return false;
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    if (::unlink(from.c_str()) != 0) {
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

bool tooManyParameters(const std::vector<std::string>& arguments, std::size_t allowed) {
    if (arguments.size() <= allowed)
        return false;
    writeMessage("Too many parameters - " + arguments[allowed]);
    return true;
}

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.remove_prefix(std::size_t(n));
    }
}

} // namespace

void renameCommand(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) {
        writeMessage(parameterMissing);
        return;
    }
    if (tooManyParameters(arguments, 2))
        return;
    const std::string& newName = arguments[1];
    // Only a name in the current directory: never a move elsewhere, never "." or "..".
    if (newName.find('/') != std::string::npos || newName == "." || newName == "..") {
        writeMessage(duplicateOrNotFound);
        return;
    }
    auto entries = directoryEntries(".");
    auto source =
        findEntry(entries, arguments[0], [](const std::string& e) { return !isDirectory(e); });
    // The DOS file system knows no letter case: a name that differs only in case is taken.
    bool targetTaken = std::any_of(entries.begin(), entries.end(), [&](const std::string& e) {
        return equalsIgnoringCase(e, newName);
    });
    if (!source || targetTaken || !renameNoReplace(*source, newName))
        writeMessage(duplicateOrNotFound);
}

void deleteCommand(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        writeMessage(parameterMissing);
        return;
    }
    if (tooManyParameters(arguments, 1))
        return;
    auto entry = findEntry(directoryEntries("."), arguments[0], isRegularFile);
    if (!entry) {
        writeMessage(fileNotFound);
        return;
    }
    if (::unlink(entry->c_str()) != 0)
        writeMessage("Access denied");
}

void directoryCommand(const std::vector<std::string>& arguments, int outputFd) {
    std::string pattern;
    std::size_t patterns = 0;
    for (const auto& argument : arguments) {
        if (argument.front() == '/') {
            // Only the bare form is known; it is the listing given in any case.
            if (!equalsIgnoringCase(argument, "/B")) {
                writeMessage("Invalid switch - " + argument);
                return;
            }
        } else if (++patterns > 1) {
            writeMessage("Too many parameters - " + argument);
            return;
        } else {
            pattern = argument;
        }
    }
    if (pattern.empty())
        pattern = "*.*";
    else if (pattern.find('.') == std::string::npos)
        pattern += ".*"; // as DIR reads "NAME": every extension

    std::vector<std::string> names;
    for (auto& entry : directoryEntries(".")) {
        if (isDosName(entry) && matchesDosPattern(pattern, entry) && isRegularFile(entry))
            names.push_back(std::move(entry));
    }
    if (names.empty()) {
        writeMessage(fileNotFound); // to the screen: the listing stays empty
        return;
    }
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return upperCased(a) < upperCased(b);
    });
    std::string listing;
    for (const auto& name : names) {
        listing += name;
        listing += "\r\n";
    }
    writeAll(outputFd, listing);
}

} // namespace mb
