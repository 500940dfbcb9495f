/*
 * Turns the header of an XWD image into a layout, or into a message saying why it is refused. The
 * length is checked first because the field reads depend on it, then the version and pixel format,
 * then the sizes, and last whether the file really holds the pixels described.
 */
#include "dosview/frame.h"

namespace mb::dosview {
namespace {

// The fields of an XWD version 7 header, each a big-endian 32-bit number.
enum Field : std::size_t {
    // The values count 32-bit words, not bytes: 25 fields make 100 bytes.
    headerSize = 0,
    fileVersion = 1,
    pixmapWidth = 4,
    pixmapHeight = 5,
    byteOrder = 7,
    bitsPerPixel = 11,
    bytesPerLineField = 12,
    redMask = 14,
    greenMask = 15,
    blueMask = 16,
    colourCount = 19,
    fieldCount = 25,
};
constexpr std::uint32_t kXwdVersion = 7;
constexpr std::size_t kColourEntryBytes = 12; // one XWDColor
constexpr std::uint32_t kLsbFirst = 0;

// The caller must have checked that the file holds the whole header. Reading byte by byte works at
// any alignment and host byte order.
std::uint32_t field(std::span<const std::uint8_t> file, Field f) {
    const std::uint8_t* p = file.data() + 4 * std::size_t(f);
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

} // namespace

LayoutOrError parseXwdHeader(std::span<const std::uint8_t> file) {
    if (file.size() < 4 * std::size_t(fieldCount))
        return {std::nullopt, "the screen file is shorter than its header"};
    if (field(file, fileVersion) != kXwdVersion)
        return {std::nullopt, "the screen file is not an XWD image of version 7"};
    if (field(file, bitsPerPixel) != 32 || field(file, redMask) != 0xff0000 ||
        field(file, greenMask) != 0xff00 || field(file, blueMask) != 0xff ||
        field(file, byteOrder) != kLsbFirst)
        return {std::nullopt, "the screen's pixels are not 32-bit true colour"};
    FrameLayout layout;
    layout.width = int(field(file, pixmapWidth));
    layout.height = int(field(file, pixmapHeight));
    layout.bytesPerLine = field(file, bytesPerLineField);
    // The pixels follow the header and the colour table: a header of 160 bytes with 256 colours
    // puts them at 160 + 12 * 256 = 3232.
    layout.pixelOffset =
        std::size_t(field(file, headerSize)) + kColourEntryBytes * field(file, colourCount);
    // A row may be padded but not short: 640 pixels need at least 2560 bytes. A size too large for
    // int turns negative and is refused here too.
    if (layout.width <= 0 || layout.height <= 0 || layout.width > 65535 || layout.height > 65535 ||
        layout.bytesPerLine < std::size_t(layout.width) * 4)
        return {std::nullopt, "the screen file's size fields do not fit together"};
    if (layout.pixelOffset + layout.bytesPerLine * std::size_t(layout.height) > file.size())
        return {std::nullopt, "the screen file is shorter than its pixels"};
    return {layout, {}};
}

} // namespace mb::dosview
