// The PC keyboard's scan codes that key texts carry: an extended key is the text NUL followed by
// its scan code. One table for the key decoder, the browser's key loop and the tests.
#pragma once

#include <cstdint>
#include <string>

namespace mb::scan {

using Code = std::uint8_t;

inline constexpr Code ctrl2 = 3; // the key that types the character of code 0
inline constexpr Code shiftTab = 15;
inline constexpr Code altQ = 16; // Alt+Q to Alt+P: 16 to 25, in the order of the keyboard's row
inline constexpr Code altA = 30; // Alt+A to Alt+L: 30 to 38
inline constexpr Code altZ = 44; // Alt+Z to Alt+M: 44 to 50
inline constexpr Code f1 = 59;   // F1 to F10: 59 to 68
inline constexpr Code home = 71;
inline constexpr Code up = 72;
inline constexpr Code pageUp = 73;
inline constexpr Code left = 75;
inline constexpr Code right = 77;
inline constexpr Code end = 79;
inline constexpr Code down = 80;
inline constexpr Code pageDown = 81;
inline constexpr Code insert = 82;
inline constexpr Code del = 83;
inline constexpr Code shiftF1 = 84; // Shift+F1 to Shift+F10: 84 to 93
inline constexpr Code ctrlF1 = 94;  // Ctrl+F1 to Ctrl+F10: 94 to 103
inline constexpr Code altF1 = 104;  // Alt+F1 to Alt+F10: 104 to 113
inline constexpr Code ctrlLeft = 115;
inline constexpr Code ctrlRight = 116;
inline constexpr Code ctrlEnd = 117;
inline constexpr Code ctrlPageDown = 118;
inline constexpr Code ctrlHome = 119;
inline constexpr Code alt1 = 120; // Alt+1 to Alt+0, Alt+minus, Alt+equals: 120 to 131
inline constexpr Code ctrlPageUp = 132;
inline constexpr Code f11 = 133;
inline constexpr Code f12 = 134;
inline constexpr Code shiftF11 = 135;
inline constexpr Code shiftF12 = 136;
inline constexpr Code ctrlF11 = 137;
inline constexpr Code ctrlF12 = 138;
inline constexpr Code altF11 = 139;
inline constexpr Code altF12 = 140;

// The key text of an extended key: NUL+code.
inline std::string extendedKey(Code code) {
    return std::string{'\0', char(code)};
}

} // namespace mb::scan
