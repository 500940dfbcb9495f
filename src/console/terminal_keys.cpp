#include "console/terminal_keys.h"

#include <algorithm>
#include <array>

namespace mb {
namespace {

constexpr KeyCapability kCapabilities[] = {
    {"kcuu1", Key::Up},     {"kcud1", Key::Down},   {"kcub1", Key::Left},    {"kcuf1", Key::Right},
    {"khome", Key::Home},   {"kend", Key::End},     {"kpp", Key::PageUp},    {"knp", Key::PageDown},
    {"kich1", Key::Insert}, {"kdch1", Key::Delete}, {"kf1", Key::F1},        {"kf2", Key::F2},
    {"kf3", Key::F3},       {"kf4", Key::F4},       {"kf5", Key::F5},        {"kf6", Key::F6},
    {"kf7", Key::F7},       {"kf8", Key::F8},       {"kf9", Key::F9},        {"kf10", Key::F10},
    {"kf11", Key::F11},     {"kf12", Key::F12},     {"kcbt", Key::BackTab},  {"kri", Key::Up},
    {"kind", Key::Down},    {"kLFT", Key::Left},    {"kRIT", Key::Right},    {"kHOM", Key::Home},
    {"kEND", Key::End},     {"kPRV", Key::PageUp},  {"kNXT", Key::PageDown}, {"kIC", Key::Insert},
    {"kDC", Key::Delete},   {"ka1", Key::Home},     {"ka3", Key::PageUp},    {"kc1", Key::End},
    {"kc3", Key::PageDown},
};

constexpr char kEsc = '\x1b';

// What a byte typed alone means to the keyboard, for the bytes that must keep that meaning.
std::optional<std::string_view> ownMeaning(unsigned char b) {
    switch (b) {
    case 0:
        return "Ctrl+2";
    case 3:
        return "Ctrl+C";
    case 8:
    case 127:
        return "Backspace";
    case 9:
        return "Tab";
    case 10:
        return "line feed, the Enter of some keyboards";
    case 13:
        return "Enter";
    case kEsc:
        return "Esc";
    default:
        break;
    }
    if (b >= 0x20 && b < 0x7F)
        return "a printable character";
    if (b >= 0x80)
        return "a character or a UTF-8 byte, not a control";
    return std::nullopt;
}

} // namespace

std::span<const KeyCapability> keyCapabilities() {
    return kCapabilities;
}

std::optional<std::string_view> refusalOf(std::string_view bytes) {
    if (bytes.empty())
        return "empty";
    if (bytes.size() > maxTerminalKeyLength)
        return "longer than the decoder holds";
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (first == kEsc)
        return bytes.size() == 1 ? std::optional<std::string_view>("Esc alone") : std::nullopt;
    if (bytes.size() > 1 && first >= 0x80 && first < 0xA0)
        return "begins with an 8-bit control, which the decoder does not read";
    if (std::optional<std::string_view> meaning = ownMeaning(first))
        return bytes.size() == 1 ? meaning : "begins with a byte that is a key of its own";
    return std::nullopt;
}

bool addTerminalKey(TerminalKeyTable& table, std::string_view bytes, Key key) {
    if (refusalOf(bytes))
        return false;
    if (std::any_of(table.begin(), table.end(),
                    [&](const TerminalKey& k) { return k.bytes == bytes; }))
        return false;
    table.push_back(TerminalKey{std::string(bytes), key});
    return true;
}

} // namespace mb
