#include "dos/directory_snapshot.h"

#include <chrono>
#include <cstdint>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace mb {
namespace {

// A change that another program makes in the same tick of the file system's clock as one of ours
// may leave the directory's times as they were, so a snapshot is taken for the moment only.
constexpr auto longestUse = std::chrono::seconds(2);

struct Snapshot {
    bool valid = false;
    std::chrono::steady_clock::time_point read{};
    struct stat directory {
    }; // the directory as it was when the snapshot was last brought up to date
    // The names one after another, each ended by a NUL; a removed entry keeps its place, marked
    // by a type of its own.
    std::string names;
    std::vector<std::uint32_t> starts;
    std::vector<unsigned char> types;
};

constexpr unsigned char removedEntry = 0xFF;

Snapshot snapshot;

bool sameDirectory(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

void add(std::string_view name, unsigned char type) {
    snapshot.starts.push_back(std::uint32_t(snapshot.names.size()));
    snapshot.names.append(name);
    snapshot.names.push_back('\0');
    snapshot.types.push_back(type);
}

void readDirectory() {
    snapshot.valid = false;
    snapshot.names.clear();
    snapshot.starts.clear();
    snapshot.types.clear();
    struct stat before {};
    if (::stat(".", &before) != 0)
        return;
    DIR* dir = ::opendir(".");
    if (!dir)
        return;
    while (const dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..")
            continue;
        add(name, e->d_type);
    }
    ::closedir(dir);
    snapshot.directory = before;
    snapshot.read = std::chrono::steady_clock::now();
    snapshot.valid = true;
}

std::string_view nameAt(std::size_t i) {
    std::size_t end =
        i + 1 < snapshot.starts.size() ? snapshot.starts[i + 1] : snapshot.names.size();
    return std::string_view(snapshot.names)
        .substr(snapshot.starts[i], end - 1 - snapshot.starts[i]);
}

// After a change of our own the directory's times moved on: take them as the snapshot's.
void restamp() {
    if (snapshot.valid && ::stat(".", &snapshot.directory) != 0)
        snapshot.valid = false;
}

} // namespace

void forEachCurrentEntry(const std::function<void(std::string_view, unsigned char)>& visit) {
    struct stat now {};
    if (!snapshot.valid || std::chrono::steady_clock::now() - snapshot.read > longestUse ||
        ::stat(".", &now) != 0 || !sameDirectory(now, snapshot.directory))
        readDirectory();
    for (std::size_t i = 0; i < snapshot.starts.size(); ++i) {
        if (snapshot.types[i] != removedEntry)
            visit(nameAt(i), snapshot.types[i]);
    }
}

void noteEntryAdded(std::string_view name, unsigned char type) {
    if (!snapshot.valid)
        return;
    add(name, type);
    restamp();
}

void noteEntryRemoved(std::string_view name) {
    if (!snapshot.valid)
        return;
    for (std::size_t i = 0; i < snapshot.starts.size(); ++i) {
        if (snapshot.types[i] != removedEntry && nameAt(i) == name) {
            snapshot.types[i] = removedEntry;
            break;
        }
    }
    restamp();
}

void forgetDirectorySnapshot() {
    snapshot.valid = false;
    snapshot.names = {};
    snapshot.starts = {};
    snapshot.types = {};
}

} // namespace mb
