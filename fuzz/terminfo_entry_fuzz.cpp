// Arbitrary bytes as a compiled terminfo entry: the reader never reads outside them, and every
// key it takes is one the key table may hold.
#include "console/terminfo.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    mb::TerminalDescription description;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (mb::parseTerminfoEntry(bytes, description))
        for (const mb::TerminalKey& key : description.keys)
            if (mb::refusalOf(key.bytes).has_value())
                std::abort();
    return 0;
}
