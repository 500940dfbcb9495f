#include "browser/directory_restore.h"

#include "dos/file_kinds.h"
#include "dos/file_moves.h"
#include "interpreter/directory_changes.h"
#include "interpreter/interpreter.h"

#include <unistd.h>

namespace mb {
void undoDirectoryChange() {
    if (commandsGoToComspec()) {
        // What COMSPEC's interpreter did is not known: the names as the commands gave them.
        unlink(listFileName);
        if (!entryExists(gameFileName) && entryExists(gameBackupName))
            renameNoReplace(gameBackupName, gameFileName);
        return;
    }
    // As the quit's "del dirlist.kvq" and "REN newboard.kvq newboard.map" in the built-in
    // interpreter: the list file this run wrote, and the game's file put back as it was spelt.
    removeCreatedFile(listFileName);
    renameFile(gameBackupName, gameFileName);
}

} // namespace mb
