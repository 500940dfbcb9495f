/*
 * Answers questions about a host path's kind straight from the system, keeping no state, so an
 * answer holds only for the moment of the look. The tests by name turn a failed look into false,
 * whatever its cause. The tests by entry start from a status already fetched, such as one statusOf
 * filled, and save a system call unless it is a link's.
 */
#include "dos/file_kinds.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
    // stat follows links, so a dangling link fails here and counts as no regular file.
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isExecutableFile(const std::string& name) {
    return isRegularFile(name) && ::access(name.c_str(), X_OK) == 0;
}

bool isRegularEntry(const std::string& name, const struct stat& entry) {
    // A link's own mode says nothing of its target, so only then is the name looked up again.
    return S_ISLNK(entry.st_mode) ? isRegularFile(name) : S_ISREG(entry.st_mode);
}

bool isExecutableEntry(const std::string& name, const struct stat& entry) {
    return isRegularEntry(name, entry) && ::access(name.c_str(), X_OK) == 0;
}

int statusOf(int fd, const char* path, struct stat& st, StatusWanted wanted) {
    const bool ofFd = path[0] == '\0';
    if (wanted == StatusWanted::withoutLengthAndTimes) {
        constexpr unsigned int fields = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_INO;
        struct statx sx {};
        const int failed =
            ::statx(fd, path, ofFd ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW, fields, &sx);
        // A file system may succeed yet fill fewer fields; such a partial answer falls through to
        // the whole look.
        if (failed == 0 && (sx.stx_mask & fields) == fields) {
            // Clears what is not copied below, the link count included.
            st = {};
            st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
            st.st_ino = sx.stx_ino;
            st.st_mode = sx.stx_mode;
            st.st_uid = sx.stx_uid;
            st.st_gid = sx.stx_gid;
            st.st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
            return 0;
        }
        // The entry's own errors are the whole look's too; statx itself missing (ENOSYS) or
        // refused (EPERM from a sandbox's filter, EINVAL), or a file system that gave less:
        // the whole look.
        if (failed != 0 && errno != ENOSYS && errno != EPERM && errno != EINVAL)
            return -1;
    }
    return ofFd ? ::fstat(fd, &st) : ::fstatat(fd, path, &st, AT_SYMLINK_NOFOLLOW);
}

} // namespace mb
