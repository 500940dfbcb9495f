/*
 * Makes small file systems inside image files, mounts them on a test's directory and takes them
 * down again. Each constructor creates a blank image in a directory of its own, formats it and
 * mounts it by running outside tools, and records in `made_` whether every step succeeded. A
 * caller asks the matching `missingFor` function first and checks `made()` before using the mount.
 * The destructors undo only a mount that was made. The mounted directory is held by reference, so
 * it must outlive the object.
 */
#include "file_systems.h"

#include "poll_until.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

namespace fs = std::filesystem;

namespace {

// Enough for FAT12 and a few maps.
constexpr std::uintmax_t fatImageBytes = 8 << 20;
// Enough for a file system of ext4's smallest layout and a few maps.
constexpr std::uintmax_t ext4ImageBytes = 16 << 20;

// The files made inside, removed as the directory's owner would leave it: the mount point stays.
void empty(const fs::path& directory) {
    // The destructors come through here, so errors go into this code rather than being thrown; a
    // directory that cannot be opened gives an empty loop.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(directory, ignored))
        fs::remove_all(entry.path(), ignored);
}

fs::path emptyImage(const TestDir& in, std::string_view name, std::uintmax_t bytes) {
    const fs::path image = in.file(name);
    { std::ofstream(image).close(); }
    // Growing needs a file that exists, hence the stream opened and closed above. The added bytes
    // read as zeros: 8 << 20 gives 8388608 of them.
    fs::resize_file(image, bytes);
    return image;
}

// The mount point shows another device once the file system is mounted on it.
bool isMountedOn(const fs::path& point) {
    struct stat here, parent;
    return ::stat(point.c_str(), &here) == 0 && ::stat(point.parent_path().c_str(), &parent) == 0 &&
           here.st_dev != parent.st_dev;
}

// On PATH, or in /usr/sbin, where mkfs.fat lies and an ordinary user's PATH may not look.
bool hasProgram(const std::string& name) {
    // The name goes into the shell's command line unquoted, so pass plain program names only.
    return runTool({"sh", "-c", "command -v " + name + " || test -x /usr/sbin/" + name});
}

} // namespace

bool runTool(const std::vector<std::string>& argv) {
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait; without the retry, `status` would still be 0 and read as
    // success.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<std::string> missingForFat() {
    const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0)
        return "no FUSE device this user may open (/dev/fuse; Debian: fuse3)";
    ::close(fuse);
    if (!hasProgram("fusefat"))
        return "no fusefat (Debian: fusefat)";
    if (!hasProgram("mkfs.fat"))
        return "no mkfs.fat (Debian: dosfstools)";
    if (!hasProgram("fusermount3"))
        return "no fusermount3 (Debian: fuse3)";
    return std::nullopt;
}

FatFileSystem::FatFileSystem(const TestDir& on) : on_(on) {
    const fs::path image = emptyImage(imageDir_, "fat.img", fatImageBytes);
    // `execvp` looks only along PATH, so the full path is given where the program lies there.
    const std::string mkfs = fs::exists("/usr/sbin/mkfs.fat") ? "/usr/sbin/mkfs.fat" : "mkfs.fat";
    made_ = runTool({mkfs, image.string()}) &&
            runTool({"fusefat", "-o", "rw+", image.string(), on.path().string()}) &&
            pollUntil([&] { return isMountedOn(on.path()); }, std::chrono::seconds(5));
}

FatFileSystem::~FatFileSystem() {
    if (!made_)
        return;
    // Must come before the unmount, while the path still leads to the mounted files.
    empty(on_.path());
    if (!runTool({"fusermount3", "-u", on_.path().string()}))
        ::umount2(on_.path().c_str(), MNT_DETACH);
}

std::optional<std::string> missingForExt4() {
    if (::geteuid() != 0)
        return "a loop mount needs root";
    if (!hasProgram("mkfs.ext4"))
        return "no mkfs.ext4 (Debian: e2fsprogs)";
    if (!hasProgram("mount"))
        return "no mount (Debian: mount)";
    return std::nullopt;
}

Ext4FileSystem::Ext4FileSystem(const TestDir& on, int inodeBytes) : on_(on) {
    const fs::path image = emptyImage(imageDir_, "ext4.img", ext4ImageBytes);
    made_ = runTool({"mkfs.ext4", "-q", "-F", "-I", std::to_string(inodeBytes), image.string()}) &&
            runTool({"mount", "-o", "loop", image.string(), on.path().string()});
}

Ext4FileSystem::~Ext4FileSystem() {
    if (!made_)
        return;
    // A test may have stopped while the mount was read-only, and then nothing in it could be
    // removed.
    remount(false);
    empty(on_.path());
    ::umount2(on_.path().c_str(), MNT_DETACH);
}

bool Ext4FileSystem::remount(bool readOnly) const {
    return runTool({"mount", "-o", readOnly ? "remount,ro" : "remount,rw", on_.path().string()});
}

} // namespace e2e
