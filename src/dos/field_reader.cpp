#include "dos/field_reader.h"

#include "base/run_error.h"
#include "base/texts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

namespace mb {

namespace {

constexpr int endOfData = -1;
constexpr int ctrlZ = fieldBytes::ctrlZ;
constexpr int lineFeed = fieldBytes::lineFeed;
constexpr int carriageReturn = fieldBytes::carriageReturn;
constexpr int blank = fieldBytes::blank;
constexpr int quote = fieldBytes::quote;
constexpr int comma = fieldBytes::comma;

// The next byte, or endOfData. A Ctrl-Z is left in the buffer and ends the data for good.
int takeByte(ReadBuffer& b, ByteSource& source, const CallSite& at) {
    if (!b.moreData)
        return endOfData;
    if (b.bufferPos >= b.bufferFill) {
        int count = source.readSome(b.bytes.data(), ReadBuffer::bufferSize, at);
        if (count <= 0) {
            b.moreData = false;
            return endOfData;
        }
        b.bufferFill = std::min(count, ReadBuffer::bufferSize);
        b.bufferPos = 0;
    }
    int c = b.bytes[std::size_t(b.bufferPos++)];
    if (c == ctrlZ) {
        --b.bufferPos;
        b.moreData = false;
        return endOfData;
    }
    return c;
}

// Only right after a byte was taken.
void putBack(ReadBuffer& b) {
    --b.bufferPos;
}

void collect(std::string& raw, int c, const CallSite& at) {
    if (long(raw.size()) >= maxTextLength)
        raiseRunError(ErrorNumber::illegalFunctionCall, at); // no text can be longer
    raw += char(c);
}

// The bytes that follow in the buffer and that an unquoted field only collects (none that ends
// the field or the data, nor a line feed or a zero byte), taken at once; never so many that the
// field would grow longer than a text, which collect refuses.
void collectOrdinaryRun(std::string& raw, ReadBuffer& b) {
    const std::uint8_t* from = b.bytes.data() + b.bufferPos;
    const std::uint8_t* to = b.bytes.data() + b.bufferFill;
    to = std::min(to, from + std::max<long>(0, maxTextLength - long(raw.size())));
    const std::uint8_t* run = firstNotOrdinaryInField(from, to, b.bytes.data() + b.bytes.size());
    raw.append(reinterpret_cast<const char*>(from), std::size_t(run - from));
    b.bufferPos += int(run - from);
}

// After a carriage return that ended a field: a line feed goes with it.
void finishCarriageReturn(ReadBuffer& b, ByteSource& source, const CallSite& at) {
    int c = takeByte(b, source, at);
    if (c != endOfData && c != lineFeed)
        putBack(b);
}

std::string readQuoted(ReadBuffer& b, ByteSource& source, const CallSite& at) {
    std::string raw;
    for (;;) {
        int c = takeByte(b, source, at);
        if (c == endOfData)
            return raw;
        if (c == quote)
            break;
        if (c != 0)
            collect(raw, c, at);
    }
    int c;
    do
        c = takeByte(b, source, at);
    while (c == blank);
    if (c == carriageReturn)
        finishCarriageReturn(b, source, at);
    else if (c != endOfData && c != comma)
        putBack(b);
    return raw;
}

std::string makeText(std::string raw) {
    std::size_t first = 0;
    while (first < raw.size() && (raw[first] == ' ' || raw[first] == '\t'))
        ++first;
    if (first < raw.size() && raw[first] == quote) {
        const std::string_view quoted = std::string_view(raw).substr(first + 1);
        return std::string(quoted.substr(0, quoted.find(char(quote))));
    }
    std::size_t end = raw.size();
    while (end > first && raw[end - 1] == ' ')
        --end;
    if (end < raw.size())
        raw.resize(end);
    if (first > 0)
        raw.erase(0, first);
    return raw;
}

std::string readUnquoted(int c, ReadBuffer& b, ByteSource& source, const CallSite& at) {
    std::string raw;
    bool afterLineFeed = false;
    for (;; c = takeByte(b, source, at)) {
        if (c == endOfData || c == comma)
            break;
        if (c == carriageReturn) {
            if (!afterLineFeed) {
                finishCarriageReturn(b, source, at);
                break;
            }
            afterLineFeed = false; // LF CR: dropped, the field goes on
            continue;
        }
        if (c == lineFeed)
            afterLineFeed = true;
        else if (c != 0) {
            collect(raw, c, at);
            collectOrdinaryRun(raw, b);
            afterLineFeed = false;
        }
    }
    return makeText(std::move(raw));
}

} // namespace

bool atEndPastBuffer(ReadBuffer& buffer, ByteSource& source, const CallSite& at) {
    if (!buffer.moreData)
        return true;
    if (takeByte(buffer, source, at) == endOfData)
        return true;
    putBack(buffer);
    return false;
}

namespace {

std::string readOtherField(ReadBuffer& buffer, ByteSource& source, const CallSite& at) {
    int c;
    do
        c = takeByte(buffer, source, at);
    while (c == blank);
    if (c == endOfData)
        raiseRunError(ErrorNumber::inputPastEndOfFile, at);
    if (c == quote)
        return readQuoted(buffer, source, at);
    return readUnquoted(c, buffer, source, at);
}

} // namespace

std::string readFieldFrom(ReadBuffer& buffer, ByteSource& source, CallSite at) {
    if (std::string_view field; takePlainField(buffer, field))
        return std::string(field);
    return readOtherField(buffer, source, at);
}

void readOtherFieldInto(std::string& field, ReadBuffer& buffer, ByteSource& source,
                        const CallSite& at) {
    field = readOtherField(buffer, source, at);
}

} // namespace mb
