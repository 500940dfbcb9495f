// What the built-in interpreter changed in the current directory during this run, each file known
// by its identity (device and inode): the files that its redirections created and wrote whole,
// and the files that REN moved. A name of this record stands for the file recorded under it and
// for no other, so that the commands that undo a change (DEL of a file a redirection made, REN of
// a moved file back to its old name) and the undoing on any other end of the program act on
// exactly the files this run made and moved, whatever else the directory holds in other letter
// cases and whatever a program did meanwhile.
#pragma once

#include "dos/file_moves.h"

#include <csignal>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace mb {

class DirectorySnapshot;

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of a directory entry itself (a link is not followed), or of an open file.
std::optional<FileIdentity> identityOfEntry(const std::string& path);
std::optional<FileIdentity> identityOfOpenFile(int fd);

enum class Removal {
    notCreated, // no redirection of this run created a file under the name
    removed,
    gone,   // the file it created is not under the name any more (in any letter case)
    refused // the system did not let it be removed
};

// The record of one run, in fixed storage and plain data, so that a fatal signal's handler may
// read it (the ...SignalSafe members) while the normal end reads the very same entries. Each
// entry holds its file open (a descriptor closed on exec) for as long as it is recorded, so that
// the file's inode cannot be freed and given to another file that a program makes under the same
// name: device and inode then name it alone. An entry is written while not live and made live
// last, so that a handler that comes in the middle skips it.
class DirectoryChanges {
public:
    // More names than a run of the browser makes; a change past them is refused (below).
    static constexpr std::size_t capacity = 16;

    DirectoryChanges() = default;
    ~DirectoryChanges();
    DirectoryChanges(const DirectoryChanges&) = delete;
    DirectoryChanges& operator=(const DirectoryChanges&) = delete;

    // A redirection created the file of identity file under name in the current directory; or
    // it could not create the file, or not write it whole, and left none. The file is held by a
    // descriptor that can neither read nor write it (O_PATH), so that no writer's hold keeps the
    // file system from being remounted read-only. noteFileCreated returns 0, or the error that
    // kept the file from being held (no descriptor free, another file under the name already, a
    // name too long or a record full): the file is then not recorded, as after
    // noteFileNotCreated, and is the caller's to remove.
    int noteFileCreated(std::string_view name, FileIdentity file);
    // The same in two steps, for a file made without a name (O_TMPFILE) and then given it: the
    // record first, so that an end at any moment finds the file once it has its name; then,
    // named, the file held (on failure the record is dropped, as by noteFileNotCreated).
    int noteFileToBeNamed(std::string_view name, FileIdentity file);
    int holdCreatedFile(std::string_view name);
    // Where a file can only be made under its name at once (O_CREAT|O_EXCL): the record first,
    // before the open, without the identity that noteFileCreated then adds; until then an end by
    // a fatal signal takes the file under the name for this one when this process has it open.
    int noteFileToBeCreated(std::string_view name);
    void noteFileNotCreated(std::string_view name);
    // Whether fd is open on the file that the last redirection to name (in any letter case)
    // created and wrote whole.
    bool isCreatedFile(std::string_view name, int fd) const;
    // The same for the file of the given identity.
    bool isCreatedFile(std::string_view name, FileIdentity file) const;

    // Removes the file that a redirection created under name, looked up in its exact spelling
    // first, then in any letter case, and only when it is that file. Anything else under the
    // name stays. The snapshot of the current directory, when given, is used and kept up to date.
    Removal removeCreatedFile(std::string_view name, DirectorySnapshot* snapshot = nullptr);

    // REN: renames the file source, found in its exact spelling first, then in any letter case
    // (never a directory), to target in the current directory. When source names a file that an
    // earlier rename of this run moved from a name equal to target in any letter case, it is
    // that file, and only that file, that goes back, under the spelling it had. Never replaces
    // an entry: two names that differ in letter case are two files, and the system refuses a
    // target that exists. When it fails, nothing is changed: ENOENT when there is nothing to
    // rename, EEXIST when the target is taken, EINVAL when the target is no name of the current
    // directory, ENFILE or ENAMETOOLONG when the record cannot take it, or what the file system
    // said (renameNoReplace). The snapshot, when given, as for removeCreatedFile.
    MoveOutcome renameFile(std::string_view source, std::string_view target,
                           DirectorySnapshot* snapshot = nullptr);

    // The last file that REN moved away from oldName (in any letter case) and that has not gone
    // back: the name it had, and the entry that holds it now among the names equal in any letter
    // case to the one it was moved to ("" when none does); nullopt when no such move is recorded.
    struct MovedFile {
        std::string from;
        std::string now;
    };
    std::optional<MovedFile> fileMovedFrom(std::string_view oldName) const;

    // The same undoing for an end that may not allocate (a fatal signal's handler): system calls
    // alone, by the names recorded. The file that a redirection of this run created under name
    // (in any letter case) is removed when its recorded name, in any letter case, still holds it;
    // the last file that REN moved from target to source goes back from the name it has now (in
    // any letter case) under its old spelling, never replacing an entry. False when nothing was
    // done.
    bool removeCreatedFileSignalSafe(const char* name) noexcept;
    bool renameFileBackSignalSafe(const char* source, const char* target) noexcept;

    // Whether the commands of this run go to COMSPEC's interpreter, whose doings are not
    // recorded: then the end undoes its changes by their names alone. Set before the first
    // command.
    void setFollowsNothing(bool followsNothing) noexcept { followsNothing_ = followsNothing; }
    bool followsNothing() const noexcept { return followsNothing_ != 0; }

private:
    static constexpr std::size_t nameSize = 256; // NAME_MAX and its NUL

    struct Entry {
        // created: the name made; moved: the name moved to
        char name[nameSize];
        // moved: the name, in its spelling, moved from
        char oldName[nameSize];
        FileIdentity file;
        int heldFd;
        unsigned long order; // moves: the later one has the higher number
        // created: removed, so that the name never comes to stand for another file
        bool removed;
        // created: being made under its name, its identity not known yet (noteFileToBeCreated)
        volatile std::sig_atomic_t pending;
        volatile std::sig_atomic_t live;
    };

    // The entry of the current directory, equal to name in any letter case, that holds file,
    // copied to found. Async-signal-safe.
    static bool findHoldingSignalSafe(const char* name, FileIdentity file,
                                      char (&found)[nameSize]) noexcept;
    Entry* createdEntry(std::string_view name);
    const Entry* createdEntry(std::string_view name) const;
    Entry* lastMove(std::string_view source, std::string_view target) noexcept;
    static Entry* freeEntry(Entry (&entries)[capacity]);
    // A made file's entry, live: known by its identity, or pending until it is opened.
    int startCreatedEntry(std::string_view name, FileIdentity file, bool pending);
    static void release(Entry& entry);

    Entry created_[capacity]{};
    Entry moves_[capacity]{}; // in the order made
    unsigned long moveCount_ = 0;
    volatile std::sig_atomic_t followsNothing_ = 0;
};

} // namespace mb
