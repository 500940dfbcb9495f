#include "dos/directory_snapshot.h"

#include "base/texts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace mb {

namespace {

// The bytes of a word that are the letters a to z, marked by 0x80 each: with the high bit of each
// byte set aside, such a byte reaches 0x80 when 0x1F is added and does not when 0x05 is, and none
// of these sums carries into the next byte.
std::uint64_t lowerLetters(std::uint64_t word) {
    const std::uint64_t low7 = word & 0x7F7F7F7F7F7F7F7F;
    return (low7 + 0x1F1F1F1F1F1F1F1F) & ~(low7 + 0x0505050505050505) & ~word & 0x8080808080808080;
}

// The marks of lowerLetters as 8 bits, the most significant byte's the highest.
std::uint64_t gatherMarks(std::uint64_t marks) {
    return ((marks >> 7) * 0x0102040810204080) >> 56;
}

// A word upper-cased: 0x80 >> 2 is 'a' - 'A'.
std::uint64_t upperCased(std::uint64_t word) {
    return word - (lowerLetters(word) >> 2);
}

// For each 8 marks of lower-case letters, the first the highest bit, the number that turns the
// 8 upper-case bytes they stand for, the first the most significant, into lower case.
constexpr std::array<std::uint64_t, 256> lowerCasing = [] {
    std::array<std::uint64_t, 256> table{};
    for (std::size_t marks = 0; marks < table.size(); ++marks) {
        for (int i = 0; i < 8; ++i) {
            if ((marks >> (7 - i)) & 1)
                table[marks] |= std::uint64_t('a' - 'A') << (56 - 8 * i);
        }
    }
    return table;
}();

} // namespace

PackedName::PackedName(std::string_view name, unsigned char type) {
    unsigned char bytes[longest] = {};
    if (!name.empty())
        std::memcpy(bytes, name.data(), std::min(name.size(), longest));
    std::uint64_t head = 0, tail = 0; // bytes 0 to 7 and 8 to 11, the first the most significant
    for (std::size_t i = 0; i < 8; ++i)
        head = head << 8 | bytes[i];
    for (std::size_t i = 8; i < longest; ++i)
        tail = tail << 8 | bytes[i];
    const std::uint64_t lowerHead = lowerLetters(head), lowerTail = lowerLetters(tail);
    const std::uint64_t marks = gatherMarks(lowerHead) << 4 | gatherMarks(lowerTail << 32) >> 4;
    high_ = head - (lowerHead >> 2);
    low_ = (tail - (lowerTail >> 2)) << 32 | marks << 20 | std::uint64_t(type) << 8;
}

std::size_t PackedName::copyTo(char* out) const {
    // The name's bytes are not 0 and those after it are: the count of trailing zero bits tells
    // its length.
    const std::uint64_t tail = low_ >> 32; // bytes 8 to 11
    std::size_t length;
    if ((high_ & 0xFF) == 0)
        length = high_ == 0 ? 0 : 8 - std::size_t(std::countr_zero(high_)) / 8;
    else
        length = tail == 0 ? 8 : 12 - std::size_t(std::countr_zero(tail)) / 8;
    const std::uint64_t marks = (low_ >> 20) & 0xFFF;
    const std::uint64_t head = high_ | lowerCasing[marks >> 4];
    const std::uint64_t rest = tail | lowerCasing[(marks & 0xF) << 4] >> 32;
    for (std::size_t i = 0; i < 8; ++i)
        out[i] = static_cast<char>(head >> (56 - 8 * i));
    for (std::size_t i = 0; i < 4; ++i)
        out[8 + i] = static_cast<char>(rest >> (24 - 8 * i));
    return length;
}

void PackedName::sort(std::vector<PackedName>& names) {
    if (names.size() < 64) {
        std::sort(names.begin(), names.end());
        return;
    }
    // Byte i of a name: of low_ for 0 to 7, of high_ for 8 to 15, the least significant first.
    constexpr int bytes = 16;
    auto byteOf = [](const PackedName& name, int i) {
        return static_cast<std::size_t>(((i < 8 ? name.low_ : name.high_) >> (8 * (i % 8))) & 0xFF);
    };
    std::vector<std::array<std::uint32_t, 256>> counts(bytes);
    for (const PackedName& name : names) {
        std::uint64_t low = name.low_, high = name.high_;
        for (int i = 0; i < 8; ++i, low >>= 8)
            ++counts[std::size_t(i)][low & 0xFF];
        for (int i = 8; i < bytes; ++i, high >>= 8)
            ++counts[std::size_t(i)][high & 0xFF];
    }
    std::vector<PackedName> other(names.size(), PackedName({}, 0));
    for (int i = 0; i < bytes; ++i) {
        auto& count = counts[std::size_t(i)];
        if (count[byteOf(names.front(), i)] == names.size())
            continue; // every name has the same byte here
        std::uint32_t start = 0;
        for (auto& c : count)
            start += std::exchange(c, start); // where the names with each value begin
        for (const PackedName& name : names)
            other[count[byteOf(name, i)]++] = name;
        names.swap(other);
    }
}

void PackedName::appendTo(std::string& out) const {
    char name[longest];
    out.append(name, copyTo(name));
}

std::string PackedName::text() const {
    std::string name;
    appendTo(name);
    return name;
}

namespace {

struct Snapshot {
    bool valid = false;
    struct stat directory {
    }; // the directory as it was when the snapshot was last brought up to date
    // For each pattern kept, the entries it matches, in order.
    std::vector<std::vector<PackedName>> entries;
};

Snapshot snapshot;
std::vector<DosPattern> keptPatterns;
// What every name that a kept pattern matches shows in some letter case, for a first look that
// turns most names of a directory away: its last four bytes when the pattern fixes a three-letter
// extension (".MAP"), its first four when the pattern fixes the first four characters of the base
// ("ZORV"), each as upperFour gives them; 0 where the pattern fixes no such part.
struct FirstLook {
    std::uint32_t ending = 0;
    std::uint32_t beginning = 0;
    // The pattern leaves the base open ("*.MAP"): a name of at most 12 bytes matches it when it
    // has the ending and no dot before it, which needs no layout.
    bool endingDecides = false;
};
std::vector<FirstLook> keptLooks;
// Cheaper still: the last bytes (upper-cased) of the endings and the first of the beginnings that
// the first looks ask for, and whether some kept pattern asks for neither.
std::array<bool, 256> keptLastBytes{}, keptFirstBytes{};
bool keptPatternOpen = false;

bool sameDirectory(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool equalInAnyCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upperLetter(a[i]) != upperLetter(b[i]))
            return false;
    }
    return true;
}

// Four bytes from p upper-cased (only a to z change), the first the most significant.
std::uint32_t upperFour(const char* p) {
    std::uint64_t four = 0;
    for (int i = 0; i < 4; ++i)
        four = four << 8 | static_cast<unsigned char>(p[i]);
    return static_cast<std::uint32_t>(upperCased(four));
}

// Four characters that a pattern part fixes, none of them a blank, from its most significant byte
// on; 0 when it leaves one open.
template <class Number> std::uint32_t fixedFour(Number characters, Number fixed, int shift) {
    std::uint32_t four = 0;
    for (int i = 0; i < 4; ++i, shift -= 8) {
        const auto c = static_cast<unsigned char>(characters >> shift);
        if (((fixed >> shift) & 0xFF) == 0 || c == ' ')
            return 0;
        four = four << 8 | c;
    }
    return four;
}

FirstLook firstLookOf(const DosPattern& p) {
    FirstLook look;
    // The dot and the three characters of the extension; the first four of the base.
    look.ending = fixedFour<std::uint64_t>(std::uint64_t('.') << 24 | p.characters.extension,
                                           std::uint64_t(0xFF) << 24 | p.fixed.extension, 24);
    look.beginning = fixedFour(p.characters.base, p.fixed.base, 56);
    look.endingDecides = look.ending != 0 && p.fixed.base == 0;
    return look;
}

// The four bytes at each end of a name, upper-cased, as a first look compares them.
struct Ends {
    std::uint32_t beginning = 0;
    std::uint32_t ending = 0;
};

// A first look at a name of the directory: none when no kept pattern can match it.
std::optional<Ends> lookAt(std::string_view name) {
    if (name.empty() || name.size() > PackedName::longest)
        return std::nullopt;
    if (!keptPatternOpen && !keptLastBytes[static_cast<unsigned char>(upperLetter(name.back()))] &&
        !keptFirstBytes[static_cast<unsigned char>(upperLetter(name.front()))])
        return std::nullopt;
    Ends ends;
    if (name.size() >= 4) {
        ends.beginning = upperFour(name.data());
        ends.ending = upperFour(name.data() + name.size() - 4);
    }
    return ends;
}

bool passes(const FirstLook& look, const Ends& ends) {
    return (look.ending == 0 || look.ending == ends.ending) &&
           (look.beginning == 0 || look.beginning == ends.beginning);
}

// Calls act with the number of each kept pattern that matches name.
template <class Act> void forEachKeptPattern(std::string_view name, Act&& act) {
    const auto ends = lookAt(name);
    if (!ends)
        return;
    std::optional<DosLayout> layout;
    bool laidOut = false;
    for (std::size_t i = 0; i < keptPatterns.size(); ++i) {
        const FirstLook& look = keptLooks[i];
        if (!passes(look, *ends))
            continue;
        bool matches;
        if (look.endingDecides) {
            // The ending is the last four bytes: what comes before them holds no dot.
            matches = std::none_of(name.begin(), name.end() - 4, [](char c) { return c == '.'; });
        } else {
            if (!laidOut) {
                layout = dosLayout(name);
                laidOut = true;
            }
            matches = layout && matchesDosPattern(keptPatterns[i], *layout);
        }
        if (matches)
            act(i);
    }
}

// The kept pattern whose entries hold every name that equals name in any letter case; none when
// no kept pattern matches name.
std::optional<std::size_t> keptPatternFor(std::string_view name) {
    std::optional<std::size_t> first;
    forEachKeptPattern(name, [&](std::size_t i) {
        if (!first)
            first = i;
    });
    return first;
}

// The kept pattern that matches every name that pattern matches: the pattern itself when it is
// kept, else the first that covers it; none when none does.
std::optional<std::size_t> keptCovering(const DosPattern& pattern) {
    const auto same = std::find(keptPatterns.begin(), keptPatterns.end(), pattern);
    if (same != keptPatterns.end())
        return std::size_t(same - keptPatterns.begin());
    for (std::size_t i = 0; i < keptPatterns.size(); ++i) {
        if (coversDosPattern(keptPatterns[i], pattern))
            return i;
    }
    return std::nullopt;
}

// Is the snapshot still that of the directory as it is?
bool current() {
    struct stat now {};
    if (snapshot.valid && (::stat(".", &now) != 0 || !sameDirectory(now, snapshot.directory)))
        forgetDirectorySnapshot();
    return snapshot.valid;
}

// One pass over the directory: each entry but "." and ".." goes to visit, and the entries to keep
// make the snapshot afresh.
template <class Visit> void readDirectory(Visit&& visit) {
    forgetDirectorySnapshot();
    struct stat before {};
    if (::stat(".", &before) != 0)
        return;
    const int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    std::vector<std::vector<PackedName>> kept(keptPatterns.size());
    alignas(dirent64) static char block[32768]; // as much as the C library's readdir takes at once
    for (;;) {
        const ssize_t got = ::getdents64(dir, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // the end, or a directory that cannot be read further: what was read
        for (ssize_t at = 0; at < got;) {
            const auto* e = reinterpret_cast<const dirent64*>(block + at);
            at += e->d_reclen;
            const char* n = e->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
                continue;
            const std::string_view name = n;
            visit(name, e->d_type);
            forEachKeptPattern(name, [&](std::size_t i) { kept[i].emplace_back(name, e->d_type); });
        }
    }
    ::close(dir);
    if (keptPatterns.empty())
        return;
    for (auto& entries : kept)
        PackedName::sort(entries);
    snapshot.entries = std::move(kept);
    snapshot.directory = before;
    snapshot.valid = true;
}

// After a change of our own the directory's times moved on: take them as the snapshot's.
void restamp() {
    if (snapshot.valid && ::stat(".", &snapshot.directory) != 0)
        forgetDirectorySnapshot();
}

} // namespace

void keepEntriesMatching(const std::vector<std::string>& patterns) {
    keptPatterns.clear();
    keptLooks.clear();
    keptLastBytes.fill(false);
    keptFirstBytes.fill(false);
    keptPatternOpen = false;
    for (const auto& pattern : patterns) {
        keptPatterns.push_back(compileDosPattern(pattern));
        const FirstLook look = firstLookOf(keptPatterns.back());
        keptLooks.push_back(look);
        if (look.ending != 0)
            keptLastBytes[look.ending & 0xFF] = true;
        else if (look.beginning != 0)
            keptFirstBytes[look.beginning >> 24] = true;
        else
            keptPatternOpen = true;
    }
    forgetDirectorySnapshot();
}

std::span<const PackedName> entriesMatching(const DosPattern& pattern,
                                            std::vector<PackedName>& found) {
    found.clear();
    const auto covering = keptCovering(pattern);
    if (covering && current()) {
        const std::vector<PackedName>& kept = snapshot.entries[*covering];
        if (keptPatterns[*covering] == pattern)
            return kept;
        char name[PackedName::longest];
        for (const PackedName& entry : kept) {
            if (matchesDosPattern(pattern, std::string_view(name, entry.copyTo(name))))
                found.push_back(entry);
        }
        return found;
    }
    readDirectory([&](std::string_view name, unsigned char type) {
        if (name.size() <= PackedName::longest && matchesDosPattern(pattern, name))
            found.emplace_back(name, type);
    });
    PackedName::sort(found);
    return found;
}

std::vector<std::string> entriesInAnyCase(std::string_view name) {
    std::vector<std::string> found;
    if (const auto kept = keptPatternFor(name); kept && current()) {
        // The name in capitals comes first of all its spellings; they follow in byte order.
        const std::vector<PackedName>& entries = snapshot.entries[*kept];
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

void checkDirectorySnapshot() {
    current();
}

void noteEntryAdded(std::string_view name, unsigned char type) {
    if (!snapshot.valid)
        return;
    const PackedName added(name, type);
    forEachKeptPattern(name, [&](std::size_t i) {
        std::vector<PackedName>& kept = snapshot.entries[i];
        auto at = std::lower_bound(kept.begin(), kept.end(), added);
        if (at != kept.end() && at->sameName(added))
            *at = added;
        else
            kept.insert(at, added);
    });
    restamp();
}

void noteEntryRemoved(std::string_view name) {
    if (!snapshot.valid)
        return;
    const PackedName removed(name, 0); // the type sorts lowest: the entry is at or after it
    forEachKeptPattern(name, [&](std::size_t i) {
        std::vector<PackedName>& kept = snapshot.entries[i];
        auto at = std::lower_bound(kept.begin(), kept.end(), removed);
        if (at != kept.end() && at->sameName(removed))
            kept.erase(at);
    });
    restamp();
}

void forgetDirectorySnapshot() {
    snapshot.valid = false;
    snapshot.entries = {};
}

} // namespace mb
