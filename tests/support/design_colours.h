// The colours of the browser's screens as the design gives them, written out for the tests alone
// and never taken from the program's own calls or tables: a colour changed in the program then
// fails the tests that check it. A pair is foreground first, PC colour numbers 0 to 15. Only the
// low three bits of a background reach the screen (13 shows as magenta, 5), and the attribute
// byte is that background times 16 plus the foreground.
#pragma once

namespace design {

// The 16 PC text colours.
enum PcColour {
    Black = 0,
    Blue = 1,
    Green = 2,
    Cyan = 3,
    Red = 4,
    Magenta = 5,
    Brown = 6,
    LightGrey = 7,
    DarkGrey = 8,
    LightBlue = 9,
    LightGreen = 10,
    LightCyan = 11,
    LightRed = 12,
    LightMagenta = 13,
    Yellow = 14,
    White = 15,
};

struct Colours {
    int foreground;
    int background; // as the program sets it, 0 to 15

    // The background the screen shows.
    [[nodiscard]] constexpr int shownBackground() const { return background % 8; }
    [[nodiscard]] constexpr int attribute() const { return shownBackground() * 16 + foreground; }
};

inline constexpr Colours searchingScreen{Yellow, Red};
inline constexpr Colours pageText{LightGrey, Black};
inline constexpr Colours titleBar{White, LightMagenta};
inline constexpr Colours pageCounter{Yellow, Blue};
inline constexpr Colours mapCount{LightCyan, Blue};
inline constexpr Colours helpHint{LightRed, Blue}; // and "any key to continue..."
inline constexpr Colours sizeField{LightGrey, Blue};
inline constexpr Colours helpPanel{Blue, LightGrey};
inline constexpr Colours credits{Black, LightGrey};
inline constexpr Colours blankStatusBar{Black, Blue};        // rows 23 and 24 around their texts
inline constexpr Colours nameHighlight{White, Red};          // the highlight on a name
inline constexpr Colours emptyCellHighlight{Black, Magenta}; // the highlight on an empty cell

// The attribute bytes as the design lists them beside the pairs.
static_assert(searchingScreen.attribute() == 78 && pageText.attribute() == 7 &&
              titleBar.attribute() == 95 && pageCounter.attribute() == 30 &&
              mapCount.attribute() == 27 && helpHint.attribute() == 28 &&
              sizeField.attribute() == 23 && helpPanel.attribute() == 113 &&
              credits.attribute() == 112 && blankStatusBar.attribute() == 16 &&
              nameHighlight.attribute() == 79 && emptyCellHighlight.attribute() == 80);

} // namespace design
