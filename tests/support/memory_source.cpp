/*
 * Hands out the bytes of a view in order, at most those left; a negative size counts as zero.
 */
#include "memory_source.h"

#include <algorithm>
#include <cstring>

namespace mb {

int MemorySource::readSome(std::uint8_t* into, int size, const CallSite&) {
    std::size_t count = std::min(bytes_.size() - position_, std::size_t(std::max(size, 0)));
    if (count > 0)
        std::memcpy(into, bytes_.data() + position_, count);
    position_ += count;
    return int(count);
}

} // namespace mb
