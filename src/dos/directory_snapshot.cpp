#include "dos/directory_snapshot.h"

#include "base/file_descriptor.h"
#include "base/posix_io.h"
#include "base/texts.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/vfs.h>
#include <unistd.h>

namespace mb {

namespace {

// File systems whose other clients change directories without an event here, and stamp the
// times by a clock of their own: network and cluster file systems, and FUSE, where a server of
// any kind may stand behind.
constexpr unsigned long remoteFileSystems[] = {
    0x6969,     // NFS
    0x517B,     // SMB
    0xFF534D42, // CIFS
    0xFE534D42, // SMB2
    0x65735546, // FUSE
    0x01021997, // 9P
    0x00C36400, // Ceph
    0x5346414F, // AFS
    0x73757245, // Coda
    0x01161970, // GFS2
    0x7461636F, // OCFS2
    0x0BD00BD0, // Lustre
};

std::int64_t nanoseconds(const timespec& t) {
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool sameTimes(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
           nanoseconds(a.st_mtim) == nanoseconds(b.st_mtim) &&
           nanoseconds(a.st_ctim) == nanoseconds(b.st_ctim);
}

// Calls visit with the name and type of each entry of the open directory, "." and ".." among
// them. getdents64 straight into a block as large as the C library's readdir takes at once:
// readdir's call and copy for each entry cost a tenth of the start-up in a directory of 200,000.
// Returns 0 at the end of the directory, or the error that kept it from being read further.
template <class Visit> int forEachEntry(int directory, Visit&& visit) {
    constexpr std::size_t blockSize = 32768;
    // new char[] is aligned for any object, dirent64 included.
    const std::unique_ptr<char[]> block(new char[blockSize]);
    for (;;) {
        const ssize_t got = ::getdents64(directory, block.get(), blockSize);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        for (ssize_t at = 0; at < got;) {
            // Each record starts on a multiple of 8 bytes from the block's start (the kernel pads
            // d_reclen so), so it is aligned as a dirent64: the cast goes by void* to say so.
            const auto* e =
                static_cast<const dirent64*>(static_cast<const void*>(block.get() + at));
            at += e->d_reclen;
            visit(e->d_name, e->d_type);
        }
    }
}

} // namespace

DirectorySnapshot::Staleness DirectorySnapshot::stalenessOf(int directory) {
    if (!stalenessKnown_) {
        struct statfs fs {};
        const bool remote = ::fstatfs(directory, &fs) == 0 &&
                            std::find(std::begin(remoteFileSystems), std::end(remoteFileSystems),
                                      static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFF) !=
                                std::end(remoteFileSystems);
        staleness_ = remote            ? Staleness::readAfresh
                     : settings_.watch ? Staleness::events
                                       : Staleness::times;
        stalenessKnown_ = true;
    }
    if (staleness_ == Staleness::readAfresh || !settings_.watch)
        return staleness_;
    // Set before the directory is read; where none can be had now, the times serve.
    return watch_.start() ? Staleness::events : Staleness::times;
}

// Is the snapshot still that of the directory as it is?
bool DirectorySnapshot::current() {
    if (!valid_)
        return false;
    bool unchanged = false;
    if (staleness_ == Staleness::events) {
        unchanged = watch_.onlyThese({});
    } else {
        struct stat now {};
        unchanged = ::stat(".", &now) == 0 && sameTimes(now, directory_);
    }
    if (!unchanged)
        forget();
    return valid_;
}

// One pass over the directory: each entry but "." and ".." goes to visit, and the entries to keep
// make the snapshot afresh. Returns 0, or the error that kept the pass from reading the whole
// directory (no descriptor free to open it, no permission to read it, a failing device); the
// snapshot is then not made.
template <class Visit> int DirectorySnapshot::readDirectory(Visit&& visit) {
    forget();
    const FileDescriptor directory(openRetrying(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.valid())
        return errno;
    const int fd = directory.get();
    const bool keeping = !kept_.empty();
    Staleness staleness = Staleness::readAfresh;
    timespec readStart{};
    if (keeping) {
        staleness = stalenessOf(fd);
        if (staleness == Staleness::times &&
            (::clock_gettime(CLOCK_REALTIME, &readStart) != 0 || ::fstat(fd, &directory_) != 0))
            staleness = Staleness::readAfresh;
    }
    std::vector<std::vector<PackedName>> kept(kept_.size());
    const int error = forEachEntry(fd, [&](const char* n, unsigned char type) {
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
            return;
        const std::string_view name = n;
        visit(name, type);
        kept_.forEachMatching(name, [&](std::size_t i) { kept[i].emplace_back(name, type); });
    });
    if (error != 0 || !keeping)
        return error;
    staleness_ = staleness;
    if (staleness == Staleness::times) {
        // Times as recent as the grain may yet stay as they are through a change.
        const std::int64_t latest =
            std::max(nanoseconds(directory_.st_mtim), nanoseconds(directory_.st_ctim));
        if (latest + settings_.timesGrainNs > nanoseconds(readStart))
            return 0;
    } else if (staleness != Staleness::events) {
        return 0;
    }
    for (auto& entries : kept)
        PackedName::sort(entries);
    entries_ = std::move(kept);
    valid_ = true;
    return 0;
}

void DirectorySnapshot::keepEntriesMatching(const std::vector<std::string>& patterns) {
    kept_ = KeptPatterns(patterns);
    forget();
}

std::span<const PackedName> DirectorySnapshot::entriesMatching(const DosPattern& pattern,
                                                               std::vector<PackedName>& found,
                                                               int* readError) {
    found.clear();
    if (readError)
        *readError = 0;
    const auto covering = kept_.covering(pattern);
    if (covering && current()) {
        const std::vector<PackedName>& kept = entries_[*covering];
        if (kept_[*covering] == pattern)
            return kept;
        char name[PackedName::longest];
        for (const PackedName& entry : kept) {
            if (matchesDosPattern(pattern, std::string_view(name, entry.copyTo(name))))
                found.push_back(entry);
        }
        return found;
    }
    const int error = readDirectory([&](std::string_view name, unsigned char type) {
        if (name.size() <= PackedName::longest && matchesDosPattern(pattern, name))
            found.emplace_back(name, type);
    });
    if (readError)
        *readError = error;
    PackedName::sort(found);
    return found;
}

std::vector<std::string> DirectorySnapshot::entriesInAnyCase(std::string_view name) {
    std::vector<std::string> found;
    if (const auto kept = kept_.firstMatching(name); kept && current()) {
        // The name in capitals comes first of all its spellings; they follow in byte order.
        const std::vector<PackedName>& entries = entries_[*kept];
        const PackedName capitals(upperCase(name), 0);
        auto e = std::lower_bound(entries.begin(), entries.end(), capitals);
        for (; e != entries.end() && e->sameInAnyCase(capitals); ++e)
            found.push_back(e->text());
        return found;
    }
    readDirectory([&](std::string_view entry, unsigned char) {
        if (equalInAnyCase(entry, name))
            found.emplace_back(entry);
    });
    std::sort(found.begin(), found.end());
    return found;
}

template <class Apply>
void DirectorySnapshot::afterOwnChange(std::initializer_list<DirectoryWatch::Event> events,
                                       Apply&& apply) {
    if (!valid_)
        return;
    // Without events the change cannot be told from another made at the same moment.
    if (staleness_ == Staleness::events && watch_.onlyThese(events))
        apply();
    else
        forget();
}

void DirectorySnapshot::noteCreated(std::string_view name, unsigned char type) {
    afterOwnChange({{DirectoryWatch::Change::created, name}}, [&] { add(name, type); });
}

void DirectorySnapshot::noteRemoved(std::string_view name) {
    afterOwnChange({{DirectoryWatch::Change::removed, name}}, [&] { remove(name); });
}

void DirectorySnapshot::noteRenamed(std::string_view from, std::string_view to) {
    afterOwnChange(
        {{DirectoryWatch::Change::movedFrom, from}, {DirectoryWatch::Change::movedTo, to}}, [&] {
            remove(from);
            add(to, DT_UNKNOWN);
        });
}

void DirectorySnapshot::add(std::string_view name, unsigned char type) {
    const PackedName added(name, type);
    kept_.forEachMatching(name, [&](std::size_t i) {
        std::vector<PackedName>& kept = entries_[i];
        auto at = std::lower_bound(kept.begin(), kept.end(), added);
        if (at != kept.end() && at->sameName(added))
            *at = added;
        else
            kept.insert(at, added);
    });
}

void DirectorySnapshot::remove(std::string_view name) {
    const PackedName removed(name, 0); // the type sorts lowest: the entry is at or after it
    kept_.forEachMatching(name, [&](std::size_t i) {
        std::vector<PackedName>& kept = entries_[i];
        auto at = std::lower_bound(kept.begin(), kept.end(), removed);
        if (at != kept.end() && at->sameName(removed))
            kept.erase(at);
    });
}

void DirectorySnapshot::forget() {
    valid_ = false;
    entries_ = {};
}

} // namespace mb
