#include "dos/kept_patterns.h"

#include "base/texts.h"
#include "dos/packed_name.h"

#include <algorithm>
#include <cstring>

namespace mb {

namespace {

// Marks a byte and the byte of its other letter case in a table of bytes with a pattern's bit.
void markInAnyCase(std::array<std::uint64_t, 256>& table, unsigned char c, std::uint64_t bit) {
    table[c] |= bit;
    if (c >= 'A' && c <= 'Z')
        table[c - 'A' + 'a'] |= bit;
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

} // namespace

KeptPatterns::KeptPatterns(const std::vector<std::string>& patterns) {
    for (const auto& pattern : patterns) {
        patterns_.push_back(compileDosPattern(pattern));
        const FirstLook look = firstLookOf(patterns_.back());
        looks_.push_back(look);
        if (looks_.size() > maskedPatterns)
            continue; // looked at for every name
        const std::uint64_t bit = std::uint64_t(1) << (looks_.size() - 1);
        if ((look.mask & 0xFFFFFFFF) != 0)
            markInAnyCase(byLastByte_, look.value & 0xFF, bit);
        else if (look.mask != 0)
            markInAnyCase(byFirstByte_, look.value >> 56, bit);
        else
            open_ |= bit;
    }
}

KeptPatterns::FirstLook KeptPatterns::firstLookOf(const DosPattern& p) {
    FirstLook look;
    // The dot and the three characters of the extension; the first four of the base.
    const std::uint32_t ending =
        fixedFour<std::uint64_t>(std::uint64_t('.') << 24 | p.characters.extension,
                                 std::uint64_t(0xFF) << 24 | p.fixed.extension, 24);
    const std::uint32_t beginning = fixedFour(p.characters.base, p.fixed.base, 56);
    look.value = std::uint64_t(beginning) << 32 | ending;
    look.mask = (beginning != 0 ? 0xFFFFFFFF00000000 : 0) | (ending != 0 ? 0xFFFFFFFF : 0);
    look.endingDecides = ending != 0 && p.fixed.base == 0;
    return look;
}

std::optional<std::size_t> KeptPatterns::firstMatching(std::string_view name) const {
    std::optional<std::size_t> first;
    forEachMatching(name, [&](std::size_t i) {
        if (!first)
            first = i;
    });
    return first;
}

std::optional<std::size_t> KeptPatterns::covering(const DosPattern& pattern) const {
    const auto same = std::find(patterns_.begin(), patterns_.end(), pattern);
    if (same != patterns_.end())
        return std::size_t(same - patterns_.begin());
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
        if (coversDosPattern(patterns_[i], pattern))
            return i;
    }
    return std::nullopt;
}

} // namespace mb
