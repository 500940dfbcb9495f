#include "browser/directory_restore.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace mb {
namespace {

bool exists(const char* name) {
    struct stat st;
    return lstat(name, &st) == 0;
}

// Moves from to to, never replacing a file that is there.
void moveWithoutReplacing(const char* from, const char* to) {
    if (syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return;
    if (errno == EINVAL || errno == ENOSYS) {
        if (link(from, to) == 0)
            unlink(from);
    }
}

} // namespace

void undoDirectoryChange() {
    unlink(listFileName);
    if (!exists(gameFileName) && exists(gameBackupName))
        moveWithoutReplacing(gameBackupName, gameFileName);
}

} // namespace mb
