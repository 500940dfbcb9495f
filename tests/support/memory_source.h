// A byte source that reads from memory, for the tests and fuzz targets of the field reader.
#pragma once

#include "dos/field_reader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mb {

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    int readSome(std::uint8_t* into, int size, const CallSite& at) override;

private:
    std::string_view bytes_;
    std::size_t position_ = 0;
};

} // namespace mb
