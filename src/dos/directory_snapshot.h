// What the built-in interpreter knows of the current directory from one command to the next: the
// entries whose names match the patterns it was told to keep (the files that the commands to come
// work with), and nothing else. A listing or a lookup among them needs no pass over the directory
// while nobody else has changed it; any other makes a pass, which brings the kept entries up to
// date on the way.
//
// How a change by anyone else is seen, whatever the file system clock's grain:
// - An inotify watch on the directory, set before the directory is read: every entry created,
//   removed or renamed arrives as an event with its name, and each look brings the kept entries
//   up to date by them (a kept name of another's making is of a type found out when it is
//   listed). The interpreter's own changes are applied as it makes them, their events matched by
//   name among the others'; a full queue, or the end of the watch, makes the snapshot stale, and
//   the next look reads the directory afresh.
// - Where no watch can be had (the user's limit of watches): the directory's times, trusted only
//   once they are older, at the read, than any file system's grain, so that no later change can
//   leave them as they were. Each of the interpreter's own changes makes the snapshot stale.
// - On a file system whose other clients' changes raise no events and whose times come from
//   another clock (NFS, SMB, FUSE but for the types that the mount table tells keep their
//   files on a disk of this machine, and the like): every look reads the directory.
//
// One object belongs to one directory, the process's current directory when it first reads it.
#pragma once

#include "dos/directory_watch.h"
#include "dos/dos_patterns.h"
#include "dos/kept_patterns.h"
#include "dos/packed_name.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace mb {

class DirectorySnapshot {
public:
    enum class Staleness { events, times, readAfresh };
    struct Settings {
        bool watch = true; // false: as where no watch can be had
        // How old the directory's times must be, at the read, to be trusted: the 2 s of FAT and
        // a second more for the coarse clock that stamps them.
        std::int64_t timesGrainNs = 3'000'000'000;
    };

    DirectorySnapshot() : DirectorySnapshot(Settings{}) {}
    explicit DirectorySnapshot(Settings settings) : settings_(settings) {}

    // The DOS patterns ("*.MAP", "DIRLIST.KVQ") of the entries to keep; none at first.
    void keepEntriesMatching(const std::vector<std::string>& patterns);

    // The entries of the directory, "." and ".." aside, that the pattern matches, in DIR's order:
    // those of the snapshot itself when the pattern is one of those kept, else gathered into
    // found. Good until the next call of this object. readError, when given, is set to the
    // error that kept the directory from being read whole (no descriptor free to open it, no
    // permission to read it), 0 when it was: after one, the entries are only those read.
    std::span<const PackedName> entriesMatching(const DosPattern& pattern,
                                                std::vector<PackedName>& found,
                                                int* readError = nullptr);

    // The entries of the directory that equal name in any letter case (ASCII), in byte order;
    // of a directory that cannot be read whole, only those read.
    std::vector<std::string> entriesInAnyCase(std::string_view name);
    // The same, where it costs no more than a look at the name itself would: a kept pattern
    // matches the name, and the kept entries are current, or the pass that brings them up to
    // date is one they are kept by (the watch's events) or the first. None when it would cost
    // more, or when the directory could not be read whole.
    std::optional<std::vector<std::string>> wholeEntriesInAnyCase(std::string_view name);

    // Whether the directory is known to be on a file system whose every change passes through this
    // kernel (not a remote one, which each look reads afresh): known from the first pass on.
    bool isLocal() const { return stalenessKnown_ && staleness_ != Staleness::readAfresh; }

    // The interpreter has just created, removed or renamed an entry of the directory.
    void noteCreated(std::string_view name, unsigned char type);
    void noteRemoved(std::string_view name);
    void noteRenamed(std::string_view from, std::string_view to);

private:
    bool current();
    // The entries equal to name in any letter case: among the kept entries of pattern kept (which
    // matches name), or by a pass (readError its error).
    std::vector<std::string> keptInAnyCase(std::size_t kept, std::string_view name) const;
    std::vector<std::string> passInAnyCase(std::string_view name, int& readError);
    template <class Visit> int readDirectory(Visit&& visit);
    Staleness stalenessOf(int directory);
    // After one of the interpreter's own changes, whose events are those given: apply applies it
    // to the kept entries when nothing else happened.
    template <class Apply>
    void afterOwnChange(std::initializer_list<DirectoryWatch::Event> events, Apply&& apply);
    template <class Own>
    bool takeOthersChanges(std::initializer_list<DirectoryWatch::Event> own, Own&& ownChange);
    bool takeOthersChanges(std::initializer_list<DirectoryWatch::Event> own);
    void add(std::string_view name, unsigned char type);
    void remove(std::string_view name);
    void forget();

    Settings settings_;
    KeptPatterns kept_;
    bool valid_ = false;
    // For each pattern kept, the entries it matches: in the directory's order as read, and put in
    // DIR's order by the first listing that needs them so (a lookup of one name needs no order).
    struct KeptEntries {
        std::vector<PackedName> names;
        bool sorted = false;
    };
    const std::vector<PackedName>& sorted(KeptEntries& kept);
    std::vector<KeptEntries> entries_;
    Staleness staleness_ = Staleness::events;
    bool stalenessKnown_ = false;
    DirectoryWatch watch_;
    struct stat directory_ {}; // as it was at the read, where the times tell of changes
};

} // namespace mb
