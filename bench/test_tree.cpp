/*
 * Builds the directory from one random stream with a fixed seed, so the order of the draws (stem
 * length, characters, then size) decides each map's name and size. The maps are created first,
 * then the fillers, and the name list is written last. An error on the way throws and leaves what
 * was already created in place.
 */
#include "test_tree.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

void createFile(const std::string& path, off_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error(path + ": " + std::strerror(errno));
    // An empty file skips ftruncate, which otherwise extends the file without writing data.
    const bool sized = size == 0 || ftruncate(fd, size) == 0;
    // Closed before the check, so the throw leaks no descriptor.
    close(fd);
    if (!sized)
        throw std::runtime_error(path + ": cannot set size");
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

// The other files: DOS-style names with other extensions, long names and names without an
// extension, none of them matching "*.map" in any letter case.
std::string otherName(int i) {
    static constexpr const char* forms[][2] = {
        {"d", ".txt"}, {"s", ".dat"}, {"level-notes-", ".txt"}, {"data", ""}};
    // The index picks the form and keeps names distinct: 5 gives "s5.dat", 7 gives "data7".
    const auto& form = forms[i % 4];
    std::string name = form[0];
    name += std::to_string(i);
    name += form[1];
    return name;
}

} // namespace

void makeTestTree(const std::string& directory, const std::string& namesFile, int maps, int files,
                  bool sized) {
    if (maps < 0 || files < maps)
        throw std::runtime_error("need 0 <= maps <= files");
    if (mkdir(directory.c_str(), 0755) != 0)
        throw std::runtime_error(directory + ": " + std::strerror(errno));
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::mt19937 random(7); // the same names on every machine
    std::set<std::string> taken;
    std::vector<std::string> names;
    while (int(names.size()) < maps) {
        const int length = 1 + int(random() % 8);
        std::string stem;
        for (int k = 0; k < length; ++k)
            stem += alphabet[random() % 36];
        // A repeated stem is dropped before its size is drawn, and the loop tries again.
        if (!taken.insert(stem).second)
            continue;
        const std::string name = stem + ".map";
        const off_t kilobytes = 10 + off_t(random() % 90);
        const off_t size = kilobytes * 1024 + off_t(random() % 400);
        // The size is drawn even when unused, so both modes produce the same names.
        createFile(directory + "/" + name, sized ? size : 0);
        names.push_back(name);
    }
    for (int i = 0; i < files - maps; ++i)
        createFile(directory + "/" + otherName(i), 0);
    if (namesFile.empty())
        return;
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return upper(a) < upper(b); });
    std::ofstream out(namesFile);
    for (const auto& name : names)
        out << name << '\n';
    // A failed open also shows here, because the stream stays in its failed state.
    if (!out.flush())
        throw std::runtime_error(namesFile + ": cannot write");
}

} // namespace bench
