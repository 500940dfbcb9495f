#include "dos/file_system_type.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace mb {

namespace {

constexpr const char* mountTable = "/proc/self/mountinfo";

} // namespace

// Each line of the table: id, parent id, major:minor, root, mount point, options, optional
// fields up to a lone "-", then the type. The last line of a device wins, as the mount on top.
std::string fileSystemTypeOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return "unknown";
    const std::string device =
        std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    std::ifstream table(mountTable);
    std::string line;
    std::string type = "unknown";
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers, field;
        if (!(fields >> id >> parent >> numbers) || numbers != device)
            continue;
        while (fields >> field && field != "-") {
        }
        if (fields >> field)
            type = field;
    }
    return type;
}

} // namespace mb
