// Host paths put together.
#pragma once

#include <string>
#include <string_view>

namespace mb {

// name in directory: "directory/name", with no second slash where directory ends in one; name
// alone where directory is empty.
inline std::string joinPath(std::string_view directory, std::string_view name) {
    std::string path(directory);
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name;
    return path;
}

} // namespace mb
