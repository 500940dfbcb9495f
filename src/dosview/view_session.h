// One run of the viewer: the private X server, DOSBox in it, the terminal taken, keys typed and
// the picture shown until DOSBox ends, then everything put back. Every end goes through here.
#pragma once

#include <string>
#include <vector>

namespace mb::dosview {

// The exit status to end with (see the manual): DOSBox's own, 125 when the view cannot be had
// on this machine (nothing was drawn on the terminal and DOSBox was not started), 128 + N after
// signal N.
int runViewer(const std::vector<std::string>& dosboxCommand);

} // namespace mb::dosview
