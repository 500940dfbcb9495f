#include "browser/directory_restore.h"

#include "dos/file_moves.h"

#include <sys/stat.h>
#include <unistd.h>

namespace mb {
namespace {

bool exists(const char* name) {
    struct stat st;
    return lstat(name, &st) == 0;
}

} // namespace

void undoDirectoryChange() {
    unlink(listFileName);
    if (!exists(gameFileName) && exists(gameBackupName))
        renameNoReplace(gameBackupName, gameFileName);
}

} // namespace mb
