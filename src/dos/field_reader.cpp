#include "dos/field_reader.h"

#include "base/run_error.h"
#include "base/texts.h"

#include <algorithm>
#include <cstring>

namespace mb {

namespace {

constexpr int endOfData = -1;
constexpr int ctrlZ = 26;
constexpr int lineFeed = 10;
constexpr int carriageReturn = 13;
constexpr int blank = ' ';
constexpr int quote = '"';
constexpr int comma = ',';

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

std::string makeText(std::string_view raw) {
    std::size_t first = raw.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    raw.remove_prefix(first);
    if (raw.front() == quote) {
        raw.remove_prefix(1);
        return std::string(raw.substr(0, raw.find(char(quote))));
    }
    return std::string(raw.substr(0, raw.find_last_not_of(' ') + 1));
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
            afterLineFeed = false;
        }
    }
    return makeText(raw);
}

} // namespace

int MemorySource::readSome(std::uint8_t* into, int size, const CallSite&) {
    std::size_t count = std::min(bytes_.size() - position_, std::size_t(std::max(size, 0)));
    if (count > 0)
        std::memcpy(into, bytes_.data() + position_, count);
    position_ += count;
    return int(count);
}

bool atEnd(ReadBuffer& buffer, ByteSource& source, CallSite at) {
    if (!buffer.moreData)
        return true;
    if (takeByte(buffer, source, at) == endOfData)
        return true;
    putBack(buffer);
    return false;
}

std::string readFieldFrom(ReadBuffer& buffer, ByteSource& source, CallSite at) {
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

} // namespace mb
