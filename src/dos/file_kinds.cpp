/*
 * Tells kinds of entries apart with lstat, which sees a link itself, and stat, which follows it; a
 * call that fails, for whatever reason, counts as no.
 */
#include "dos/file_kinds.h"

#include <sys/stat.h>
#include <unistd.h>

namespace mb {

bool entryExists(const std::string& name) {
    struct stat st;
    return ::lstat(name.c_str(), &st) == 0;
}

bool isDirectory(const std::string& name) {
    struct stat st;
    return ::lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& name) {
    struct stat st;
    // A dangling link makes stat fail, so it is no regular file, though entryExists finds it.
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isExecutableFile(const std::string& name) {
    return isRegularFile(name) && ::access(name.c_str(), X_OK) == 0;
}

bool isRegularEntry(const std::string& name, const struct stat& entry) {
    return S_ISLNK(entry.st_mode) ? isRegularFile(name) : S_ISREG(entry.st_mode);
}

bool isExecutableEntry(const std::string& name, const struct stat& entry) {
    return isRegularEntry(name, entry) && ::access(name.c_str(), X_OK) == 0;
}

} // namespace mb
