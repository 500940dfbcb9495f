#include "console/key_press.h"

#include "base/texts.h"
#include "console/scan_codes.h"

#include <array>
#include <string_view>

namespace mb {
namespace {

// The PC scan code of a key alone and with Shift, Ctrl or Alt; 0 where the PC keyboard has
// none. Shift with a grey cursor or editing key gives the key's own code, as on the PC.
struct ScanCodes {
    std::uint8_t plain, shift, ctrl, alt;
};

// Function key n (1 to 10) alone and with Shift, Ctrl or Alt.
constexpr ScanCodes functionKey(int n) {
    const auto step = std::uint8_t(n - 1);
    return {std::uint8_t(scan::f1 + step), std::uint8_t(scan::shiftF1 + step),
            std::uint8_t(scan::ctrlF1 + step), std::uint8_t(scan::altF1 + step)};
}

constexpr std::array<ScanCodes, std::size_t(Key::Count)> kScanCodes{{
    {scan::up, scan::up, 0, 0},
    {scan::down, scan::down, 0, 0},
    {scan::left, scan::left, scan::ctrlLeft, 0},
    {scan::right, scan::right, scan::ctrlRight, 0},
    {scan::home, scan::home, scan::ctrlHome, 0},
    {scan::end, scan::end, scan::ctrlEnd, 0},
    {scan::pageUp, scan::pageUp, scan::ctrlPageUp, 0},
    {scan::pageDown, scan::pageDown, scan::ctrlPageDown, 0},
    {scan::insert, scan::insert, 0, 0},
    {scan::del, scan::del, 0, 0},
    functionKey(1),
    functionKey(2),
    functionKey(3),
    functionKey(4),
    functionKey(5),
    functionKey(6),
    functionKey(7),
    functionKey(8),
    functionKey(9),
    functionKey(10),
    {scan::f11, scan::shiftF11, scan::ctrlF11, scan::altF11},
    {scan::f12, scan::shiftF12, scan::ctrlF12, scan::altF12},
    {scan::shiftTab, scan::shiftTab, 0, 0},
}};

int namedKeyCode(Key key, unsigned modifiers) {
    const ScanCodes& codes = kScanCodes[std::size_t(key)];
    switch (modifiers) {
    case 0:
        return codes.plain;
    case modifier::shift:
        return codes.shift;
    case modifier::ctrl:
        return codes.ctrl;
    case modifier::alt:
        return codes.alt;
    default:
        return 0;
    }
}

// A letter or digit with Alt: its scan code; 0 for any other byte.
int altScanCode(std::uint8_t b) {
    struct AltRow {
        std::string_view keys;
        int firstCode;
    };
    static constexpr AltRow rows[] = {{"qwertyuiop", scan::altQ},
                                      {"asdfghjkl", scan::altA},
                                      {"zxcvbnm", scan::altZ},
                                      {"1234567890-=", scan::alt1}};
    const char c = lowerLetter(char(b));
    for (const AltRow& row : rows)
        if (std::size_t at = row.keys.find(c); c != '\0' && at != std::string_view::npos)
            return row.firstCode + int(at);
    return 0;
}

int characterCode(std::uint8_t c, unsigned modifiers) {
    if (modifiers == modifier::alt)
        return altScanCode(c);
    if (modifiers == modifier::ctrl && c == '2')
        return scan::ctrl2; // the key that types the character of code 0
    return 0;
}

} // namespace

std::string pcKeyText(const KeyPress& press) {
    if (!press.named && press.modifiers == 0)
        return std::string(1, char(press.character));
    const int code = press.named ? namedKeyCode(press.key, press.modifiers)
                                 : characterCode(press.character, press.modifiers);
    return code == 0 ? std::string() : scan::extendedKey(scan::Code(code));
}

} // namespace mb
