/*
 * Composes what DOSBox is started with: the text of its configuration, the text of its key map,
 * and its argument list. The configuration names the key map by mapperPath and the arguments name
 * the configuration by configPath, so the caller has to put each text at the path it passes.
 * Nothing here touches the disk.
 */
#include "dosview/dosbox_files.h"

#include <algorithm>
#include <string_view>

namespace mb::dosview {
namespace {

// A key of the mapper and the SDL 1.2 key symbol that is bound to it.
struct MapperKey {
    // Views a string literal, which outlives the vector of keys.
    std::string_view name;
    int symbol;
};

constexpr int kKeypad0 = 256;
constexpr int kF1 = 282;

} // namespace

std::string dosboxConfiguration(const std::string& mapperPath) {
    // No scaler and no aspect correction leave the picture at the emulated screen's own pixels,
    // and autolock=false keeps DOSBox from capturing the mouse at a click.
    return "[sdl]\n"
           "fullscreen=false\n"
           "output=surface\n"
           "autolock=false\n"
           "waitonerror=false\n"
           "usescancodes=true\n"
           "mapperfile=" +
           mapperPath +
           "\n"
           "[render]\n"
           "scaler=none\n"
           "aspect=false\n"
           "frameskip=0\n"
           "[dosbox]\n"
           "machine=svga_s3\n"
           "[dos]\n"
           "keyboardlayout=none\n"
           "[mixer]\n"
           "nosound=true\n"
           "[midi]\n"
           "mpu401=none\n"
           "mididevice=none\n"
           "[sblaster]\n"
           "sbtype=none\n"
           "[speaker]\n"
           "pcspeaker=false\n";
}

std::string dosboxKeyMap() {
    std::vector<MapperKey> keys;
    // SDL 1.2 numbers letters and digits by their ASCII codes, so 'a' is bound as key_a "key 97".
    for (char c = 'a'; c <= 'z'; ++c)
        keys.push_back({std::string_view(&"abcdefghijklmnopqrstuvwxyz"[c - 'a'], 1), c});
    for (char c = '0'; c <= '9'; ++c)
        keys.push_back({std::string_view(&"0123456789"[c - '0'], 1), c});
    static constexpr MapperKey named[] = {
        {"esc", 27},         {"bspace", 8},        {"tab", 9},        {"enter", 13},
        {"space", 32},       {"minus", '-'},       {"equals", '='},   {"lbracket", '['},
        {"rbracket", ']'},   {"semicolon", ';'},   {"quote", '\''},   {"grave", '`'},
        {"backslash", '\\'}, {"comma", ','},       {"period", '.'},   {"slash", '/'},
        {"lessthan", '<'},   {"delete", 127},      {"pause", 19},     {"kp_period", 266},
        {"kp_divide", 267},  {"kp_multiply", 268}, {"kp_minus", 269}, {"kp_plus", 270},
        {"kp_enter", 271},   {"up", 273},          {"down", 274},     {"right", 275},
        {"left", 276},       {"insert", 277},      {"home", 278},     {"end", 279},
        {"pageup", 280},     {"pagedown", 281},    {"numlock", 300},  {"capslock", 301},
        {"scrolllock", 302}, {"rshift", 303},      {"lshift", 304},   {"rctrl", 305},
        {"lctrl", 306},      {"ralt", 307},        {"lalt", 308},     {"printscreen", 316},
    };
    keys.insert(keys.end(), std::begin(named), std::end(named));
    std::string out;
    for (const MapperKey& k : keys)
        out += "key_" + std::string(k.name) + " \"key " + std::to_string(k.symbol) + "\"\n";
    // The keypad digits and function keys are numbered in sequence: key_kp_7 gets 263, and key_f12
    // gets 282 + 12 - 1 = 293.
    for (int i = 0; i <= 9; ++i)
        out += "key_kp_" + std::to_string(i) + " \"key " + std::to_string(kKeypad0 + i) + "\"\n";
    for (int i = 1; i <= 12; ++i)
        out += "key_f" + std::to_string(i) + " \"key " + std::to_string(kF1 + i - 1) + "\"\n";
    return out;
}

std::vector<std::string> dosboxArguments(const std::vector<std::string>& given,
                                         const std::string& configPath,
                                         const std::string& driveDirectory) {
    std::vector<std::string> out;
    // The search skips the first element, the program itself. Without a "-c" it stops at the end,
    // and the last insert below adds nothing.
    auto firstCommand = std::find(given.begin() + (given.empty() ? 0 : 1), given.end(), "-c");
    // The player's -conf files come before the first -c, as the browser writes them; ours after.
    out.insert(out.end(), given.begin(), firstCommand);
    // DOSBox reads its -conf files in order, a later setting replacing an earlier one, so this
    // file has the last word.
    out.insert(out.end(), {"-conf", configPath});
    const std::string drive = viewerDrive;
    // DOSBox runs the -c commands in order, so the drive is mounted and the font program run
    // before any command given. The quotes keep a directory with spaces in one piece, and @Z:
    // returns to DOSBox's built-in drive, where the given commands would otherwise have started.
    out.insert(out.end(),
               {"-c", "@MOUNT " + drive + " \"" + driveDirectory + "\" >NUL", "-c",
                "@" + drive + ":", "-c", std::string("@") + fontProgramName, "-c", "@Z:"});
    out.insert(out.end(), firstCommand, given.end());
    return out;
}

} // namespace mb::dosview
