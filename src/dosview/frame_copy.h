// The viewer's own copy of the game window's pixels, taken afresh at each look, and which of its
// rows changed since the last look: the text rows they do not touch need no matching again, and
// a look that changed nothing needs no picture read. Pure: the pixels are given.
#pragma once

#include "dosview/frame.h"

#include <cstdint>
#include <vector>

namespace mb::dosview {

class FrameCopy {
public:
    // Takes the window's pixels; true when any differ from the copy's, or the window's size
    // changed (then every row counts as changed).
    bool take(const Frame& window);
    // Per pixel row of the last taken, whether it changed at that look.
    const std::vector<bool>& changedRows() const { return changedRows_; }
    // The copy, as a frame (valid until the next take).
    Frame frame() const;

private:
    std::vector<std::uint8_t> pixels_;
    std::vector<bool> changedRows_;
    int width_ = 0;
    int height_ = 0;
};

} // namespace mb::dosview
