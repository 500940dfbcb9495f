#include "dos/file_moves.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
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

} // namespace

// Renames without ever replacing an existing entry. Where the file system cannot rename that way,
// a hard link under the new name (which fails when the name exists) and the removal of the old.
bool renameNoReplace(const char* from, const char* to) noexcept {
    if (renameNoReplaceCall(from, to) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOTSUP)
        return false;
    if (::link(from, to) != 0)
        return false;
    if (::unlink(from) != 0) {
        ::unlink(to);
        return false;
    }
    return true;
}

bool renameNoReplace(const std::string& from, const std::string& to) {
    return renameNoReplace(from.c_str(), to.c_str());
}

} // namespace mb
