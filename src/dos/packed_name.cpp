#include "dos/packed_name.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace mb {

namespace {

// The bytes of a word that are the letters a to z, marked by 0x80 each, all eight at once (SWAR):
// with the high bit of each byte set aside, such a byte reaches 0x80 when 0x1F is added and does
// not when 0x05 is, and none of these sums carries into the next byte.
std::uint64_t lowerLetters(std::uint64_t word) {
    const std::uint64_t low7 = word & 0x7F7F7F7F7F7F7F7F;
    return (low7 + 0x1F1F1F1F1F1F1F1F) & ~(low7 + 0x0505050505050505) & ~word & 0x8080808080808080;
}

// The marks of lowerLetters as 8 bits, the most significant byte's the highest.
std::uint64_t gatherMarks(std::uint64_t marks) {
    return ((marks >> 7) * 0x0102040810204080) >> 56;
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

std::uint64_t upperCasedWord(std::uint64_t word) {
    return word - (lowerLetters(word) >> 2); // 0x80 >> 2 is 'a' - 'A'
}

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

} // namespace mb
