// The DOS patterns of the entries that the directory snapshot keeps, and the quick way to tell
// which of them a name matches: most names of a directory are turned away by one or two bytes
// looked up in a table, before any laying out of the name.
#pragma once

#include "dos/dos_patterns.h"
#include "dos/packed_name.h"

#include <array>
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
    template <class Act> void forEachMatching(std::string_view name, Act&& act) const;
    // The first pattern that matches name; none when none does.
    std::optional<std::size_t> firstMatching(std::string_view name) const;
    // The pattern that matches every name that pattern matches: the pattern itself when it is
    // kept, else the first that covers it; none when none does.
    std::optional<std::size_t> covering(const DosPattern& pattern) const;

private:
    // What every name that a pattern matches shows in some letter case: its last four bytes when
    // the pattern fixes a three-letter extension (".MAP"), its first four when the pattern fixes
    // the first four characters of the base ("ZORV"), each upper-cased; 0 where the pattern fixes
    // no such part.
    struct FirstLook {
        std::uint32_t ending = 0;
        std::uint32_t beginning = 0;
        // The pattern leaves the base open ("*.MAP"): a name of at most 12 bytes matches it when
        // it has the ending and no dot before it, which needs no layout.
        bool endingDecides = false;
    };
    // The four bytes at each end of a name, upper-cased, as a first look compares them.
    struct Ends {
        std::uint32_t beginning = 0;
        std::uint32_t ending = 0;
    };
    static FirstLook firstLookOf(const DosPattern& p);
    // The first look of all, by a byte at each end, which most names of a directory fail.
    bool mayMatch(std::string_view name) const {
        return !name.empty() && name.size() <= maxNameLength &&
               (open_ || lastBytes_[static_cast<unsigned char>(name.back())] ||
                firstBytes_[static_cast<unsigned char>(name.front())]);
    }
    // Of a name that mayMatch: its four bytes at each end, or none shorter than 4.
    static Ends endsOf(std::string_view name) {
        Ends ends;
        if (name.size() >= 4) {
            const std::uint64_t upper = upperCasedWord(std::uint64_t(fourBytes(name.data())) << 32 |
                                                       fourBytes(name.data() + name.size() - 4));
            ends.beginning = static_cast<std::uint32_t>(upper >> 32);
            ends.ending = static_cast<std::uint32_t>(upper);
        }
        return ends;
    }
    // Four bytes from p, the first the most significant.
    static std::uint32_t fourBytes(const char* p) {
        std::uint32_t four;
        std::memcpy(&four, p, sizeof four);
        return bigEndian(four);
    }
    static bool passes(const FirstLook& look, const Ends& ends) {
        return (look.ending == 0 || look.ending == ends.ending) &&
               (look.beginning == 0 || look.beginning == ends.beginning);
    }
    // The ending is the last four bytes of a name of 4 to 12: what comes before them holds no
    // dot. Up to 8 bytes, looked at in one word where there are 4 or more (SWAR: a byte that is
    // a dot becomes 0, and a zero byte is what the subtraction marks first).
    static bool noDotBeforeEnding(std::string_view name) {
        const std::size_t before = name.size() - 4;
        const char* p = name.data();
        if (before >= 4) {
            const std::uint64_t word =
                std::uint64_t(fourBytes(p)) << 32 | fourBytes(p + before - 4);
            const std::uint64_t x = word ^ 0x2E2E2E2E2E2E2E2E; // '.' in each byte
            return ((x - 0x0101010101010101) & ~x & 0x8080808080808080) == 0;
        }
        for (std::size_t i = 0; i < before; ++i) {
            if (p[i] == '.')
                return false;
        }
        return true;
    }

    std::vector<DosPattern> patterns_;
    std::vector<FirstLook> looks_;
    // Cheaper still: the last bytes of the endings and the first of the beginnings that the first
    // looks ask for, in either letter case, and whether some pattern asks for neither.
    std::array<bool, 256> lastBytes_{}, firstBytes_{};
    bool open_ = false;
};

template <class Act> void KeptPatterns::forEachMatching(std::string_view name, Act&& act) const {
    if (!mayMatch(name))
        return;
    const Ends ends = endsOf(name);
    std::optional<DosLayout> layout;
    bool laidOut = false;
    const std::size_t count = looks_.size(); // act cannot change it, which the compiler cannot see
    for (std::size_t i = 0; i < count; ++i) {
        const FirstLook& look = looks_[i];
        if (!passes(look, ends))
            continue;
        bool matches;
        if (look.endingDecides) {
            matches = noDotBeforeEnding(name);
        } else {
            if (!laidOut) {
                layout = dosLayout(name);
                laidOut = true;
            }
            matches = layout && matchesDosPattern(patterns_[i], *layout);
        }
        if (matches)
            act(i);
    }
}

} // namespace mb
