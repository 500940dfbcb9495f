// What the viewer gives DOSBox besides the player's own command line: a configuration file of
// its own (read after the player's, so its settings win), a key mapper file without hotkeys (so
// that Ctrl+F9, Alt+Enter and the rest reach the game), and the commands that run the font
// program from a drive of the viewer's own before the game. Pure.
#pragma once

#include <string>
#include <vector>

namespace mb::dosview {

inline constexpr char fontProgramName[] = "FONTREAD.COM";
inline constexpr char fontFileName[] = "FONT.BIN";
inline constexpr char viewerDrive[] = "Y";

// The configuration: the SDL window drawn plainly, no scaler, the S3 card, keys by position
// through the mapper file at mapperPath, no sound device opened.
std::string dosboxConfiguration(const std::string& mapperPath);
// The mapper file: every key of the PC keyboard bound to its own key, and nothing else.
std::string dosboxKeyMap();
// DOSBox's command line: `given` (the program and the player's arguments) with -conf
// configPath after the player's, and before the first -c given (or at the end) the commands
// that mount driveDirectory as the viewer's drive, run the font program there and go back to
// drive Z:.
std::vector<std::string> dosboxArguments(const std::vector<std::string>& given,
                                         const std::string& configPath,
                                         const std::string& driveDirectory);

} // namespace mb::dosview
