// The DOS patterns of the entries that the directory snapshot keeps, and the quick way to tell
// which of them a name matches: most names of a directory are turned away by one or two bytes
// looked up in a table, before any laying out of the name.
#pragma once

#include "dos/dos_patterns.h"
#include "dos/packed_name.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mb {

class KeptPatterns {
public:
    static constexpr std::size_t maxNameLength = 12; // the longest name a DOS pattern matches
    KeptPatterns() = default;
    explicit KeptPatterns(const std::vector<std::string>& patterns);

    std::size_t size() const { return patterns_.size(); }
    bool empty() const { return patterns_.empty(); }
    const DosPattern& operator[](std::size_t i) const { return patterns_[i]; }

    // Calls act with the number of each pattern that matches name, in order.
    template <class Act> void forEachMatching(std::string_view name, Act&& act) const {
        if (mayMatch(name))
            forEachMatching(name, PackedName(name, 0), act);
    }
    // The first look of all, by a byte at each end, which most names of a directory fail: false
    // for a name that no pattern kept matches.
    bool mayMatch(std::string_view name) const {
        return name.size() - 1 < maxNameLength && // not empty, and not too long
               (candidatesOf(name) != 0 || patterns_.size() > maskedPatterns);
    }
    // The same for a name that mayMatch, and packed (of any type): what each look needs is read
    // from its packed bytes.
    template <class Act>
    void forEachMatching(std::string_view name, const PackedName& packed, Act&& act) const;
    // The first pattern that matches name; none when none does.
    std::optional<std::size_t> firstMatching(std::string_view name) const;
    // The pattern that matches every name that pattern matches: the pattern itself when it is
    // kept, else the first that covers it; none when none does.
    std::optional<std::size_t> covering(const DosPattern& pattern) const;

private:
    // What every name that a pattern matches shows in some letter case: its last four bytes when
    // the pattern fixes a three-letter extension (".MAP"), its first four when the pattern fixes
    // the first four characters of the base ("ZORV"), each upper-cased, the first four the high
    // half of value and the last four the low half; mask covers the halves the pattern fixes.
    struct FirstLook {
        std::uint64_t value = 0;
        std::uint64_t mask = 0;
        // The pattern leaves the base open ("*.MAP"): a name of at most 12 bytes matches it when
        // it has the ending and no dot before it, which needs no layout.
        bool endingDecides = false;
    };
    static FirstLook firstLookOf(const DosPattern& p);
    // A name's first four bytes and last four, upper-cased, as FirstLook's value holds them; 0
    // for a name shorter than 4. From the name packed: its bytes 0 to 7 in head, 8 to 11 after.
    static std::uint64_t endsOf(std::size_t size, const PackedName& packed) {
        if (size < 4)
            return 0;
        const std::uint64_t head = packed.upperHead();
        const std::uint64_t last = size <= 8
                                       ? head >> (8 * (8 - size))
                                       : (head << 32 | packed.upperTail()) >> (8 * (12 - size));
        return (head & 0xFFFFFFFF00000000) | (last & 0xFFFFFFFF);
    }
    // The ending is the last four bytes of a name of 4 to 12: what comes before them, at most its
    // first 8 bytes, holds no dot. The bytes in one word (SWAR: a dot made 0, and each zero byte
    // marked by itself, so that the marks of the ending's bytes can be left out).
    static bool noDotBeforeEnding(std::size_t size, const PackedName& packed) {
        const std::size_t before = size - 4;
        if (before == 0)
            return true;
        const std::uint64_t x = packed.upperHead() ^ 0x2E2E2E2E2E2E2E2E; // '.' in each byte
        const std::uint64_t notZero = ((x & 0x7F7F7F7F7F7F7F7F) + 0x7F7F7F7F7F7F7F7F) | x;
        const std::uint64_t dots = ~notZero & 0x8080808080808080;
        return (dots & ~std::uint64_t(0) << (64 - 8 * before)) == 0;
    }

    // The patterns, of the first 64, that a name of 1 to 12 bytes may match by the byte at each
    // end, as bits: those whose ending's last byte it ends with, those whose beginning's first
    // byte it begins with (of those that fix no ending), and those that fix neither.
    static constexpr std::size_t maskedPatterns = 64;
    std::uint64_t candidatesOf(std::string_view name) const {
        return byLastByte_[static_cast<unsigned char>(name.back())] |
               byFirstByte_[static_cast<unsigned char>(name.front())] | open_;
    }

    std::vector<DosPattern> patterns_;
    std::vector<FirstLook> looks_;
    std::array<std::uint64_t, 256> byLastByte_{}, byFirstByte_{};
    std::uint64_t open_ = 0;
};

template <class Act>
void KeptPatterns::forEachMatching(std::string_view name, const PackedName& packed,
                                   Act&& act) const {
    const std::uint64_t ends = endsOf(name.size(), packed);
    std::optional<DosLayout> layout;
    bool laidOut = false;
    auto lookAt = [&](std::size_t i) {
        const FirstLook& look = looks_[i];
        if ((ends & look.mask) != look.value)
            return;
        bool matches;
        if (look.endingDecides) {
            matches = noDotBeforeEnding(name.size(), packed);
        } else {
            if (!laidOut) {
                layout = dosLayout(name);
                laidOut = true;
            }
            matches = layout && matchesDosPattern(patterns_[i], *layout);
        }
        if (matches)
            act(i);
    };
    // Only the patterns that the bytes at the name's ends leave, in order; then any past the
    // first 64, each of them.
    for (std::uint64_t candidates = candidatesOf(name); candidates != 0;
         candidates &= candidates - 1)
        lookAt(std::size_t(std::countr_zero(candidates)));
    const std::size_t count = looks_.size(); // act cannot change it, which the compiler cannot see
    for (std::size_t i = maskedPatterns; i < count; ++i)
        lookAt(i);
}

} // namespace mb
