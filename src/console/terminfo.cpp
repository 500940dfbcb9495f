// A small reader of the compiled terminfo format (term(5)): the entry's file found as libtinfo
// finds it, its header, its numbers and the string capabilities of the keys. It allocates little
// and maps no library, so that reading TERM's entry costs the start-up next to nothing.
#include "console/terminfo.h"

#include "base/paths.h"
#include "base/posix_io.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mb {
namespace {

constexpr int kLegacyMagic = 0432;    // numbers of 16 bits
constexpr int kExtendedMagic = 01036; // numbers of 32 bits
constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kMaxEntryBytes = 65536; // the largest entry the format holds
constexpr int kColoursNumber = 13;            // colors#: its place among the numbers
constexpr const char* kSystemDirectories[] = {"/etc/terminfo", "/lib/terminfo",
                                              "/usr/share/terminfo"};

// The directories searched, in libtinfo's order: TERMINFO, ~/.terminfo, then TERMINFO_DIRS (an
// empty element: the system's directories) or, without it, the system's directories.
std::vector<std::string> searchDirectories() {
    std::vector<std::string> dirs;
    if (const char* own = std::getenv("TERMINFO"); own != nullptr && own[0] != '\0')
        dirs.emplace_back(own);
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        dirs.push_back(std::string(home) + "/.terminfo");
    const char* list = std::getenv("TERMINFO_DIRS");
    std::string_view rest = list != nullptr ? list : "";
    const bool listed = list != nullptr && list[0] != '\0';
    while (listed) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        if (dir.empty())
            dirs.insert(dirs.end(), std::begin(kSystemDirectories), std::end(kSystemDirectories));
        else
            dirs.emplace_back(dir);
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    if (!listed)
        dirs.insert(dirs.end(), std::begin(kSystemDirectories), std::end(kSystemDirectories));
    return dirs;
}

// The whole of a regular file of at most kMaxEntryBytes; false when it cannot be read. Opened
// without waiting and without taking a controlling terminal (readWholeFile): a FIFO or a device
// put in the entry's place is refused, never waited on.
bool readSmallFile(const std::string& path, std::string& bytes) {
    auto file = readWholeFile(path, kMaxEntryBytes);
    if (!file || file->empty())
        return false;
    bytes = std::move(*file);
    return true;
}

// The entry's file: dir/x/name, or dir/78/name where the first letter is written in hex.
bool readEntryFile(const std::string& name, std::string& bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    const auto first = static_cast<unsigned char>(name[0]);
    const std::string letter(1, name[0]);
    const std::string hexLetter = {hex[first >> 4], hex[first & 15]};
    for (const std::string& dir : searchDirectories()) {
        for (const std::string& sub : {letter, hexLetter}) {
            if (readSmallFile(joinPath(joinPath(dir, sub), name), bytes))
                return true;
        }
    }
    return false;
}

int little16(std::string_view bytes, std::size_t at) {
    const auto lo = static_cast<unsigned char>(bytes[at]);
    const auto hi = static_cast<unsigned char>(bytes[at + 1]);
    return std::int16_t(std::uint16_t(lo | (hi << 8)));
}

std::int32_t little32(std::string_view bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
    return std::int32_t(v);
}

} // namespace

bool parseTerminfoEntry(std::string_view bytes, TerminalDescription& description) {
    if (bytes.size() < kHeaderBytes)
        return false;
    const int magic = little16(bytes, 0);
    if (magic != kLegacyMagic && magic != kExtendedMagic)
        return false;
    const int nameBytes = little16(bytes, 2);
    const int booleans = little16(bytes, 4);
    const int numbers = little16(bytes, 6);
    const int strings = little16(bytes, 8);
    const int tableBytes = little16(bytes, 10);
    if (nameBytes <= 0 || booleans < 0 || numbers < 0 || strings < 0 || tableBytes < 0)
        return false;
    const std::size_t numberBytes = magic == kExtendedMagic ? 4 : 2;
    std::size_t at = kHeaderBytes + std::size_t(nameBytes) + std::size_t(booleans);
    at += at % 2; // numbers start on an even byte
    const std::size_t numbersAt = at;
    const std::size_t offsetsAt = numbersAt + std::size_t(numbers) * numberBytes;
    const std::size_t tableAt = offsetsAt + std::size_t(strings) * 2;
    if (tableAt + std::size_t(tableBytes) > bytes.size())
        return false;
    const std::string_view table = bytes.substr(tableAt, std::size_t(tableBytes));

    description.colours = -1;
    if (numbers > kColoursNumber) {
        const std::size_t colourAt = numbersAt + std::size_t(kColoursNumber) * numberBytes;
        const std::int32_t count =
            numberBytes == 4 ? little32(bytes, colourAt) : little16(bytes, colourAt);
        description.colours = count >= 0 ? int(count) : -1;
    }
    description.keys.clear();
    for (const KeyCapability& capability : keyCapabilities()) {
        if (capability.index >= strings)
            continue;
        const int offset = little16(bytes, offsetsAt + std::size_t(capability.index) * 2);
        if (offset < 0 || offset >= tableBytes)
            continue; // absent (-1) or cancelled (-2)
        const std::size_t end = table.find('\0', std::size_t(offset));
        if (end == std::string_view::npos)
            return false;
        addTerminalKey(description.keys, table.substr(std::size_t(offset), end - offset),
                       capability.key);
    }
    return true;
}

namespace {

// Sequences that an entry gives a key its terminal does not send them for. The terminal's real
// behaviour wins: the entry's sequence is left out, and the decoder's own table, which knows
// the terminal, reads it. Eterm's entries (Eterm, Eterm-color, Eterm-256color...) swap kri and
// kind: the real Eterm sends ESC [ a for Shift+Up and ESC [ b for Shift+Down, as rxvt does.
struct DisagreeingKey {
    std::string_view family; // TERM, or TERM's part before a '-'
    std::string_view bytes;
    Key key;
};
constexpr DisagreeingKey kDisagreeingKeys[] = {
    {"Eterm", "\x1b[b", Key::Up},   // kri
    {"Eterm", "\x1b[a", Key::Down}, // kind
};

bool ofFamily(std::string_view term, std::string_view family) {
    return term == family ||
           (term.starts_with(family) && term.size() > family.size() && term[family.size()] == '-');
}

} // namespace

bool entryDisagreesWithTerminal(std::string_view term, std::string_view bytes, Key key) {
    for (const DisagreeingKey& k : kDisagreeingKeys)
        if (k.key == key && k.bytes == bytes && ofFamily(term, k.family))
            return true;
    return false;
}

TerminalDescription readTerminalDescription(const char* term) {
    TerminalDescription description;
    if (term == nullptr)
        return description;
    const std::string name(term);
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return description;
    std::string bytes;
    if (!readEntryFile(name, bytes) || !parseTerminfoEntry(bytes, description))
        return TerminalDescription{};
    description.found = true;
    std::erase_if(description.keys, [&](const TerminalKey& k) {
        return entryDisagreesWithTerminal(name, k.bytes, k.key);
    });
    return description;
}

} // namespace mb
