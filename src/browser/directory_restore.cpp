#include "browser/directory_restore.h"

#include "dos/file_moves.h"
#include "interpreter/directory_changes.h"
#include "interpreter/interpreter.h"

#include <cerrno>
#include <cstring>
#include <string>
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

void checkDirectoryPutBack(DirectoryChanges& changes, CallSite at) {
    if (changes.followsNothing())
        return;
    errno = 0;
    if (changes.removeCreatedFile(listFileName) == Removal::refused) {
        const int error = errno != 0 ? errno : EACCES;
        raiseRunError(
            moveErrorNumber(error),
            std::string(listFileName) + " could not be removed (" + std::strerror(error) + ")", at);
    }
    const auto moved = changes.fileMovedFrom(gameFileName);
    if (!moved)
        return;
    const MoveOutcome back =
        moved->now.empty() ? MoveOutcome{ENOENT} : changes.renameFile(moved->now, moved->from);
    if (back)
        return;
    std::string detail =
        moved->from + " could not be put back (" + std::strerror(back.error) + "): ";
    detail += moved->now.empty()
                  ? std::string("it is no longer in the directory as ") + gameBackupName
                  : "it is now " + moved->now;
    raiseRunError(moveErrorNumber(back.error), std::move(detail), at);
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
