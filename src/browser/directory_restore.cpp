#include "browser/directory_restore.h"

#include "dos/file_kinds.h"
#include "dos/file_moves.h"

#include <unistd.h>

namespace mb {
void undoDirectoryChange() {
    unlink(listFileName);
    if (!entryExists(gameFileName) && entryExists(gameBackupName))
        renameNoReplace(gameBackupName, gameFileName);
}

} // namespace mb
