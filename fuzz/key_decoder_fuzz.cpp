// Arbitrary bytes in random pieces with random pauses: every key text that comes out must be a
// real PC key text, and the pending bytes must stay small.
#include "console/key_decoder.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

// The scan codes of the extended keys that have a key text.
bool inExtendedKeyTable(unsigned s) {
    return s == 3 || s == 15 || (s >= 16 && s <= 25) || (s >= 30 && s <= 38) ||
           (s >= 44 && s <= 50) || (s >= 59 && s <= 68) || (s >= 71 && s <= 73) || s == 75 ||
           s == 77 || (s >= 79 && s <= 140);
}

void check(bool ok) {
    if (!ok)
        std::abort();
}

// Drains the queue after each step, so that a bad key is caught close to the input that made it. A
// key is one byte other than zero, or a zero followed by a scan code. The cast to unsigned char
// matters for codes 128 to 140, which a signed char would hold as negative numbers.
void checkKeys(mb::KeyDecoder& d) {
    std::string key;
    while (mb::takeKey(d, key)) {
        if (key.size() == 2)
            check(key[0] == '\0' && inExtendedKeyTable(static_cast<unsigned char>(key[1])));
        else
            check(key.size() == 1 && key[0] != '\0');
    }
    check(d.pending.size() <= 32);
    check(d.keys.empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    mb::KeyDecoder d;
    d.utf8Input = input.ConsumeBool();
    // Half the runs keep the decoder's own table alone. The literals are split after the hex
    // escape because such an escape takes every hex digit that follows: "\x1bA" in one piece would
    // be a single character.
    if (input.ConsumeBool()) {
        // A terminal's own sequences, some clashing with the decoder's, some beginning others.
        static const std::pair<const char*, mb::Key> keys[] = {{"\x1b[G", mb::Key::PageDown},
                                                               {"\x1b[M", mb::Key::F1},
                                                               {"\x1b"
                                                                "A",
                                                                mb::Key::Up},
                                                               {"\x1b"
                                                                "F1",
                                                                mb::Key::F1},
                                                               {"\x1b"
                                                                "F10",
                                                                mb::Key::F10},
                                                               {"\x1b[222z", mb::Key::End},
                                                               {"\x0b", mb::Key::Up},
                                                               {"\x01"
                                                                "A\r",
                                                                mb::Key::F2},
                                                               {"\x1bOA", mb::Key::Up}};
        for (const auto& [bytes, key] : keys)
            mb::addTerminalKey(d.terminalKeys, bytes, key);
    }
    // Pauses below go up to 120 ms and this delay up to 100, so one pause can fall short of the
    // delay, meet it or pass it. Zero is tried too.
    d.escDelay = std::chrono::milliseconds{input.ConsumeIntegralInRange<int>(0, 100)};
    while (input.remaining_bytes() > 0) {
        // At most 16 characters at a time, so a key's sequence can be cut anywhere and go on in
        // the next piece, with or without a pause between.
        const std::string piece = input.ConsumeRandomLengthString(16);
        mb::feedBytes(d, piece);
        checkKeys(d);
        if (input.ConsumeBool()) {
            mb::passTime(d, std::chrono::milliseconds{input.ConsumeIntegralInRange<int>(0, 120)});
            checkKeys(d);
            const auto due = mb::timeUntilDue(d);
            // A due time exists exactly while bytes are pending, and it is never negative: a
            // caller can use it directly as its wait.
            check(d.pending.empty() ? !due.has_value() : due.has_value() && due->count() >= 0);
        }
    }
    // A pause of the full delay must settle whatever is still pending, such as a lone ESC. The
    // keys this yields are checked before the pending bytes are required to be gone.
    mb::passTime(d, d.escDelay);
    checkKeys(d);
    check(d.pending.empty());
    return 0;
}
