#include "console/terminal_settings.h"

#include <algorithm>
#include <cstring>
#include <sys/ioctl.h>

namespace mb {
namespace {

// The kernel's own form of the settings (struct termios of <asm/termbits.h>, which cannot be
// included beside <termios.h>): the C library's begins with the same fields, with more
// control characters and the speeds after them.
constexpr int kernelControlCharacters = 19;
// A bit the C library keeps in the control modes for "input speed as the output's", which the
// kernel must not see (its tcsetattr clears it too).
constexpr tcflag_t libraryInputSpeedBit = 020000000000;

struct KernelSettings {
    tcflag_t inputModes;
    tcflag_t outputModes;
    tcflag_t controlModes;
    tcflag_t localModes;
    cc_t lineDiscipline;
    cc_t controlCharacters[kernelControlCharacters];
};

} // namespace

int applyTerminalSettings(int fd, const termios& settings) noexcept {
#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) ||     \
                           defined(__arm__) || defined(__riscv))
    KernelSettings kernel{};
    kernel.inputModes = settings.c_iflag;
    kernel.outputModes = settings.c_oflag;
    kernel.controlModes = settings.c_cflag & ~libraryInputSpeedBit;
    kernel.localModes = settings.c_lflag;
    kernel.lineDiscipline = settings.c_line;
    std::memcpy(kernel.controlCharacters, settings.c_cc,
                std::min<std::size_t>(sizeof kernel.controlCharacters, sizeof settings.c_cc));
    return ::ioctl(fd, TCSETS, &kernel);
#else
    return ::tcsetattr(fd, TCSANOW, &settings);
#endif
}

} // namespace mb
