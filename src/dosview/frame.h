// The picture of the X server's screen as its -fbdir file holds it: an XWD image (version 7),
// whose header says where the pixels are and how they are laid out. Pure: the bytes are given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace mb::dosview {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Where the pixels of an XWD image are: 32 bits a pixel, bytes B, G, R, unused (as Xvfb writes
// them for a 24-bit screen), one row every bytesPerLine bytes.
struct FrameLayout {
    int width = 0;
    int height = 0;
    std::size_t bytesPerLine = 0;
    std::size_t pixelOffset = 0; // from the start of the file
};

// The layout an XWD header describes, or why it cannot be read: a header that is too short, of
// another version, or a pixel format other than 32-bit true colour with the masks ff0000,
// ff00, ff (in either byte order of the pixels' bytes: only LSB first is read).
struct LayoutOrError {
    std::optional<FrameLayout> layout;
    std::string error;
};
LayoutOrError parseXwdHeader(std::span<const std::uint8_t> file);

// A view of the pixels; the rectangle read is the screen's top left, width x height.
struct Frame {
    const std::uint8_t* pixels = nullptr; // the first pixel of the first row
    std::size_t bytesPerLine = 0;
    int width = 0;
    int height = 0;

    Rgb at(int x, int y) const {
        const std::uint8_t* p = pixels + std::size_t(y) * bytesPerLine + std::size_t(x) * 4;
        return {p[2], p[1], p[0]};
    }
    // The pixel as one number, 0xRRGGBB.
    std::uint32_t word(int x, int y) const {
        const std::uint8_t* p = pixels + std::size_t(y) * bytesPerLine + std::size_t(x) * 4;
        return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    }
};

} // namespace mb::dosview
