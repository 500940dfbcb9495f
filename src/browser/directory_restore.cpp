#include "browser/directory_restore.h"

#include "dos/file_moves.h"
#include "interpreter/directory_changes.h"
#include "interpreter/interpreter.h"

#include <sys/stat.h>
#include <unistd.h>

namespace mb {
namespace {

bool entryThere(const char* name) noexcept {
    struct stat st;
    return ::lstat(name, &st) == 0;
}

// What COMSPEC's interpreter did is not known: the names as the commands gave them. System
// calls alone.
void undoByNames() noexcept {
    ::unlink(listFileName);
    if (!entryThere(gameFileName) && entryThere(gameBackupName))
        renameNoReplace(gameBackupName, gameFileName);
}

} // namespace

void prepareDirectoryRestore(DirectoryChanges& changes) {
    changes.setFollowsNothing(commandsGoToComspec());
}

void undoDirectoryChange(DirectoryChanges& changes) {
    if (changes.followsNothing()) {
        undoByNames();
        return;
    }
    // As the quit's "del dirlist.kvq" and "REN newboard.kvq newboard.map" in the built-in
    // interpreter: the list file this run wrote, and the game's file put back as it was spelt.
    changes.removeCreatedFile(listFileName);
    changes.renameFile(gameBackupName, gameFileName);
}

void undoDirectoryChangeSignalSafe(DirectoryChanges& changes) noexcept {
    if (changes.followsNothing()) {
        undoByNames();
        return;
    }
    changes.removeCreatedFileSignalSafe(listFileName);
    changes.renameFileBackSignalSafe(gameBackupName, gameFileName);
}

} // namespace mb
