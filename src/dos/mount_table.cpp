#include "dos/mount_table.h"

#include "base/posix_io.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace mb {

namespace {

constexpr const char* mountTable = "/proc/self/mountinfo";
constexpr std::size_t longestTable = 4 << 20;

// The FUSE subtypes whose files lie in a disk image or on a device of this machine.
constexpr std::string_view localFuseSubtypes[] = {
    "fusefat",  "exfat",   "fuse-exfat", "ntfs-3g",  "ntfs",         "fuse2fs",
    "ext4fuse", "lklfuse", "squashfuse", "fuse-zip", "archivemount",
};

// The next field of a line of the table, separated by blanks.
std::string_view nextField(std::string_view& line) {
    const auto start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const auto end = line.find(' ');
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    return field;
}

} // namespace

// Each line of the table: id, parent id, major:minor, root, mount point, options, optional
// fields up to a lone "-", then the type. The last line of a device wins, as the mount on top.
std::string mountedTypeOf(dev_t device) {
    const auto table = readWholeFile(mountTable, longestTable);
    if (!table)
        return "";
    const std::string numbers = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::string type;
    std::string_view rest = *table;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        nextField(line); // id
        nextField(line); // parent id
        if (nextField(line) != numbers)
            continue;
        for (std::string_view field = nextField(line); !field.empty() && field != "-";)
            field = nextField(line);
        type = std::string(nextField(line));
    }
    return type;
}

std::string fileSystemTypeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "unknown";
    std::string type = mountedTypeOf(st.st_dev);
    return type.empty() ? "unknown" : type;
}

bool isLocalFuseType(std::string_view type) {
    // fuseblk, with or without a subtype: on a block device, whatever serves it.
    if (type == "fuseblk" || type.starts_with("fuseblk."))
        return true;
    constexpr std::string_view prefix = "fuse.";
    if (!type.starts_with(prefix))
        return false;
    const std::string_view subtype = type.substr(prefix.size());
    for (std::string_view local : localFuseSubtypes)
        if (subtype == local)
            return true;
    return false;
}

} // namespace mb
