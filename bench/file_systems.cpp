#include "file_systems.h"

#include "measure.h"
#include "profiles.h"
#include "stats.h"
#include "test_tree.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

// FAT's directories hold up to 65,536 slots, and a name in lower case takes two or three.
constexpr int files = 5000, maps = 1250;
constexpr unsigned long fuseMagic = 0x65735546;
// mkfs.fat is in /usr/sbin, which an ordinary user's PATH may lack.
const std::string withSbin = "PATH=$PATH:/usr/sbin:/sbin; export PATH; ";

bool shell(const std::string& command) {
    return std::system((withSbin + command).c_str()) == 0;
}

// A FAT image mounted through fusefat for as long as the object lives.
class FatMount {
public:
    // The image holds a copy of the directory `contents` as "maps", put there by mtools: making
    // thousands of files through fusefat takes minutes.
    FatMount(const std::string& work, const std::string& contents)
        : image_(work + "/fat.img"), mount_(work + "/fat") {
        std::filesystem::create_directory(mount_);
        if (!shell("truncate -s 64M " + image_ + " && mkfs.fat -F 32 " + image_ +
                   " >/dev/null && mcopy -s -i " + image_ + " " + contents + " ::/maps && " +
                   "fusefat -o rw+ " + image_ + " " + mount_ + " >/dev/null 2>&1"))
            throw std::runtime_error("fusefat could not mount a FAT image");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (struct statfs f{}; ::statfs(mount_.c_str(), &f) != 0 || f.f_type != fuseMagic;) {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the fusefat mount did not appear");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~FatMount() {
        shell("fusermount3 -u " + mount_);
        std::error_code ignored;
        std::filesystem::remove(mount_, ignored);
        std::filesystem::remove(image_, ignored);
    }
    FatMount(const FatMount&) = delete;
    FatMount& operator=(const FatMount&) = delete;
    const std::string& path() const { return mount_; }

private:
    std::string image_, mount_;
};

bool usable() {
    return shell("(command -v fusefat && command -v mkfs.fat && command -v fusermount3 && "
                 "command -v mcopy) >/dev/null") &&
           ::access("/dev/fuse", R_OK | W_OK) == 0;
}

} // namespace

int fileSystemCosts(const FileSystemOptions& o) {
    if (!usable()) {
        std::fprintf(stderr,
                     "pty_bench: fusefat, mkfs.fat, fusermount3, mcopy or /dev/fuse missing "
                     "(Debian: fusefat dosfstools fuse3 mtools): no figures of FAT through "
                     "FUSE\n");
        return 2;
    }
    const std::string local = o.work + "/local-maps";
    makeTestTree(local, "", maps, files, false);
    FatMount fat(o.work, local);
    const std::string onFat = fat.path() + "/maps";
    const Profile fuse = mapbrowserProfile(o.mapbrowser, onFat, maps, "mapbrowser on FAT");
    const Profile ours = mapbrowserProfile(o.mapbrowser, local, maps, "mapbrowser locally");
    Settings settings;
    std::vector<double> fuseStart, localStart, fuseQuit, localQuit, startRatio, quitRatio;
    auto once = [&](const Profile& p, std::vector<double>& start, std::vector<double>& quit) {
        const StartupResult r = measureStartup(p, settings, 0);
        if (!r.ok)
            throw std::runtime_error(p.name + ": " + r.failure);
        if (o.verbose)
            std::fprintf(stderr, "%s: start-up %.2f ms, quit %.2f ms\n", p.name.c_str(),
                         r.startupMs, r.quitMs);
        start.push_back(r.startupMs);
        quit.push_back(r.quitMs);
    };
    once(fuse, fuseStart, fuseQuit); // uncounted: the directories in the cache
    once(ours, localStart, localQuit);
    fuseStart.clear(), fuseQuit.clear(), localStart.clear(), localQuit.clear();
    for (int r = 0; r < o.runs; ++r) {
        if (r % 2) {
            once(ours, localStart, localQuit);
            once(fuse, fuseStart, fuseQuit);
        } else {
            once(fuse, fuseStart, fuseQuit);
            once(ours, localStart, localQuit);
        }
        startRatio.push_back(fuseStart.back() / localStart.back());
        quitRatio.push_back(fuseQuit.back() / localQuit.back());
    }
    const std::string where = "FAT through FUSE (fusefat), " + std::to_string(files) +
                              " entries / " + std::to_string(maps) + " maps, against the same on " +
                              o.work;
    std::printf("\n%s; medians over %d runs\n\n", where.c_str(), o.runs);
    std::printf(
        "| figure | FAT through FUSE | local | FUSE / local | goal |\n|---|---:|---:|---:|---|\n");
    std::printf("| start-up, ms | %.2f | %.2f | %.2f | <= 1.2 |\n", median(fuseStart),
                median(localStart), median(startRatio));
    std::printf("| quit at once, ms | %.2f | %.2f | %.2f | <= 1.2 |\n", median(fuseQuit),
                median(localQuit), median(quitRatio));
    std::filesystem::remove_all(local);
    return 0;
}

} // namespace bench
