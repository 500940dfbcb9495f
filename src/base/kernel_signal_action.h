// The kernel's own rt_sigaction, for what the C library's sigaction refuses: its own signals 32
// and 33 (the threads' cancellation and set-id signals), and calls made where the C library may
// not be used (a clone that shares the parent's memory). Its record and the size of its signal
// set are the kernel's, which differ from the C library's and between architectures.
#pragma once

#include <csignal>
#include <cstddef>
#include <sys/syscall.h>
#include <unistd.h>

namespace mb {

// The kernel's signal set: one bit for each of its signals, 64 (128 on MIPS). The C library's
// _NSIG counts one more (signal 0).
constexpr std::size_t kernelSignalCount = _NSIG - 1;
constexpr std::size_t kernelSignalSetBytes = kernelSignalCount / 8;

// The kernel's struct sigaction. MIPS puts the flags first; the others put the handler first,
// and those with SA_RESTORER have the restorer before the mask (RISC-V and the like do not: the
// record is then longer than the kernel reads, and the restorer's place, always null here, is
// the first word of the mask).
struct KernelSignalAction {
#if defined(__mips__)
    unsigned int flags = 0;
    void (*handler)(int) = SIG_DFL;
    unsigned long mask[kernelSignalSetBytes / sizeof(unsigned long)] = {};
#else
    void (*handler)(int) = SIG_DFL;
    unsigned long flags = 0;
    void (*restorer)() = nullptr;
    unsigned long mask[kernelSignalSetBytes / sizeof(unsigned long)] = {};
#endif
};
static_assert(kernelSignalSetBytes % sizeof(unsigned long) == 0);

// rt_sigaction itself: 0, or -1 with errno set. Either action may be null. Async-signal-safe.
inline int kernelSignalAction(int signal, const KernelSignalAction* action,
                              KernelSignalAction* before) {
    return int(::syscall(SYS_rt_sigaction, signal, action, before, kernelSignalSetBytes));
}

} // namespace mb
