#include "dos/file_moves.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace mb {

namespace {

int renameNoReplaceCall(const char* from, const char* to) noexcept {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
    return int(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
#endif
}

// The errors of a file system that lacks a way of renaming or linking, not of the names.
bool isUnsupported(int error) noexcept {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

bool sameFile(const struct stat& a, const struct stat& b) noexcept {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool entryHolds(const char* name, const struct stat& file) noexcept {
    struct stat st;
    return ::lstat(name, &st) == 0 && sameFile(st, file);
}

int failure() noexcept {
    return errno != 0 ? errno : EIO;
}

// A hard link under the new name (which fails when the name exists) and the removal of the old.
int linkAndUnlink(const char* from, const char* to) noexcept {
    if (::link(from, to) != 0)
        return failure();
    if (::unlink(from) != 0) {
        const int error = failure();
        ::unlink(to);
        return error;
    }
    return 0;
}

// The new name reserved by an empty file made exclusively (which fails when the name exists),
// then from renamed onto that file, and onto nothing else: a plain rename replaces its target.
int renameOntoPlaceholder(const char* from, const char* to) noexcept {
    struct stat source;
    if (::lstat(from, &source) != 0)
        return failure();
    int fd;
    do {
        fd = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return failure();
    // Kept open until the move is over: an end that comes in the middle knows the placeholder as
    // its own by that (isPlaceholderHere).
    struct stat placeholder;
    int error = ::fstat(fd, &placeholder) == 0 ? 0 : EIO;
    // Only while the name still holds the placeholder, and the old name the file.
    if (error == 0 && (!entryHolds(to, placeholder) || !entryHolds(from, source)))
        error = EEXIST;
    else if (error == 0 && ::rename(from, to) != 0)
        error = failure();
    if (error != 0 && entryHolds(to, placeholder))
        ::unlink(to);
    ::close(fd);
    return error;
}

} // namespace

MoveOutcome renameNoReplace(const char* from, const char* to) noexcept {
    if (renameNoReplaceCall(from, to) == 0)
        return {};
    if (!isUnsupported(errno))
        return {failure()};
    const int linked = linkAndUnlink(from, to);
    // EPERM: a file system without hard links (FAT, and most through FUSE), or links that the
    // system refuses for files of another user.
    if (linked != EPERM && linked != EMLINK && !isUnsupported(linked))
        return {linked};
    const int error = renameOntoPlaceholder(from, to);
    return {error, error != 0 && error != ENOENT && error != EEXIST};
}

bool isHeldHereSignalSafe(const char* name) noexcept {
    struct stat entry;
    if (::lstat(name, &entry) != 0 || !S_ISREG(entry.st_mode))
        return false;
    constexpr int mostDescriptors = 1 << 16;
    rlimit limit{};
    const int last =
        ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < rlim_t(mostDescriptors)
            ? int(limit.rlim_cur)
            : mostDescriptors;
    for (int fd = 0; fd < last; ++fd) {
        struct stat open;
        if (::fstat(fd, &open) == 0 && sameFile(open, entry))
            return true;
    }
    return false;
}

bool removePlaceholderSignalSafe(const char* name) noexcept {
    // A placeholder is empty, and held open from its making to the end of its move.
    struct stat entry;
    return ::lstat(name, &entry) == 0 && S_ISREG(entry.st_mode) && entry.st_size == 0 &&
           isHeldHereSignalSafe(name) && ::unlink(name) == 0;
}

MoveOutcome renameNoReplace(const std::string& from, const std::string& to) {
    return renameNoReplace(from.c_str(), to.c_str());
}

ErrorNumber moveErrorNumber(int error) {
    switch (error) {
    case EEXIST:
    case ENOTEMPTY:
        return ErrorNumber::fileAlreadyExists;
    case ENOENT:
        return ErrorNumber::fileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return ErrorNumber::permissionDenied;
    case ENOSPC:
    case EDQUOT:
        return ErrorNumber::diskFull;
    case EIO:
        return ErrorNumber::deviceIOError;
    default:
        return ErrorNumber::pathFileAccessError;
    }
}

} // namespace mb
