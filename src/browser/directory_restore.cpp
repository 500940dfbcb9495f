#include "browser/directory_restore.h"

#include "dos/file_moves.h"
#include "interpreter/directory_changes.h"
#include "interpreter/interpreter.h"

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace mb {
namespace {

volatile std::sig_atomic_t byNamesAlone = 0;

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

void prepareDirectoryRestore() {
    byNamesAlone = commandsGoToComspec() ? 1 : 0;
}

void undoDirectoryChange() {
    if (byNamesAlone) {
        undoByNames();
        return;
    }
    // As the quit's "del dirlist.kvq" and "REN newboard.kvq newboard.map" in the built-in
    // interpreter: the list file this run wrote, and the game's file put back as it was spelt.
    removeCreatedFile(listFileName);
    renameFile(gameBackupName, gameFileName);
}

void undoDirectoryChangeNow() noexcept {
    if (byNamesAlone) {
        undoByNames();
        return;
    }
    removeCreatedFileNow(listFileName);
    renameFileBackNow(gameBackupName, gameFileName);
}

} // namespace mb
