// The browser and the start-up floor on FAT through FUSE (fusefat) and on the local file system,
// the same directory on both: start-up, a quit at once and a late one, wall-clock, the four
// programs taking turns round after round.
#pragma once

#include <string>

namespace bench {

struct FileSystemOptions {
    std::string work; // where the image, its mount and the local directory are made (and removed)
    std::string mapbrowser;
    std::string floor; // startup_floor
    int runs = 5;
    bool verbose = false;
};

// Prints the table; 0 when every figure could be measured, 2 when fusefat cannot be used here.
int fileSystemCosts(const FileSystemOptions& options);

} // namespace bench
