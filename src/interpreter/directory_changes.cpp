#include "interpreter/directory_changes.h"

#include "base/file_descriptor.h"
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
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace mb {
namespace {

// A file held open for as long as it is recorded, so that its inode cannot be freed and given
// to another file that a program makes under the same name: device and inode then name it alone.
class HeldFile {
public:
    HeldFile(int fd, FileIdentity file) : fd_(fd), file_(file) {}
    const FileIdentity& identity() const { return file_; }

private:
    FileDescriptor fd_;
    FileIdentity file_;
};

struct Move {
    std::string from; // the spelling the file had
    std::string to;
    HeldFile file;
};

struct Record {
    // By the name in capitals; empty once the file was removed, so that the name never comes to
    // stand for another file.
    std::map<std::string, std::optional<HeldFile>> created;
    std::vector<Move> moves; // in the order made
};

Record record;

// The record again, in plain data that a signal handler may read: each entry's name as this run
// left it and the file's identity. An entry is written while not live and made live last, so
// that a handler that comes in the middle skips it.
constexpr std::size_t plainNameSize = NAME_MAX + 1;
constexpr std::size_t plainRecordSize = 8; // more than a run makes; past it, the rest is not kept

struct PlainEntry {
    char name[plainNameSize];    // created: the name made; moved: the name moved to
    char oldName[plainNameSize]; // moved: the name, in its spelling, moved from
    FileIdentity file;
    unsigned long order; // moves: the later one has the higher number
    volatile std::sig_atomic_t live;
};

struct PlainRecord {
    PlainEntry created[plainRecordSize];
    PlainEntry moves[plainRecordSize]; // in the order made
};

PlainRecord plain;
unsigned long plainMoves = 0;

bool copyName(char (&to)[plainNameSize], std::string_view name) {
    if (name.size() >= plainNameSize)
        return false;
    name.copy(to, name.size());
    to[name.size()] = '\0';
    return true;
}

void notePlain(PlainEntry (&entries)[plainRecordSize], std::string_view name,
               std::string_view oldName, FileIdentity file) {
    for (auto& entry : entries) {
        if (entry.live)
            continue;
        if (copyName(entry.name, name) && copyName(entry.oldName, oldName)) {
            entry.file = file;
            entry.order = ++plainMoves;
            entry.live = 1;
        }
        return;
    }
}

bool holds(const char* name, FileIdentity file) noexcept {
    struct stat st;
    return ::lstat(name, &st) == 0 && st.st_dev == file.device && st.st_ino == file.inode;
}

void forgetPlainMove(FileIdentity file) {
    for (auto& move : plain.moves)
        if (move.live && move.file == file)
            move.live = 0;
}

void forgetPlainCreated(std::string_view name) {
    for (auto& entry : plain.created)
        if (entry.live && equalInAnyCase(entry.name, name))
            entry.live = 0;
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

bool renameNoted(const std::string& from, const std::string& to, DirectorySnapshot* snapshot) {
    if (!renameNoReplace(from, to))
        return false;
    if (snapshot)
        snapshot->noteRenamed(from, to);
    return true;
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

int noteFileCreated(std::string_view name, int fd, FileIdentity file) {
    const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (held < 0) {
        const int error = errno;
        noteFileNotCreated(name);
        return error != 0 ? error : EBADF;
    }
    record.created.insert_or_assign(upperCase(name), HeldFile(held, file));
    forgetPlainCreated(name);
    notePlain(plain.created, name, {}, file);
    return 0;
}

void noteFileNotCreated(std::string_view name) {
    record.created.erase(upperCase(name));
    forgetPlainCreated(name);
}

bool isCreatedFile(std::string_view name, int fd) {
    auto file = identityOfOpenFile(fd);
    return file && isCreatedFile(name, *file);
}

bool isCreatedFile(std::string_view name, FileIdentity file) {
    auto found = record.created.find(upperCase(name));
    return found != record.created.end() && found->second && file == found->second->identity();
}

Removal removeCreatedFile(std::string_view name, DirectorySnapshot* snapshot) {
    auto found = record.created.find(upperCase(name));
    if (found == record.created.end())
        return Removal::notCreated;
    if (!found->second)
        return Removal::gone;
    auto entry = entryHolding(name, found->second->identity(), snapshot);
    if (!entry)
        return Removal::gone;
    if (::unlink(entry->c_str()) != 0)
        return Removal::refused;
    if (snapshot)
        snapshot->noteRemoved(*entry);
    found->second.reset();
    forgetPlainCreated(name);
    return Removal::removed;
}

bool renameFile(std::string_view source, std::string_view target, DirectorySnapshot* snapshot) {
    // Only a name in the current directory: never a move elsewhere, never "." or "..".
    if (target.empty() || target.find('/') != std::string_view::npos || target == "." ||
        target == "..")
        return false;
    for (auto move = record.moves.rbegin(); move != record.moves.rend(); ++move) {
        if (!equalInAnyCase(move->to, source) || !equalInAnyCase(move->from, target))
            continue;
        auto entry = entryHolding(source, move->file.identity(), snapshot);
        if (!entry || !renameNoted(*entry, move->from, snapshot))
            return false;
        forgetPlainMove(move->file.identity());
        record.moves.erase(std::next(move).base());
        return true;
    }
    auto entry = findEntryInAnyCase(
        ".", source, [](const std::string& e) { return !isDirectory(e); }, snapshot);
    if (!entry)
        return false;
    // Held before it moves, so that what moves is the file held.
    FileDescriptor held(openRetrying(entry->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    auto file = held.valid() ? identityOfOpenFile(held.get()) : std::nullopt;
    if (!file)
        return false;
    HeldFile moved(held.release(), *file);
    std::string to(target);
    if (identityOfEntry(*entry) != file || !renameNoted(*entry, to, snapshot))
        return false;
    record.moves.push_back({*entry, to, std::move(moved)});
    notePlain(plain.moves, to, *entry, *file);
    return true;
}

void forgetDirectoryChanges() {
    record = {};
    for (auto& entry : plain.created)
        entry.live = 0;
    for (auto& entry : plain.moves)
        entry.live = 0;
}

bool removeCreatedFileNow(const char* name) noexcept {
    for (auto& entry : plain.created) {
        if (!entry.live || !equalInAnyCase(entry.name, name) || !holds(entry.name, entry.file))
            continue;
        if (::unlink(entry.name) != 0)
            return false;
        entry.live = 0;
        return true;
    }
    return false;
}

bool renameFileBackNow(const char* source, const char* target) noexcept {
    PlainEntry* last = nullptr;
    for (auto& move : plain.moves)
        if (move.live && equalInAnyCase(move.name, source) &&
            equalInAnyCase(move.oldName, target) && (last == nullptr || move.order > last->order))
            last = &move;
    if (last == nullptr || !holds(last->name, last->file) ||
        !renameNoReplace(last->name, last->oldName))
        return false;
    last->live = 0;
    return true;
}

} // namespace mb
