// Where a call stands in the source, taken at the call site by a default argument, so that each
// run-time error can tell which call raised it.
#pragma once

#if defined(__has_builtin)
#if __has_builtin(__builtin_COLUMN)
#define MB_CALL_COLUMN __builtin_COLUMN()
#endif
#endif
#ifndef MB_CALL_COLUMN
#define MB_CALL_COLUMN 0
#endif

namespace mb {

class CallSite {
public:
    static constexpr CallSite current(const char* file = __builtin_FILE(),
                                      unsigned line = __builtin_LINE(),
                                      unsigned column = MB_CALL_COLUMN) noexcept {
        return CallSite(file, line, column);
    }
    constexpr const char* file_name() const noexcept { return file_; }
    constexpr unsigned line() const noexcept { return line_; }
    constexpr unsigned column() const noexcept { return column_; }

private:
    constexpr CallSite(const char* file, unsigned line, unsigned column)
        : file_(file), line_(line), column_(column) {}
    const char* file_;
    unsigned line_;
    unsigned column_;
};

} // namespace mb
