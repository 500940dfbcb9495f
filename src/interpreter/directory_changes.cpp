#include "interpreter/directory_changes.h"

#include "base/texts.h"
#include "dos/directory_snapshot.h"
#include "dos/file_kinds.h"
#include "dos/file_moves.h"
#include "dos/file_names.h"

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
    ~HeldFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    HeldFile(HeldFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), file_(other.file_) {}
    HeldFile& operator=(HeldFile&& other) noexcept {
        std::swap(fd_, other.fd_);
        file_ = other.file_;
        return *this;
    }
    const FileIdentity& identity() const { return file_; }

private:
    int fd_;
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

FileIdentity identityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino};
}

bool sameDosName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && upperCase(a) == upperCase(b);
}

// The entry of the current directory that stands for name and holds the given file.
std::optional<std::string> entryHolding(std::string_view name, FileIdentity file) {
    return findEntryInAnyCase(
        ".", name, [&](const std::string& path) { return identityOfEntry(path) == file; });
}

bool renameNoted(const std::string& from, const std::string& to) {
    if (!renameNoReplace(from, to))
        return false;
    noteEntryRemoved(from);
    noteEntryAdded(to, DT_UNKNOWN);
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

void noteFileCreated(std::string_view name, int fd) {
    auto file = identityOfOpenFile(fd);
    int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (!file || held < 0) {
        if (held >= 0)
            ::close(held);
        noteFileNotCreated(name);
        return;
    }
    record.created.insert_or_assign(upperCase(name), HeldFile(held, *file));
}

void noteFileNotCreated(std::string_view name) {
    record.created.erase(upperCase(name));
}

bool isCreatedFile(std::string_view name, int fd) {
    auto found = record.created.find(upperCase(name));
    return found != record.created.end() && found->second &&
           identityOfOpenFile(fd) == found->second->identity();
}

Removal removeCreatedFile(std::string_view name) {
    auto found = record.created.find(upperCase(name));
    if (found == record.created.end())
        return Removal::notCreated;
    if (!found->second)
        return Removal::gone;
    auto entry = entryHolding(name, found->second->identity());
    if (!entry)
        return Removal::gone;
    if (::unlink(entry->c_str()) != 0)
        return Removal::refused;
    noteEntryRemoved(*entry);
    found->second.reset();
    return Removal::removed;
}

bool renameFile(std::string_view source, std::string_view target) {
    // Only a name in the current directory: never a move elsewhere, never "." or "..".
    if (target.empty() || target.find('/') != std::string_view::npos || target == "." ||
        target == "..")
        return false;
    for (auto move = record.moves.rbegin(); move != record.moves.rend(); ++move) {
        if (!sameDosName(move->to, source) || !sameDosName(move->from, target))
            continue;
        auto entry = entryHolding(source, move->file.identity());
        if (!entry || !renameNoted(*entry, move->from))
            return false;
        record.moves.erase(std::next(move).base());
        return true;
    }
    auto entry =
        findEntryInAnyCase(".", source, [](const std::string& e) { return !isDirectory(e); });
    if (!entry)
        return false;
    // Held before it moves, so that what moves is the file held.
    int held = ::open(entry->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    auto file = held >= 0 ? identityOfOpenFile(held) : std::nullopt;
    if (!file) {
        if (held >= 0)
            ::close(held);
        return false;
    }
    HeldFile moved(held, *file);
    std::string to(target);
    if (identityOfEntry(*entry) != file || !renameNoted(*entry, to))
        return false;
    record.moves.push_back({*entry, to, std::move(moved)});
    return true;
}

void forgetDirectoryChanges() {
    record = {};
}

} // namespace mb
