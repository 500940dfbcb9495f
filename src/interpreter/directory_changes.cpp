#include "interpreter/directory_changes.h"

#include "base/posix_io.h"
#include "base/texts.h"
#include "dos/directory_snapshot.h"
#include "dos/file_kinds.h"
#include "dos/file_moves.h"
#include "dos/file_names.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace mb {
namespace {

bool holds(const char* name, FileIdentity file) noexcept {
    struct stat st;
    return ::lstat(name, &st) == 0 && st.st_dev == file.device && st.st_ino == file.inode;
}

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
    const MoveOutcome moved = renameNoReplace(from, to);
    if (moved && snapshot)
        snapshot->noteRenamed(from, to);
    return moved;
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

DirectoryChanges::Entry* DirectoryChanges::createdEntry(std::string_view name) {
    for (Entry& entry : created_)
        if (entry.live && equalInAnyCase(entry.name, name))
            return &entry;
    return nullptr;
}

const DirectoryChanges::Entry* DirectoryChanges::createdEntry(std::string_view name) const {
    return const_cast<DirectoryChanges*>(this)->createdEntry(name);
}

int DirectoryChanges::noteFileCreated(std::string_view name, FileIdentity file) {
    noteFileNotCreated(name); // the name stands for this file alone from now on
    Entry* entry = freeEntry(created_);
    if (entry == nullptr)
        return ENFILE;
    if (!copyName(entry->name, name))
        return ENAMETOOLONG;
    // What the identity needs, and no more: never a descriptor that could write.
    const int held = openRetrying(entry->name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (held < 0)
        return errno != 0 ? errno : EBADF;
    if (identityOfOpenFile(held) != file) {
        ::close(held);
        return EEXIST;
    }
    entry->oldName[0] = '\0';
    entry->file = file;
    entry->heldFd = held;
    entry->order = 0;
    entry->removed = false;
    entry->live = 1;
    return 0;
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
    return entry != nullptr && !entry->removed && file == entry->file;
}

Removal DirectoryChanges::removeCreatedFile(std::string_view name, DirectorySnapshot* snapshot) {
    Entry* created = createdEntry(name);
    if (created == nullptr)
        return Removal::notCreated;
    if (created->removed)
        return Removal::gone;
    auto entry = entryHolding(name, created->file, snapshot);
    if (!entry)
        return Removal::gone;
    if (::unlink(entry->c_str()) != 0)
        return Removal::refused;
    if (snapshot)
        snapshot->noteRemoved(*entry);
    created->removed = true;
    ::close(std::exchange(created->heldFd, -1));
    return Removal::removed;
}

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
    if (free == nullptr)
        return {ENFILE};
    if (!copyName(free->name, target) || !copyName(free->oldName, *entry))
        return {ENAMETOOLONG};
    // Held before it moves, so that what moves is the file held.
    const int held = openRetrying(entry->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    auto file = held >= 0 ? identityOfOpenFile(held) : std::nullopt;
    const std::string to(target);
    MoveOutcome moved{ENOENT};
    if (file && identityOfEntry(*entry) == file)
        moved = renameNoted(*entry, to, snapshot);
    if (!moved) {
        if (held >= 0)
            ::close(held);
        return moved;
    }
    free->file = *file;
    free->heldFd = held;
    free->order = ++moveCount_;
    free->removed = false;
    free->live = 1;
    return {};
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
    return MovedFile{last->oldName,
                     entryHolding(last->name, last->file, nullptr).value_or(std::string())};
}

bool DirectoryChanges::removeCreatedFileSignalSafe(const char* name) noexcept {
    for (Entry& entry : created_) {
        if (!entry.live || entry.removed || !equalInAnyCase(entry.name, name) ||
            !holds(entry.name, entry.file))
            continue;
        if (::unlink(entry.name) != 0)
            return false;
        entry.removed = true;
        return true;
    }
    return false;
}

bool DirectoryChanges::renameFileBackSignalSafe(const char* source, const char* target) noexcept {
    Entry* last = lastMove(source, target);
    if (last == nullptr || !holds(last->name, last->file) ||
        !renameNoReplace(last->name, last->oldName))
        return false;
    last->live = 0;
    return true;
}

} // namespace mb
