// Reading a file byte by byte through a 512-byte buffer, the end-of-file test, and the reading
// of one field. Works on any byte source, so it is tested on memory.
#pragma once

#include "base/call_site.h"
#include <array>
#include <cstdint>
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

struct ReadBuffer {
    static constexpr int bufferSize = 512;
    std::array<std::uint8_t, bufferSize> bytes{};
    int bufferFill = 0;
    int bufferPos = 0;
    bool moreData = true; // cleared for good at the end of data or a Ctrl-Z
};

// True when no more data can be read.
bool atEnd(ReadBuffer& buffer, ByteSource& source, CallSite at = CallSite::current());
// The next field; error 62 when nothing but blanks remains, error 5 when the field is longer
// than a text can be.
std::string readFieldFrom(ReadBuffer& buffer, ByteSource& source,
                          CallSite at = CallSite::current());

} // namespace mb
