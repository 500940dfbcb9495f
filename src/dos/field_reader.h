// Reading a file byte by byte through a 512-byte buffer, the end-of-file test, and the reading
// of one field. Works on any byte source, so it is tested on memory.
#pragma once

#include "base/call_site.h"
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace mb {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to size bytes into into; 0 at the end. Failures raise a run-time error located at at,
    // the call of the reading operation.
    virtual int readSome(std::uint8_t* into, int size, const CallSite& at) = 0;
};

// The bytes that the reading rules treat apart.
namespace fieldBytes {
inline constexpr std::uint8_t ctrlZ = 26; // ends the data for good
inline constexpr std::uint8_t lineFeed = 10;
inline constexpr std::uint8_t carriageReturn = 13;
inline constexpr std::uint8_t blank = ' ';
inline constexpr std::uint8_t tab = '\t';
inline constexpr std::uint8_t quote = '"';
inline constexpr std::uint8_t comma = ',';
} // namespace fieldBytes

struct ReadBuffer {
    static constexpr int bufferSize = 512;
    std::array<std::uint8_t, bufferSize> bytes{};
    int bufferFill = 0;
    int bufferPos = 0;
    bool moreData = true; // cleared for good at the end of data or a Ctrl-Z
};

// True when no more data can be read.
bool atEndPastBuffer(ReadBuffer& buffer, ByteSource& source, const CallSite& at);
inline bool atEnd(ReadBuffer& buffer, ByteSource& source, CallSite at = CallSite::current()) {
    // A byte in the buffer that is not a Ctrl-Z: more to read, and nothing to do.
    if (buffer.moreData && buffer.bufferPos < buffer.bufferFill &&
        buffer.bytes[std::size_t(buffer.bufferPos)] != fieldBytes::ctrlZ)
        return false;
    return atEndPastBuffer(buffer, source, at);
}
// The next field; error 62 when nothing but blanks remains, error 5 when the field is longer
// than a text can be.
std::string readFieldFrom(ReadBuffer& buffer, ByteSource& source,
                          CallSite at = CallSite::current());

// The bytes that an unquoted field does not just collect: those that end the field or the data,
// the line feed and the zero byte.
inline constexpr std::array<bool, 256> notOrdinaryInField = [] {
    std::array<bool, 256> table{};
    for (int c : {fieldBytes::comma, fieldBytes::carriageReturn, fieldBytes::lineFeed,
                  std::uint8_t(0), fieldBytes::ctrlZ})
        table[std::size_t(c)] = true;
    return table;
}();

// The first byte in [from, end) that notOrdinaryInField holds, or end; end is in a buffer whose
// last byte is bufferEnd[-1]. Eight bytes at a time (SWAR) where they are in the buffer: every
// such byte is below 0x2D, and a subtraction marks each byte below it and, by a borrow, maybe
// some bytes after one, never before one; each marked byte is then looked up.
inline const std::uint8_t* firstNotOrdinaryInField(const std::uint8_t* from,
                                                   const std::uint8_t* end,
                                                   const std::uint8_t* bufferEnd) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
        constexpr std::uint64_t bound = std::uint64_t(fieldBytes::comma + 1) * ones;
        static_assert(fieldBytes::carriageReturn < bound % 256 &&
                      fieldBytes::lineFeed < bound % 256 && fieldBytes::ctrlZ < bound % 256);
        for (; from < end && bufferEnd - from >= 8; from += 8) {
            std::uint64_t word;
            std::memcpy(&word, from, sizeof word);
            for (std::uint64_t marks = (word - bound) & ~word & highs; marks != 0;
                 marks &= marks - 1) {
                const std::uint8_t* at = from + std::countr_zero(marks) / 8;
                if (at >= end)
                    return end;
                if (notOrdinaryInField[*at])
                    return at;
            }
            if (end - from <= 8)
                return end; // none before end, which lies in this word
        }
    }
    while (from < end && !notOrdinaryInField[*from])
        ++from;
    return from;
}

// The usual field, taken at once: one that the buffer holds whole, begins with none of the bytes
// that the rules treat apart (blank, tab, quote) and ends with a comma or with CR LF, with only
// ordinary bytes between. field is the same text as the rules give, in the buffer's bytes (good
// until the buffer is read again); false, with nothing taken and field as it was, for any other
// field.
inline bool takePlainField(ReadBuffer& b, std::string_view& field) {
    if (!b.moreData || b.bufferPos >= b.bufferFill)
        return false;
    const std::uint8_t* from = b.bytes.data() + b.bufferPos;
    const std::uint8_t* end = b.bytes.data() + b.bufferFill;
    if (*from == fieldBytes::blank || *from == fieldBytes::tab || *from == fieldBytes::quote)
        return false;
    const std::uint8_t* stop = firstNotOrdinaryInField(from, end, b.bytes.data() + b.bytes.size());
    std::size_t taken;
    if (stop < end && *stop == fieldBytes::comma)
        taken = 1;
    else if (stop + 1 < end && *stop == fieldBytes::carriageReturn &&
             stop[1] == fieldBytes::lineFeed)
        taken = 2;
    else
        return false;
    const std::uint8_t* last = stop;
    while (last > from && last[-1] == fieldBytes::blank)
        --last;
    b.bufferPos += int(stop - from + taken);
    field = std::string_view(reinterpret_cast<const char*>(from), std::size_t(last - from));
    return true;
}

// Any other field, as readFieldFrom reads it, into field.
void readOtherFieldInto(std::string& field, ReadBuffer& buffer, ByteSource& source,
                        const CallSite& at);

// The next field, as readFieldFrom reads it: a view of the buffer's bytes for the usual field
// (good until the buffer is read again), else of other, which holds it; other is left as it was
// when an error is raised.
inline std::string_view readFieldView(ReadBuffer& buffer, ByteSource& source, std::string& other,
                                      CallSite at = CallSite::current()) {
    if (std::string_view field; takePlainField(buffer, field))
        return field;
    readOtherFieldInto(other, buffer, source, at);
    return other;
}

} // namespace mb
