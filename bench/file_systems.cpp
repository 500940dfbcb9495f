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
// A quit this long after the start finds fusefat's answers (the kernel keeps them 1 s) lapsed.
constexpr std::int64_t lateQuitNs = 1'500'000'000;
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
    // The four programs of a round: the browser and the floor, on FAT and locally.
    enum { browserFat, floorFat, browserLocal, floorLocal, programs };
    const Profile profiles[programs] = {
        mapbrowserProfile(o.mapbrowser, onFat, maps, "mapbrowser on FAT"),
        mapbrowserProfile(o.floor, onFat, maps, "floor on FAT"),
        mapbrowserProfile(o.mapbrowser, local, maps, "mapbrowser locally"),
        mapbrowserProfile(o.floor, local, maps, "floor locally"),
    };
    Settings settings;
    // For each program: start-up, quit at once, quit late (once every cache of fusefat's answers
    // has lapsed, as when a user quits).
    struct Samples {
        std::vector<double> start, quit, lateQuit;
    } samples[programs];
    auto once = [&](int program, bool late) {
        const Profile& p = profiles[program];
        const StartupResult r = measureStartup(p, settings, late ? lateQuitNs : 0);
        if (!r.ok)
            throw std::runtime_error(p.name + ": " + r.failure);
        if (o.verbose)
            std::fprintf(stderr, "%s: start-up %.2f ms, quit %s%.2f ms\n", p.name.c_str(),
                         r.startupMs, late ? "late " : "", r.quitMs);
        if (!late)
            samples[program].start.push_back(r.startupMs);
        (late ? samples[program].lateQuit : samples[program].quit).push_back(r.quitMs);
    };
    for (int program = 0; program < programs; ++program)
        once(program, false); // uncounted: the directories in the cache
    for (Samples& s : samples)
        s = {};
    // Each round in turn: a ratio compares runs of one round, made as near in time as can be.
    std::vector<double> ratios[3][3]; // figure; browser/floor on FAT, FAT/local browser, floor
    for (int r = 0; r < o.runs; ++r) {
        for (int i = 0; i < programs; ++i)
            once(r % 2 ? programs - 1 - i : i, false);
        for (int i = 0; i < programs; ++i)
            once(r % 2 ? programs - 1 - i : i, true);
        auto last = [&](int program, int figure) {
            const Samples& s = samples[program];
            return (figure == 0 ? s.start : figure == 1 ? s.quit : s.lateQuit).back();
        };
        for (int figure = 0; figure < 3; ++figure) {
            ratios[figure][0].push_back(last(browserFat, figure) / last(floorFat, figure));
            ratios[figure][1].push_back(last(browserFat, figure) / last(browserLocal, figure));
            ratios[figure][2].push_back(last(floorFat, figure) / last(floorLocal, figure));
        }
    }
    std::printf("\nFAT through FUSE (fusefat), %d entries / %d maps, every file empty, against the "
                "same directory on %s; medians over %d rounds\n\n",
                files, maps, o.work.c_str(), o.runs);
    std::printf("| figure | browser, FAT | floor, FAT | browser / floor, FAT | browser, local | "
                "floor, local | browser, FAT / local | floor, FAT / local |\n"
                "|---|---:|---:|---:|---:|---:|---:|---:|\n");
    const char* names[3] = {"start-up, ms", "quit at once, ms", "quit 1.5 s after the start, ms"};
    for (int figure = 0; figure < 3; ++figure) {
        auto of = [&](int program) {
            const Samples& s = samples[program];
            return median(figure == 0 ? s.start : figure == 1 ? s.quit : s.lateQuit);
        };
        std::printf("| %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |\n", names[figure],
                    of(browserFat), of(floorFat), median(ratios[figure][0]), of(browserLocal),
                    of(floorLocal), median(ratios[figure][1]), median(ratios[figure][2]));
    }
    std::printf("\nGoals: browser / floor on FAT <= 1.2 (what the browser adds to what the file "
                "system costs); the browser on FAT / local <= 1.2 is bounded below by the floor's "
                "own FAT / local\n");
    std::filesystem::remove_all(local);
    return 0;
}

} // namespace bench
