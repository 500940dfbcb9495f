#include "dos/directory_snapshot.h"

#include "base/file_descriptor.h"
#include "base/posix_io.h"
#include "base/texts.h"
#include "dos/mount_table.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>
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
constexpr unsigned long fuseMagic = 0x65735546;

constexpr unsigned long remoteFileSystems[] = {
    0x6969,     // NFS
    0x517B,     // SMB
    0xFF534D42, // CIFS
    0xFE534D42, // SMB2
    fuseMagic,  // FUSE, but for those the mount table tells are local
    0x01021997, // 9P
    0x00C36400, // Ceph
    0x5346414F, // AFS
    0x73757245, // Coda
    0x01161970, // GFS2
    0x7461636F, // OCFS2
    0x0BD00BD0, // Lustre
};

// Whether the open directory is on one of the remote file systems: FUSE only when its mount's
// type is not known to be local (a FAT image through fusefat changes only through the mount,
// whose changes raise events here; sshfs changes on another machine).
bool isRemote(int directory) {
    struct statfs fs {};
    if (::fstatfs(directory, &fs) != 0)
        return false;
    const unsigned long type = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFF;
    if (std::find(std::begin(remoteFileSystems), std::end(remoteFileSystems), type) ==
        std::end(remoteFileSystems))
        return false;
    struct stat st {};
    return type != fuseMagic || ::fstat(directory, &st) != 0 ||
           !isLocalFuseType(mountedTypeOf(st.st_dev));
}

std::int64_t nanoseconds(const timespec& t) {
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool sameTimes(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
           nanoseconds(a.st_mtim) == nanoseconds(b.st_mtim) &&
           nanoseconds(a.st_ctim) == nanoseconds(b.st_ctim);
}

// The length of an entry's name, from the end of its record: the kernel pads a record to 8 bytes
// after the name's NUL, so the NUL is the first zero byte of the record's last 8 that is part of
// the name, found in one word (SWAR) rather than by a strlen.
std::size_t nameLength(const dirent64& e) {
    constexpr std::size_t nameStart = offsetof(dirent64, d_name);
    if constexpr (std::endian::native != std::endian::little) {
        return std::strlen(e.d_name);
    } else {
        const std::size_t last = e.d_reclen - 8; // where the record's last word starts
        std::uint64_t word;
        std::memcpy(&word, reinterpret_cast<const char*>(&e) + last, sizeof word);
        if (last < nameStart) // the bytes before the name are not part of it: made not zero
            word |= ~std::uint64_t(0) >> (64 - 8 * (nameStart - last));
        const std::uint64_t zeros = (word - 0x0101010101010101) & ~word & 0x8080808080808080;
        // zeros is never 0 (the NUL is in the word), which countr_zero would have to check.
        return last + std::size_t(__builtin_ctzll(zeros)) / 8 - nameStart;
    }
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
            visit(std::string_view(e->d_name, nameLength(*e)), e->d_type);
        }
    }
}

} // namespace

DirectorySnapshot::Staleness DirectorySnapshot::stalenessOf(int directory) {
    if (!stalenessKnown_) {
        const bool remote = isRemote(directory);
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
        unchanged = takeOthersChanges({});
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
    std::vector<KeptEntries> kept(kept_.size());
    const int error = forEachEntry(fd, [&](std::string_view name, unsigned char type) {
        // No entry's name is empty.
        if (name[0] == '.' && (name.size() == 1 || (name.size() == 2 && name[1] == '.')))
            return; // "." or ".."
        visit(name, type);
        if (kept_.mayMatch(name)) {
            const PackedName packed(name, type);
            kept_.forEachMatching(name, packed,
                                  [&](std::size_t i) { kept[i].names.push_back(packed); });
        }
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
        const std::vector<PackedName>& kept = sorted(entries_[*covering]);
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
    if (const auto kept = kept_.firstMatching(name); kept && current())
        return keptInAnyCase(*kept, name);
    int ignored = 0;
    return passInAnyCase(name, ignored);
}

std::optional<std::vector<std::string>>
DirectorySnapshot::wholeEntriesInAnyCase(std::string_view name) {
    const auto kept = kept_.firstMatching(name);
    if (!kept)
        return std::nullopt;
    if (current())
        return keptInAnyCase(*kept, name);
    // A pass first only where it is to be kept by the watch's events, or where none was made yet
    // (the first tells how the directory is kept): where the directory's own changes leave it
    // stale (its times) or every look reads it (remote), the look at the name may spare one.
    if (stalenessKnown_ && staleness_ != Staleness::events)
        return std::nullopt;
    int readError = 0;
    std::vector<std::string> found = passInAnyCase(name, readError);
    if (readError != 0)
        return std::nullopt;
    return found;
}

std::vector<std::string> DirectorySnapshot::keptInAnyCase(std::size_t kept,
                                                          std::string_view name) const {
    // Spellings in byte order are packed names in order.
    const PackedName capitals(upperCase(name), 0);
    std::vector<PackedName> spellings;
    for (const PackedName& e : entries_[kept].names) {
        if (e.sameInAnyCase(capitals))
            spellings.push_back(e);
    }
    PackedName::sort(spellings);
    std::vector<std::string> found;
    found.reserve(spellings.size());
    for (const PackedName& e : spellings)
        found.push_back(e.text());
    return found;
}

std::vector<std::string> DirectorySnapshot::passInAnyCase(std::string_view name, int& readError) {
    std::vector<std::string> found;
    readError = readDirectory([&](std::string_view entry, unsigned char) {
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
    if (staleness_ != Staleness::events || !takeOthersChanges(events, apply))
        forget();
}

// Brings the kept entries up to date with the watch's events: others' changes as the events tell
// them (a name that comes, of a type not told unless it is a directory; a name that goes), and
// the interpreter's own, expected in that order among them, applied by ownChange. False, the
// entries left as they were, when what happened is not known: the watch lost events or ended, or
// the interpreter's own change did not show as expected.
template <class Own>
bool DirectorySnapshot::takeOthersChanges(std::initializer_list<DirectoryWatch::Event> own,
                                          Own&& ownChange) {
    const DirectoryWatch::Event* next = own.begin();
    const bool known = watch_.takeEvents([&](const DirectoryWatch::Event& e, bool directory) {
        if (next != own.end() && e.change == next->change && e.name == next->name) {
            if (++next == own.end())
                ownChange();
            return;
        }
        switch (e.change) {
        case DirectoryWatch::Change::created:
        case DirectoryWatch::Change::movedTo:
            add(e.name, directory ? DT_DIR : DT_UNKNOWN);
            break;
        case DirectoryWatch::Change::removed:
        case DirectoryWatch::Change::movedFrom:
            remove(e.name);
            break;
        }
    });
    return known && next == own.end();
}

bool DirectorySnapshot::takeOthersChanges(std::initializer_list<DirectoryWatch::Event> own) {
    return takeOthersChanges(own, [] {});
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

const std::vector<PackedName>& DirectorySnapshot::sorted(KeptEntries& kept) {
    if (!kept.sorted) {
        PackedName::sort(kept.names);
        kept.sorted = true;
    }
    return kept.names;
}

namespace {

// Where the entry of the same name is among names, in order or not; end when there is none.
std::vector<PackedName>::iterator findSameName(std::vector<PackedName>& names, bool sorted,
                                               const PackedName& name) {
    if (sorted) {
        auto at = std::lower_bound(names.begin(), names.end(), name);
        return at != names.end() && at->sameName(name) ? at : names.end();
    }
    return std::find_if(names.begin(), names.end(),
                        [&](const PackedName& e) { return e.sameName(name); });
}

} // namespace

void DirectorySnapshot::add(std::string_view name, unsigned char type) {
    const PackedName added(name, type);
    kept_.forEachMatching(name, [&](std::size_t i) {
        KeptEntries& kept = entries_[i];
        if (auto at = findSameName(kept.names, kept.sorted, added); at != kept.names.end())
            *at = added;
        else if (kept.sorted)
            kept.names.insert(std::lower_bound(kept.names.begin(), kept.names.end(), added), added);
        else
            kept.names.push_back(added);
    });
}

void DirectorySnapshot::remove(std::string_view name) {
    const PackedName removed(name, 0); // the type sorts lowest: the entry is at or after it
    kept_.forEachMatching(name, [&](std::size_t i) {
        KeptEntries& kept = entries_[i];
        if (auto at = findSameName(kept.names, kept.sorted, removed); at != kept.names.end())
            kept.names.erase(at);
    });
}

void DirectorySnapshot::forget() {
    valid_ = false;
    entries_ = {};
}

} // namespace mb
