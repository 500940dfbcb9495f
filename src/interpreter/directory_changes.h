// What the built-in interpreter changed in the current directory during this run, each file known
// by its identity (device and inode): the files that its redirections created and wrote whole,
// and the files that REN moved. A name of this record stands for the file recorded under it and
// for no other, so that the commands that undo a change (DEL of a file a redirection made, REN of
// a moved file back to its old name) and the undoing on any other end of the program act on
// exactly the files this run made and moved, whatever else the directory holds in other letter
// cases and whatever a program did meanwhile.
#pragma once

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

// A redirection created the file open on fd (of identity file) under name in the current directory;
// or it could not create the file, or not write it whole, and left none. The record holds a created
// file open (a descriptor closed on exec) until it is removed. noteFileCreated returns 0, or the
// error that kept the file from being held (no descriptor free): the file is then not recorded, as
// after noteFileNotCreated, and is the caller's to remove.
int noteFileCreated(std::string_view name, int fd, FileIdentity file);
void noteFileNotCreated(std::string_view name);
// Whether fd is open on the file that the last redirection to name (in any letter case) created
// and wrote whole.
bool isCreatedFile(std::string_view name, int fd);
// The same for the file of the given identity.
bool isCreatedFile(std::string_view name, FileIdentity file);

enum class Removal {
    notCreated, // no redirection of this run created a file under the name
    removed,
    gone,   // the file it created is not under the name any more (in any letter case)
    refused // the system did not let it be removed
};
// Removes the file that a redirection created under name, looked up in its exact spelling first,
// then in any letter case, and only when it is that file. Anything else under the name stays.
// The snapshot of the current directory, when given, is used and kept up to date.
Removal removeCreatedFile(std::string_view name, DirectorySnapshot* snapshot = nullptr);

// REN: renames the file source, found in its exact spelling first, then in any letter case (never
// a directory), to target in the current directory. When source names a file that an earlier
// rename of this run moved from a name equal to target in any letter case, it is that file, and
// only that file, that goes back, under the spelling it had. Never replaces an entry: two names
// that differ in letter case are two files, and the system refuses a target that exists. False,
// with nothing changed, when there is nothing to rename or the target is taken. The snapshot, when
// given, as for removeCreatedFile.
bool renameFile(std::string_view source, std::string_view target,
                DirectorySnapshot* snapshot = nullptr);

// The record made empty, as at the start of a run; for whoever changes the current directory.
void forgetDirectoryChanges();

// The same undoing for an end that may not allocate (a fatal signal's handler): system calls
// alone, by the names recorded. The file that a redirection of this run created under name (in
// any letter case) is removed when its recorded name still holds it; the last file that REN moved
// from target to source goes back under its old spelling, never replacing an entry. False when
// nothing was done.
bool removeCreatedFileNow(const char* name) noexcept;
bool renameFileBackNow(const char* source, const char* target) noexcept;

} // namespace mb
