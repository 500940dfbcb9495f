/*
 * Turns an error number and a call site into a thrown RunError, and later into the report's text.
 * Raising reduces the site to a CodeLocation, two 16-bit values, which the report prints in
 * hexadecimal. The table of messages serves both what() and the report.
 */
#include "base/run_error.h"

#include <cstdio>

namespace mb {

namespace {

struct ErrorRow {
    ErrorNumber number;
    std::string_view text;
};

constexpr ErrorRow runErrorTable[] = {
    {ErrorNumber::illegalFunctionCall, "Illegal function call"},
    {ErrorNumber::overflow, "Overflow"},
    {ErrorNumber::outOfMemory, "Out of memory"},
    {ErrorNumber::outOfStringSpace, "Out of string space"},
    {ErrorNumber::badFileNameOrNumber, "Bad file name or number"},
    {ErrorNumber::fileNotFound, "File not found"},
    {ErrorNumber::fileAlreadyOpen, "File already open"},
    {ErrorNumber::deviceIOError, "Device I/O error"},
    {ErrorNumber::fileAlreadyExists, "File already exists"},
    {ErrorNumber::diskFull, "Disk full"},
    {ErrorNumber::inputPastEndOfFile, "Input past end of file"},
    {ErrorNumber::badRecordNumber, "Bad record number"},
    {ErrorNumber::badFileName, "Bad file name"},
    {ErrorNumber::deviceUnavailable, "Device unavailable"},
    {ErrorNumber::permissionDenied, "Permission denied"},
    {ErrorNumber::diskNotReady, "Disk not ready"},
    {ErrorNumber::diskMediaError, "Disk-media error"},
    {ErrorNumber::pathFileAccessError, "Path/File access error"},
    {ErrorNumber::pathNotFound, "Path not found"},
};

// FNV-1a, folded to 16 bits.
std::uint16_t hash16(std::string_view s) {
    std::uint32_t h = 2166136261u;
    // Taken as unsigned char, so that a byte above 127 is not sign-extended into the upper bits of
    // h.
    for (unsigned char c : s)
        h = (h ^ c) * 16777619u;
    return std::uint16_t(h ^ (h >> 16));
}

} // namespace

const char* RunError::what() const noexcept {
    // data() may stand as a C string only because each text runErrorText returns is a whole string
    // literal, with its terminating null. A row built from part of a string would break this.
    return runErrorText(number_).data();
}

// Only the file's base name is hashed, so the segment does not depend on the directory of the
// build; files of the same name in different directories share a segment.
CodeLocation locationOf(const CallSite& at) {
    std::string_view file = at.file_name();
    if (auto slash = file.rfind('/'); slash != std::string_view::npos)
        file.remove_prefix(slash + 1);
    return {hash16(file), std::uint16_t(at.line() * 16 + at.column() % 16)};
}

void raiseRunError(ErrorNumber number, CallSite at) {
    throw RunError(number, locationOf(at));
}

void raiseRunError(ErrorNumber number, std::string detail, CallSite at) {
    throw RunError(number, locationOf(at), std::move(detail));
}

std::string_view runErrorText(int number) {
    for (const auto& row : runErrorTable)
        if (int(row.number) == number)
            return row.text;
    return "Unprintable error";
}

std::string runErrorReport(int number, CodeLocation where) {
    char address[16];
    // Two 16-bit values take four digits each: nine characters with the colon, and the null, fit
    // in 16.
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
