// The browser on FAT through FUSE (fusefat) against the same directory on the local file system:
// start-up and quit, wall-clock, run after run taking turns.
#pragma once

#include <string>

namespace bench {

struct FileSystemOptions {
    std::string work; // where the image, its mount and the local directory are made (and removed)
    std::string mapbrowser;
    int runs = 5;
    bool verbose = false;
};

// Prints the table; 0 when every figure could be measured, 2 when fusefat cannot be used here.
int fileSystemCosts(const FileSystemOptions& options);

} // namespace bench
