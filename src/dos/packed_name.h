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

// The eight bytes of a word with the letters a to z among them upper-cased, all at once.
std::uint64_t upperCasedWord(std::uint64_t word);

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
    // Sorts names as operator< orders them: a radix sort, a byte at a time from the most
    // significant, where comparing names would mispredict at every other step; short runs are
    // put in order by insertion.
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
