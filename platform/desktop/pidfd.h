#pragma once
// Process file descriptors, called through the kernel directly: the C library's own
// declarations are missing from some of its versions or lack C linkage.
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace zg::platform::desktop {

// A close-on-exec descriptor that refers to `pid` and turns readable when it ends; -1 with errno.
inline int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u)); }

// Sends `signal` to the process the descriptor refers to, never to a later owner of its id.
inline int pidfdSendSignal(int pidfd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0u));
}

} // namespace zg::platform::desktop
