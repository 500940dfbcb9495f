/*
 * Turns a failure into a thrown number with a compact code location, and later into the report.
 * The call's file and line are reduced to two 16-bit values at the throw, and the message is
 * looked up only when wanted.
 */
#include "dos/run_error.h"

#include <cstdio>

namespace mb {

namespace {

struct ErrorRow {
    int number;
    std::string_view text;
};

constexpr ErrorRow runErrorTable[] = {
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {14, "Out of string space"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {55, "File already open"},
    {57, "Device I/O error"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {75, "Path/File access error"},
    {76, "Path not found"},
};

// FNV-1a, folded to 16 bits.
std::uint16_t hash16(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s)
        h = (h ^ c) * 16777619u;
    return std::uint16_t(h ^ (h >> 16));
}

} // namespace

const char* RunError::what() const noexcept {
    // The view's data ends in a null only because every text returned is a whole string literal; a
    // new table row must keep to that.
    return runErrorText(number_).data();
}

CodeLocation locationOf(const CallSite& at) {
    std::string_view file = at.file_name();
    // Without its directories, a file gives the same segment wherever the source tree lies.
    if (auto slash = file.rfind('/'); slash != std::string_view::npos)
        file.remove_prefix(slash + 1);
    return {hash16(file), std::uint16_t(at.line() * 16 + at.column() % 16)};
}

void raiseRunError(int number, CallSite at) {
    throw RunError(number, locationOf(at));
}

std::string_view runErrorText(int number) {
    for (const auto& row : runErrorTable)
        if (row.number == number)
            return row.text;
    return "Unprintable error";
}

std::string runErrorReport(int number, CodeLocation where) {
    char address[16];
    std::snprintf(address, sizeof address, "%04X:%04X", unsigned(where.segment),
                  unsigned(where.offset));
    std::string report = "\r\n";
    report += runErrorText(number);
    report += " in module ";
    report += moduleName;
    report += " at address ";
    report += address;
    report += "\r\n";
    return report;
}

} // namespace mb
