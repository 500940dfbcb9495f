// What the built-in interpreter knows of the current directory from one command to the next: the
// entries whose names match the patterns it was told to keep (the files that the commands to come
// work with), and nothing else. A listing or a lookup among them needs no pass over the directory
// while the directory is as the interpreter left it; any other makes a pass, which brings the kept
// entries up to date on the way. The interpreter's own changes are applied as it makes them; a
// change by anyone else shows in the directory's times, and the next look reads the directory
// afresh. (A change that another program makes between one of the interpreter's own and the look
// at the times that follows it, within the file system clock's grain, can go unseen.) It belongs
// to the process's current directory, which the program never changes: whoever changes it forgets
// the snapshot, since a new directory may reuse the old one's inode and times.
#pragma once

#include "dos/dos_patterns.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mb {

// A name of at most 12 bytes, as every entry that a DOS pattern matches has, with its d_type,
// packed into 16 bytes: the name upper-cased, a mark for each lower-case letter, and the type.
// Packed names compare as DIR orders names: by the upper-cased name, and names equal in any
// letter case by their bytes as spelt.
class PackedName {
public:
    static constexpr std::size_t longest = 12;

    // name holds at most 12 bytes and no NUL.
    PackedName(std::string_view name, unsigned char type);

    // The name as spelt, into out (room for 12 bytes); returns its length.
    std::size_t copyTo(char* out) const;
    void appendTo(std::string& out) const;
    std::string text() const;
    unsigned char type() const { return static_cast<unsigned char>(low_ >> 8); }
    bool sameInAnyCase(const PackedName& other) const {
        return high_ == other.high_ && (low_ >> 32) == (other.low_ >> 32);
    }
    bool sameName(const PackedName& other) const {
        return high_ == other.high_ && (low_ | 0xFFFF) == (other.low_ | 0xFFFF);
    }
    // Sorts names as operator< orders them: a byte at a time from the least significant, in a
    // fixed few passes, where comparing names would mispredict at every other step.
    static void sort(std::vector<PackedName>& names);

    friend bool operator<(const PackedName& a, const PackedName& b) {
        return a.high_ < b.high_ || (a.high_ == b.high_ && a.low_ < b.low_);
    }

private:
    // Bytes 0 to 7 of the upper-cased name, the first the most significant; in low_, bytes 8 to
    // 11 the same way, then the marks of lower-case letters (the first character's the highest
    // bit), then the type. Bytes after the name are 0, which sorts a name before any longer one
    // that begins with it.
    std::uint64_t high_ = 0;
    std::uint64_t low_ = 0;
};

// The DOS patterns ("*.MAP", "DIRLIST.KVQ") of the entries to keep; none at first.
void keepEntriesMatching(const std::vector<std::string>& patterns);

// The entries of the current directory, "." and ".." aside, that the pattern matches, in DIR's
// order: those of the snapshot itself when the pattern is one of those kept, else gathered into
// found. Good until the next call of this interface.
std::span<const PackedName> entriesMatching(const DosPattern& pattern,
                                            std::vector<PackedName>& found);

// The entries of the current directory that equal name in any letter case (ASCII), in byte order.
std::vector<std::string> entriesInAnyCase(std::string_view name);

// Before a command changes the directory: the snapshot is forgotten when someone else changed the
// directory since the snapshot was brought up to date, so that the command's own changes are never
// taken for the only ones.
void checkDirectorySnapshot();
// The interpreter has just added or removed an entry of the current directory.
void noteEntryAdded(std::string_view name, unsigned char type);
void noteEntryRemoved(std::string_view name);
// Something else may have changed the directory (a program ran): read it afresh next time.
void forgetDirectorySnapshot();

} // namespace mb
