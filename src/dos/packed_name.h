// A directory entry's name packed into two words for DIR's order, with the techniques that make
// packing, unpacking and sorting cheap: SWAR ("SIMD within a register": the bytes of a 64-bit word
// worked on at once with plain arithmetic) for upper-casing and finding lower-case letters, and an
// MSD (most significant digit first) radix sort over the packed bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace mb {

// A word in the byte order of memory's first byte the most significant, and back.
template <class Word> Word bigEndian(Word word) {
    if constexpr (std::endian::native == std::endian::little) {
        if constexpr (sizeof(Word) == 8)
            return __builtin_bswap64(word);
        else
            return __builtin_bswap32(word);
    }
    return word;
}
// Eight bytes from memory as a word, the first the most significant; and stored back.
inline std::uint64_t bigEndianWord(const void* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return bigEndian(word);
}
inline void storeBigEndianWord(void* bytes, std::uint64_t word) {
    word = bigEndian(word);
    std::memcpy(bytes, &word, sizeof word);
}

// The bytes of a word that are the letters a to z, marked by 0x80 each, all eight at once (SWAR):
// with the high bit of each byte set aside, such a byte reaches 0x80 when 0x1F is added and does
// not when 0x05 is, and none of these sums carries into the next byte.
inline std::uint64_t lowerLetters(std::uint64_t word) {
    const std::uint64_t low7 = word & 0x7F7F7F7F7F7F7F7F;
    return (low7 + 0x1F1F1F1F1F1F1F1F) & ~(low7 + 0x0505050505050505) & ~word & 0x8080808080808080;
}

// The eight bytes of a word with the letters a to z among them upper-cased, all at once.
inline std::uint64_t upperCasedWord(std::uint64_t word) {
    return word - (lowerLetters(word) >> 2); // 0x80 >> 2 is 'a' - 'A'
}

// The marks of lowerLetters as 8 bits, the most significant byte's the highest.
inline std::uint64_t gatherMarks(std::uint64_t marks) {
    return ((marks >> 7) * 0x0102040810204080) >> 56;
}

// The first n bytes at p (n at most 8) as the most significant bytes of a word, the rest 0, read
// without touching a byte past them: two reads that overlap for 4 to 8 bytes, three single bytes
// (some the same) for 1 to 3.
inline std::uint64_t firstBytes(const char* p, std::size_t n) {
    auto byte = [&](std::size_t i) { return std::uint64_t(static_cast<unsigned char>(p[i])); };
    if (n >= 4) {
        std::uint32_t first, last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        return std::uint64_t(bigEndian(first)) << 32 | std::uint64_t(bigEndian(last))
                                                           << (64 - 8 * n);
    }
    if (n == 0)
        return 0;
    return byte(0) << 56 | byte(n / 2) << (56 - 8 * (n / 2)) | byte(n - 1) << (56 - 8 * (n - 1));
}

// A name of at most 12 bytes, as every entry that a DOS pattern matches has, with its d_type,
// packed into 16 bytes: the name upper-cased, a mark for each lower-case letter, and the type.
// Packed names compare as DIR orders names: by the upper-cased name, and names equal in any
// letter case by their bytes as spelt.
class PackedName {
public:
    static constexpr std::size_t longest = 12;

    // name holds at most 12 bytes and no NUL.
    PackedName(std::string_view name, unsigned char type) {
        // Bytes 0 to 7 and 8 to 11, the first the most significant.
        const std::size_t size = name.size() < longest ? name.size() : longest;
        const std::uint64_t head =
            size >= 8 ? bigEndianWord(name.data()) : firstBytes(name.data(), size);
        const std::uint64_t tail = size > 8 ? firstBytes(name.data() + 8, size - 8) >> 32 : 0;
        const std::uint64_t lowerHead = lowerLetters(head), lowerTail = lowerLetters(tail);
        const std::uint64_t marks = gatherMarks(lowerHead) << 4 | gatherMarks(lowerTail << 32) >> 4;
        high_ = head - (lowerHead >> 2);
        low_ = (tail - (lowerTail >> 2)) << 32 | marks << 20 | std::uint64_t(type) << 8;
    }

    // The name as spelt, into out (room for 12 bytes); returns its length.
    std::size_t copyTo(char* out) const;
    void appendTo(std::string& out) const;
    std::string text() const;
    unsigned char type() const { return static_cast<unsigned char>(low_ >> 8); }
    // Bytes 0 to 7 of the name upper-cased, the first the most significant; bytes 8 to 11 so.
    std::uint64_t upperHead() const { return high_; }
    std::uint32_t upperTail() const { return static_cast<std::uint32_t>(low_ >> 32); }
    bool sameInAnyCase(const PackedName& other) const {
        return high_ == other.high_ && (low_ >> 32) == (other.low_ >> 32);
    }
    bool sameName(const PackedName& other) const {
        return high_ == other.high_ && (low_ | 0xFFFF) == (other.low_ | 0xFFFF);
    }
    // Sorts names as operator< orders them: a radix sort, a byte at a time from the most
    // significant, where comparing names would mispredict at every other step; runs of a few
    // hundred names are put in order by comparisons.
    static void sort(std::vector<PackedName>& names);

    friend bool operator<(const PackedName& a, const PackedName& b) {
        return a.high_ < b.high_ || (a.high_ == b.high_ && a.low_ < b.low_);
    }

private:
    unsigned byteAt(int i) const;
    static void sortRun(PackedName* first, PackedName* last, PackedName* scratch, int byte);

    // Bytes 0 to 7 of the upper-cased name, the first the most significant; in low_, bytes 8 to
    // 11 the same way, then the marks of lower-case letters (the first character's the highest
    // bit), then the type. Bytes after the name are 0, which sorts a name before any longer one
    // that begins with it.
    std::uint64_t high_ = 0;
    std::uint64_t low_ = 0;
};

} // namespace mb
