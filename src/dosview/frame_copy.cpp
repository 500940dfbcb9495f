/*
 * Compares each new look at the window with the copy kept from the last one, row by row, and
 * copies and marks the rows that differ. The copy is packed without padding between rows, whatever
 * the spacing of the source.
 */
#include "dosview/frame_copy.h"

#include <cstring>

namespace mb::dosview {

bool FrameCopy::take(const Frame& window) {
    const std::size_t row = std::size_t(window.width) * 4;
    const std::size_t size = row * std::size_t(window.height);
    const bool resized =
        window.width != width_ || window.height != height_ || pixels_.size() != size;
    if (resized)
        pixels_.assign(size, 0);
    width_ = window.width;
    height_ = window.height;
    // After a resize every row starts as changed, otherwise none does.
    changedRows_.assign(std::size_t(window.height), resized);
    bool changed = resized;
    for (int y = 0; y < window.height; ++y) {
        const std::uint8_t* from = window.pixels + std::size_t(y) * window.bytesPerLine;
        std::uint8_t* kept = pixels_.data() + std::size_t(y) * row;
        // All four bytes of a pixel are compared, so a difference in the unused one also marks the
        // row.
        if (resized || std::memcmp(from, kept, row) != 0) {
            std::memcpy(kept, from, row);
            changedRows_[std::size_t(y)] = true;
            changed = true;
        }
    }
    return changed;
}

Frame FrameCopy::frame() const {
    Frame f;
    f.pixels = pixels_.data();
    f.bytesPerLine = std::size_t(width_) * 4;
    f.width = width_;
    f.height = height_;
    return f;
}

} // namespace mb::dosview
