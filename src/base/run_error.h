// Run-time errors: every failure of the program's services ends the run with a numbered error.
// The error is thrown where the failure occurs and caught only in main, which writes the report.
#pragma once

#include "base/call_site.h"
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace mb {

// The numbers of the run-time errors the program raises; each is also the exit status after
// its report.
enum class ErrorNumber : int {
    illegalFunctionCall = 5,
    overflow = 6,
    outOfMemory = 7,
    outOfStringSpace = 14,
    badFileNameOrNumber = 52,
    fileNotFound = 53,
    fileAlreadyOpen = 55,
    deviceIOError = 57,
    fileAlreadyExists = 58,
    diskFull = 61,
    inputPastEndOfFile = 62,
    badRecordNumber = 63,
    badFileName = 64,
    deviceUnavailable = 68,
    permissionDenied = 70,
    diskNotReady = 71,
    diskMediaError = 72,
    pathFileAccessError = 75,
    pathNotFound = 76,
};

// Where the failing call stands: two 16-bit values that tell the raising call sites apart.
struct CodeLocation {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
};

class RunError : public std::exception {
public:
    RunError(ErrorNumber number, CodeLocation where, std::string detail = {})
        : number_(int(number)), where_(where), detail_(std::move(detail)) {}
    int number() const { return number_; }
    CodeLocation where() const { return where_; }
    const char* what() const noexcept override;
    // What this program adds to the report, on standard error once the terminal is restored:
    // which file the failure left where, and why. Empty for most errors.
    const std::string& detail() const { return detail_; }

private:
    int number_;
    CodeLocation where_;
    std::string detail_;
};

// The eight characters that name this program in the report.
inline constexpr std::string_view moduleName = "MAPBROWS";

CodeLocation locationOf(const CallSite& at);

[[noreturn]] void raiseRunError(ErrorNumber number, CallSite at = CallSite::current());
[[noreturn]] void raiseRunError(ErrorNumber number, std::string detail,
                                CallSite at = CallSite::current());

// The message of error n; "Unprintable error" for a number without one.
std::string_view runErrorText(int number);

// CR LF, the message, " in module MAPBROWS at address SSSS:OOOO", CR LF.
std::string runErrorReport(int number, CodeLocation where);

} // namespace mb
