// Run-time errors: every failure of the program's services ends the run with a numbered error.
// The error is thrown where the failure occurs and caught only in main, which writes the report.
#pragma once

#include "dos/call_site.h"
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace mb {

// Where the failing call stands: two 16-bit values that tell the raising call sites apart.
struct CodeLocation {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
};

class RunError : public std::exception {
public:
    RunError(int number, CodeLocation where) : number_(number), where_(where) {}
    int number() const { return number_; }
    CodeLocation where() const { return where_; }
    const char* what() const noexcept override;

private:
    int number_;
    CodeLocation where_;
};

// The eight characters that name this program in the report.
inline constexpr std::string_view moduleName = "MAPBROWS";

CodeLocation locationOf(const CallSite& at);

[[noreturn]] void raiseRunError(int number, CallSite at = CallSite::current());

// The message of error n; "Unprintable error" for a number without one.
std::string_view runErrorText(int number);

// CR LF, the message, " in module MAPBROWS at address SSSS:OOOO", CR LF.
std::string runErrorReport(int number, CodeLocation where);

} // namespace mb
