#pragma once
// Runs a call that may never return (a wait whose bound was lost) in a child process of its
// own, for at most a bound: a test that checks such a call fails as soon as the bound passes,
// and the child is killed then, so nothing outlives the test. Fork it from a test with no other
// threads that hold locks the call needs (no server of the fixture's own is touched in the child).
#include <chrono>
#include <functional>
#include <optional>

#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zg::test {

// The call's answer (0-255, as an exit code) when it returned within `bound`; empty when it did
// not (the child was killed) or the child ended otherwise.
inline std::optional<int> callWithin(const std::function<int()>& call, std::chrono::milliseconds bound) {
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) ::_exit(call() & 0xFF);
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    bool ended = true;
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&p, 1, static_cast<int>(bound.count()));
        } while (ready < 0 && errno == EINTR);
        ended = ready > 0;
        ::close(pidfd);
    }
    if (!ended) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

} // namespace zg::test
