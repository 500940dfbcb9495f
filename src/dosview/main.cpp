// mapbrowser-dosview: a DOS program in DOSBox, played in the terminal. DOSBox runs in a private
// X server; the terminal's keys are typed on its keyboard and its picture is shown as text.
//
//   mapbrowser-dosview [--chord-help] -- DOSBOX [DOSBOX-ARGUMENT...]
#include "dosview/key_typist.h"
#include "dosview/view_session.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kUsageStatus = 2;

constexpr char kUsage[] = "usage: mapbrowser-dosview [--chord-help] -- DOSBOX [ARGUMENT...]\n";

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> command;
    bool chordHelp = false;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--chord-help") {
            chordHelp = true;
        } else if (a == "--") {
            ++i;
            break;
        } else {
            std::fputs(kUsage, stderr);
            return kUsageStatus;
        }
    }
    if (chordHelp) {
        std::fputs(mb::dosview::endChordHelp, stdout);
        return 0;
    }
    for (; i < argc; ++i)
        command.emplace_back(argv[i]);
    if (command.empty()) {
        std::fputs(kUsage, stderr);
        return kUsageStatus;
    }
    return mb::dosview::runViewer(command);
}
