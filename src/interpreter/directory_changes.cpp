/*
 * Remembers which files of the current directory were created and which were renamed, so that they
 * can later be removed or given back their old names, in ordinary code or through the methods
 * marked SignalSafe. The records sit in two fixed arrays, created_ and moves_, with a file's name,
 * its device and inode, and a descriptor that holds it. A new file is announced first and
 * confirmed later: noteFileToBeCreated then noteFileCreated, or noteFileToBeNamed then
 * holdCreatedFile. Once the identity is known, it decides which entry is removed or renamed back,
 * whatever letter case the name has by then. Names are relative, so the records hold good only
 * while the current directory stays the same.
 */
#include "interpreter/directory_changes.h"

#include "base/posix_io.h"
#include "base/texts.h"
#include "dos/directory_snapshot.h"
#include "dos/file_kinds.h"
#include "dos/file_moves.h"
#include "dos/file_names.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace mb {
namespace {

// Uses lstat, so a symbolic link is compared as itself and not as the file it points to. A name
// that cannot be looked up counts as not holding the file.
bool holds(const char* name, FileIdentity file) noexcept {
    struct stat st;
    return ::lstat(name, &st) == 0 && st.st_dev == file.device && st.st_ino == file.inode;
}

// Measures before it copies, so a name that does not fit leaves the buffer untouched. N includes
// the final NUL: with N = 4, "abc" fits and "abcd" is refused.
template <std::size_t N> bool copyNameSignalSafe(char (&to)[N], const char* name) noexcept {
    std::size_t n = 0;
    for (; name[n] != '\0'; ++n)
        if (n + 1 >= N)
            return false;
    for (std::size_t i = 0; i <= n; ++i)
        to[i] = name[i];
    return true;
}

// A NUL inside the name is refused because the stored name is later read as a C string and would
// end there, naming another file.
template <std::size_t N> bool copyName(char (&to)[N], std::string_view name) {
    if (name.size() >= N || name.find('\0') != std::string_view::npos)
        return false;
    name.copy(to, name.size());
    to[name.size()] = '\0';
    return true;
}

FileIdentity identityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino};
}

// The entry of the current directory that stands for name and holds the given file.
std::optional<std::string> entryHolding(std::string_view name, FileIdentity file,
                                        DirectorySnapshot* snapshot) {
    return findEntryInAnyCaseByStatus(
        ".", name,
        [&](const std::string&, const struct stat& entry) { return identityOf(entry) == file; },
        snapshot);
}

MoveOutcome renameNoted(const std::string& from, const std::string& to,
                        DirectorySnapshot* snapshot) {
    // The snapshot hears of the rename only once it has succeeded, so a failed one leaves its list
    // as it was.
    const MoveOutcome moved = renameNoReplace(from, to);
    if (moved && snapshot)
        snapshot->noteRenamed(from, to);
    return moved;
}

// Where names in any letter case are one (FAT), the look at a name finds the file under the
// spelling asked for: the spelling the file has is the directory's own entry for it.
std::string spellingInDirectory(const std::string& name, DirectorySnapshot* snapshot) {
    std::vector<std::string> spellings;
    if (snapshot != nullptr) {
        spellings = snapshot->entriesInAnyCase(name);
    } else if (DIR* directory = ::opendir(".")) {
        while (const dirent* entry = ::readdir(directory))
            if (equalInAnyCase(entry->d_name, name))
                spellings.emplace_back(entry->d_name);
        ::closedir(directory);
    }
    // With no entry seen, or one spelt exactly as asked, there is nothing to correct. If "a.txt"
    // was asked for and the directory lists only "A.TXT", the code goes on and returns "A.TXT".
    if (spellings.empty() || std::find(spellings.begin(), spellings.end(), name) != spellings.end())
        return name;
    // There a name has one entry in all its spellings (and a FUSE file system may number the
    // spellings' inodes apart).
    if (spellings.size() == 1)
        return spellings.front();
    // Several spellings and none of them the one asked for: the entry with the same device and
    // inode is taken.
    const auto file = identityOfEntry(name);
    for (const std::string& spelling : spellings)
        if (identityOfEntry(spelling) == file)
            return spelling;
    return name;
}

} // namespace

std::optional<FileIdentity> identityOfEntry(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return identityOf(st);
}

std::optional<FileIdentity> identityOfOpenFile(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return identityOf(st);
}

DirectoryChanges::~DirectoryChanges() {
    for (Entry& entry : created_)
        release(entry);
    for (Entry& entry : moves_)
        release(entry);
}

// Clearing both fields makes a second call on the same entry harmless: the descriptor is not
// closed twice. The file on disk is not touched.
void DirectoryChanges::release(Entry& entry) {
    if (entry.live && entry.heldFd >= 0)
        ::close(entry.heldFd);
    entry.live = 0;
    entry.heldFd = -1;
}

DirectoryChanges::Entry* DirectoryChanges::freeEntry(Entry (&entries)[capacity]) {
    for (Entry& entry : entries)
        if (!entry.live)
            return &entry;
    return nullptr;
}

// Also finds entries marked removed or pending; callers check those marks themselves. A name has
// at most one live entry here, since startCreatedEntry drops the former one first.
DirectoryChanges::Entry* DirectoryChanges::createdEntry(std::string_view name) {
    for (Entry& entry : created_)
        if (entry.live && equalInAnyCase(entry.name, name))
            return &entry;
    return nullptr;
}

const DirectoryChanges::Entry* DirectoryChanges::createdEntry(std::string_view name) const {
    return const_cast<DirectoryChanges*>(this)->createdEntry(name);
}

// Returns 0 or an error number: ENFILE when all slots are live, ENAMETOOLONG when the name cannot
// be stored. The earlier record of the name is gone even then.
int DirectoryChanges::startCreatedEntry(std::string_view name, FileIdentity file, bool pending) {
    noteFileNotCreated(name); // the name stands for this file alone from now on
    Entry* entry = freeEntry(created_);
    if (entry == nullptr)
        return ENFILE;
    if (!copyName(entry->name, name))
        return ENAMETOOLONG;
    entry->oldName[0] = '\0';
    entry->file = file;
    entry->heldFd = -1;
    entry->order = 0;
    entry->removed = false;
    entry->pending = pending ? 1 : 0;
    // Set last: the lookups, the signal-safe ones included, pass over the slot until its other
    // fields are filled.
    entry->live = 1;
    return 0;
}

int DirectoryChanges::noteFileToBeNamed(std::string_view name, FileIdentity file) {
    return startCreatedEntry(name, file, false);
}

// Ties the record to the file by an open descriptor. While that is open the inode number cannot be
// given to a new file, so device and inode keep meaning this one. On failure after the entry is
// found, the record is dropped, and the file no longer counts as created here.
int DirectoryChanges::holdCreatedFile(std::string_view name) {
    Entry* entry = createdEntry(name);
    if (entry == nullptr || entry->removed)
        return ENOENT;
    // What the identity needs, and no more: never a descriptor that could write.
    const int held = openRetrying(entry->name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    const int error = held < 0                                  ? (errno != 0 ? errno : EBADF)
                      : identityOfOpenFile(held) != entry->file ? EEXIST
                                                                : 0;
    if (error != 0) {
        if (held >= 0)
            ::close(held);
        release(*entry);
        return error;
    }
    if (entry->heldFd >= 0)
        ::close(entry->heldFd);
    entry->heldFd = held;
    return 0;
}

// The identity is still unknown, so it stays empty and the entry is pending: isCreatedFile denies
// it and removeCreatedFile answers gone until noteFileCreated fills it in.
int DirectoryChanges::noteFileToBeCreated(std::string_view name) {
    return startCreatedEntry(name, {}, true);
}

int DirectoryChanges::noteFileCreated(std::string_view name, FileIdentity file) {
    if (Entry* entry = createdEntry(name); entry != nullptr && entry->pending) {
        entry->file = file;
        // Cleared after the identity is stored, because removeCreatedFileSignalSafe compares
        // identities as soon as the entry is no longer pending.
        entry->pending = 0;
        return holdCreatedFile(name);
    }
    if (const int error = noteFileToBeNamed(name, file))
        return error;
    return holdCreatedFile(name);
}

void DirectoryChanges::noteFileNotCreated(std::string_view name) {
    if (Entry* entry = createdEntry(name))
        release(*entry);
}

bool DirectoryChanges::isCreatedFile(std::string_view name, int fd) const {
    auto file = identityOfOpenFile(fd);
    return file && isCreatedFile(name, *file);
}

bool DirectoryChanges::isCreatedFile(std::string_view name, FileIdentity file) const {
    const Entry* entry = createdEntry(name);
    return entry != nullptr && !entry->removed && !entry->pending && file == entry->file;
}

Removal DirectoryChanges::removeCreatedFile(std::string_view name, DirectorySnapshot* snapshot) {
    Entry* created = createdEntry(name);
    if (created == nullptr)
        return Removal::notCreated;
    // A removed entry stays live for this answer. With notCreated instead, deleteCommand would go
    // on to delete whatever regular file now bears the name.
    if (created->removed || created->pending)
        return Removal::gone;
    auto entry = entryHolding(name, created->file, snapshot);
    if (!entry)
        return Removal::gone;
    if (::unlink(entry->c_str()) != 0)
        return Removal::refused;
    if (snapshot)
        snapshot->noteRemoved(*entry);
    // Marked before the descriptor closes: after that the inode number may be used again, and a
    // new file must not pass for this one.
    created->removed = true;
    ::close(std::exchange(created->heldFd, -1));
    return Removal::removed;
}

// Looks for the move that a rename from source to target would undo. After A.TXT became B.TXT the
// record has name B.TXT and oldName A.TXT, so lastMove("B.TXT", "A.TXT") finds it. Of several
// matches the one with the highest order, the latest, wins.
DirectoryChanges::Entry* DirectoryChanges::lastMove(std::string_view source,
                                                    std::string_view target) noexcept {
    Entry* last = nullptr;
    for (Entry& move : moves_)
        if (move.live && equalInAnyCase(move.name, source) &&
            equalInAnyCase(move.oldName, target) && (last == nullptr || move.order > last->order))
            last = &move;
    return last;
}

MoveOutcome DirectoryChanges::renameFile(std::string_view source, std::string_view target,
                                         DirectorySnapshot* snapshot) {
    // Only a name in the current directory: never a move elsewhere, never "." or "..".
    if (target.empty() || target.find('/') != std::string_view::npos || target == "." ||
        target == "..")
        return {EINVAL};
    // Undoing a recorded move gives the file its recorded spelling, not the one typed in target.
    // The record is released only if that succeeds, so a failed attempt can be repeated.
    if (Entry* move = lastMove(source, target)) {
        auto entry = entryHolding(source, move->file, snapshot);
        if (!entry)
            return {ENOENT};
        const MoveOutcome back = renameNoted(*entry, move->oldName, snapshot);
        if (back)
            release(*move);
        return back;
    }
    Entry* free = freeEntry(moves_);
    auto entry = findEntryInAnyCase(
        ".", source, [](const std::string& e) { return !isDirectory(e); }, snapshot);
    if (!entry)
        return {ENOENT};
    entry = spellingInDirectory(*entry, snapshot);
    // Reported only after the source was found, so a missing source gives ENOENT even when no slot
    // is free.
    if (free == nullptr)
        return {ENFILE};
    // The slot is not live yet, so a name that does not fit needs no undoing.
    if (!copyName(free->name, target) || !copyName(free->oldName, *entry))
        return {ENAMETOOLONG};
    // Held before it moves, so that what moves is the file held.
    const int held = openRetrying(entry->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    auto file = held >= 0 ? identityOfOpenFile(held) : std::nullopt;
    // The name is looked up again after the open; if it now stands for another file than the one
    // held, nothing is moved.
    if (!file || identityOfEntry(*entry) != file) {
        if (held >= 0)
            ::close(held);
        return {ENOENT};
    }
    // Recorded before it moves, and forgotten only when it did not: an end at any moment, a fatal
    // signal's included, finds the file wherever it is.
    free->file = *file;
    free->heldFd = held;
    free->order = ++moveCount_;
    free->removed = false;
    free->live = 1;
    const MoveOutcome moved = renameNoted(*entry, std::string(target), snapshot);
    if (!moved)
        release(*free);
    return moved;
}

std::optional<DirectoryChanges::MovedFile>
DirectoryChanges::fileMovedFrom(std::string_view oldName) const {
    const Entry* last = nullptr;
    for (const Entry& move : moves_)
        if (move.live && equalInAnyCase(move.oldName, oldName) &&
            (last == nullptr || move.order > last->order))
            last = &move;
    if (last == nullptr)
        return std::nullopt;
    // The second name is empty when the file is no longer found under the name it was moved to, in
    // any letter case.
    return MovedFile{last->oldName,
                     entryHolding(last->name, last->file, nullptr).value_or(std::string())};
}

bool DirectoryChanges::removeCreatedFileSignalSafe(const char* name) noexcept {
    for (Entry& entry : created_) {
        char found[nameSize];
        if (!entry.live || entry.removed || !equalInAnyCase(entry.name, name))
            continue;
        // A pending entry has no identity to compare, so isHeldHereSignalSafe decides by its name;
        // otherwise the entry must hold the recorded file.
        if (entry.pending
                ? !isHeldHereSignalSafe(entry.name) || !copyNameSignalSafe(found, entry.name)
                : !findHoldingSignalSafe(entry.name, entry.file, found))
            continue;
        if (::unlink(found) != 0)
            return false;
        entry.removed = true;
        return true;
    }
    return false;
}

bool DirectoryChanges::renameFileBackSignalSafe(const char* source, const char* target) noexcept {
    Entry* last = lastMove(source, target);
    if (last == nullptr)
        return false;
    char found[nameSize];
    if (!findHoldingSignalSafe(last->name, last->file, found)) {
        removePlaceholderSignalSafe(last->name); // a move aside cut short in the middle
        return false;
    }
    removePlaceholderSignalSafe(last->oldName); // a move back cut short in the middle
    if (!renameNoReplace(found, last->oldName))
        return false;
    last->live = 0;
    return true;
}

bool DirectoryChanges::findHoldingSignalSafe(const char* name, FileIdentity file,
                                             char (&found)[nameSize]) noexcept {
    if (holds(name, file))
        return copyNameSignalSafe(found, name);
    // Renamed meanwhile to another letter case (by the player, or a program): the entries of the
    // current directory read straight with getdents64.
    const int directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return false;
    // The kernel lays out its records on 8-byte boundaries, and the block is read in place as
    // dirent64. It lies on the stack because opendir would allocate memory, which a signal handler
    // must not do.
    alignas(8) char block[4096];
    bool matched = false;
    for (;;) {
        const long got = ::syscall(SYS_getdents64, directory, block, sizeof block);
        // Zero is the end of the directory and a negative value an error; both end the search
        // without a match.
        if (got <= 0)
            break;
        for (long at = 0; at < got && !matched;) {
            const auto* entry = static_cast<const dirent64*>(static_cast<const void*>(block + at));
            // Records differ in length, so each one tells where the next begins.
            at += entry->d_reclen;
            matched = equalInAnyCase(entry->d_name, name) && holds(entry->d_name, file) &&
                      copyNameSignalSafe(found, entry->d_name);
        }
        if (matched)
            break;
    }
    ::close(directory);
    return matched;
}

} // namespace mb
