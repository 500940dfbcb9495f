#include "dos/packed_name.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace mb {

namespace {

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
    storeBigEndianWord(out, head);
    const std::uint32_t last = bigEndian(static_cast<std::uint32_t>(rest));
    std::memcpy(out + 8, &last, 4);
    return length;
}

namespace {

// Runs this short are put in order by comparing names (std::sort): below a few hundred names a
// pass over 256 counts, and the passes over the short runs it deals them into, take more steps.
constexpr std::size_t shortRun = 256;

} // namespace

// An MSD (most significant digit first) radix sort: the names are dealt by their first byte into
// runs, each run by the next byte, until a run is short enough to be sorted by comparisons. Names
// of a directory part after a byte or two, so that most of them are dealt twice, where an LSD sort
// deals every one in each of up to 16 passes.
void PackedName::sort(std::vector<PackedName>& names) {
    if (names.size() < shortRun) {
        std::sort(names.begin(), names.end());
        return;
    }
    std::vector<PackedName> scratch(names.size(), PackedName({}, 0));
    sortRun(names.data(), names.data() + names.size(), scratch.data(), 0);
}

// Byte i of the 16 a name compares by, the most significant first.
unsigned PackedName::byteAt(int i) const {
    return static_cast<unsigned>(((i < 8 ? high_ : low_) >> (56 - 8 * (i % 8))) & 0xFF);
}

void PackedName::sortRun(PackedName* first, PackedName* last, PackedName* scratch, int byte) {
    constexpr int bytes = 16;
    for (; byte < bytes; ++byte) {
        const auto size = std::size_t(last - first);
        if (size < shortRun) {
            std::sort(first, last);
            return;
        }
        std::array<std::uint32_t, 256> count{};
        for (const PackedName* n = first; n < last; ++n)
            ++count[n->byteAt(byte)];
        if (count[first->byteAt(byte)] == size)
            continue; // every name of the run has the same byte here
        std::array<std::uint32_t, 256> start{};
        std::uint32_t at = 0;
        for (std::size_t v = 0; v < count.size(); ++v) {
            start[v] = at;
            at += count[v];
        }
        std::array<std::uint32_t, 256> next = start;
        for (const PackedName* n = first; n < last; ++n)
            scratch[next[n->byteAt(byte)]++] = *n;
        std::copy(scratch, scratch + size, first);
        for (std::size_t v = 0; v < count.size(); ++v) {
            if (count[v] > 1)
                sortRun(first + start[v], first + start[v] + count[v], scratch, byte + 1);
        }
        return;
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
