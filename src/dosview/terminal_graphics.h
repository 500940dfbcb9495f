// Pictures sent as pixels, where the terminal says it can show them: the kitty graphics
// protocol. The viewer asks once at the start (a kitty query, then the primary device
// attributes, which every terminal answers); only a terminal that answers the query is sent
// images, so that no terminal is ever sent bytes it would draw as garbage. Pure.
#pragma once

#include "dosview/frame.h"

#include <string>
#include <string_view>

namespace mb::dosview {

struct GraphicsSupport {
    bool kitty = false; // answered the kitty graphics query with OK
    bool sixel = false; // has attribute 4 in its device attributes
    int cellWidth = 0;  // pixels of a cell, as the terminal reports them (CSI 16 t); 0: unknown
    int cellHeight = 0;
};

// Whether the kitty query may be sent at all: a terminal that does not read APC strings (the
// Linux console) would print it. Only where the environment names a terminal of the kitty
// protocol: TERM xterm-kitty, KITTY_WINDOW_ID set, or TERM_PROGRAM WezTerm or ghostty (null:
// not set).
bool mayAskForImages(const char* term, const char* kittyWindowId, const char* termProgram);

// The question: a kitty graphics query for a 1x1 image (where it may be asked), the size of a
// cell in pixels, then the primary device attributes, which every terminal answers last.
std::string graphicsQuery(bool askForKittyImages);

// Reads the terminal's answers out of the bytes it sends (which go on to the key decoder as
// well: the decoder drops them whole).
class GraphicsReplies {
public:
    void feed(std::string_view bytes);
    // The device attributes have come: nothing more will.
    bool complete() const { return complete_; }
    const GraphicsSupport& support() const { return support_; }

private:
    std::string seen_; // bytes not yet known to hold no answer
    bool complete_ = false;
    GraphicsSupport support_;
};

// The bytes that show the picture as one kitty image filling `columns` x `rows` cells from the
// cell (row, column), counted from 0, replacing the image shown before: 24-bit pixels, zlib
// compressed, in chunks of base64.
std::string kittyImage(const Frame& picture, int row, int column, int rows, int columns);
// The bytes that delete the image.
std::string kittyDelete();

// The picture as a sixel image of columns x rows cells of cellWidth x cellHeight pixels from the
// cell (row, column), its pixels taken nearest, in at most 256 colours (exact for a DOS
// graphics mode's).
std::string sixelImage(const Frame& picture, int row, int column, int rows, int columns,
                       int cellWidth, int cellHeight);

} // namespace mb::dosview
