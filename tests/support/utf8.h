// A character of a terminal's cell as UTF-8, for the screens that the end-to-end tests and the
// benchmark driver read back from libvterm.
#pragma once

#include <string>

// Appends ch in UTF-8; 0, the cell that a wide character to its left covers, appends nothing.
inline void appendUtf8(std::string& out, char32_t ch) {
    if (ch == 0)
        return;
    if (ch < 0x80) {
        out += char(ch);
    } else if (ch < 0x800) {
        out += char(0xC0 | (ch >> 6));
        out += char(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += char(0xE0 | (ch >> 12));
        out += char(0x80 | ((ch >> 6) & 0x3F));
        out += char(0x80 | (ch & 0x3F));
    } else {
        out += char(0xF0 | (ch >> 18));
        out += char(0x80 | ((ch >> 12) & 0x3F));
        out += char(0x80 | ((ch >> 6) & 0x3F));
        out += char(0x80 | (ch & 0x3F));
    }
}
