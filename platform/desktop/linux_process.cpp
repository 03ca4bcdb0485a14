#include "platform/desktop/linux_process.h"

#include "core/log.h"
#include "platform/desktop/child_reaper.h"
#include "platform/desktop/error_text.h"
#include "platform/desktop/proc_tree.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <mutex>
#include <poll.h>
#include <set>
#include "platform/desktop/pidfd.h"
#include <sys/wait.h>
#include <unistd.h>

namespace zg::platform::desktop {
namespace {

int exitCodeOf(const siginfo_t& info) {
    switch (info.si_code) {
    case CLD_EXITED: return info.si_status;
    case CLD_KILLED:
    case CLD_DUMPED: return 128 + info.si_status;
    default: return -1;
    }
}

class LinuxProcess final : public Process {
public:
    LinuxProcess(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}

    ~LinuxProcess() override {
        std::lock_guard lock(mutex_);
        if (!exitCode_ && !reapLocked()) {
            // Still running: it goes on running, and is collected when it ends.
            reapWhenDone(pidfd_);
            return;
        }
        ::close(pidfd_);
    }

    std::uint32_t pid() const override { return static_cast<std::uint32_t>(pid_); }

    bool running() const override {
        std::lock_guard lock(mutex_);
        return !exitCode_ && !reapLocked();
    }

    std::optional<int> wait(std::int64_t timeoutMs) const override {
        const auto limit = std::clamp<std::int64_t>(timeoutMs, 0, INT_MAX);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (exitCode_ || reapLocked()) return exitCode_;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return std::nullopt;
            // The pidfd turns readable once the child ended; several threads may wait on it.
            pollfd fd{pidfd_, POLLIN, 0};
            int rc = ::poll(&fd, 1, static_cast<int>(std::min<std::int64_t>(left, INT_MAX)));
            if (rc < 0 && errno != EINTR) return std::nullopt;
            if (rc == 0) {
                std::lock_guard lock(mutex_);
                reapLocked();
                return exitCode_;
            }
        }
    }

    void terminate() override {
        // Held throughout so the child cannot be reaped meanwhile: while it is unreaped its id
        // (and so its group's id) cannot be handed to a stranger.
        std::lock_guard lock(mutex_);
        const bool unreaped = !exitCode_;
        // Freeze the whole tree before killing it: a process that dies first would leave its
        // descendants to init, and their way back to this job could no longer be found.
        std::set<pid_t> stopped;
        for (int round = 0; round < 16; ++round) {
            if (unreaped) ::kill(-pid_, SIGSTOP);
            bool fresh = false;
            for (pid_t member : jobMembers(pid_)) {
                if (stopped.insert(member).second) {
                    ::kill(member, SIGSTOP);
                    fresh = true;
                }
            }
            if (!fresh) break;
        }
        if (unreaped) {
            if (pidfdSendSignal(pidfd_, SIGKILL) < 0 && errno != ESRCH) {
                zg::log(zg::LogLevel::Warn, "process", "kill failed: %s", errorText(errno).c_str());
            }
            ::kill(-pid_, SIGKILL);
        }
        for (pid_t member : stopped) ::kill(member, SIGKILL);
    }

    bool contains(std::uint32_t pid) const override {
        if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return false;
        if (static_cast<pid_t>(pid) == pid_) {
            std::lock_guard lock(mutex_);
            return !exitCode_;
        }
        return inJob(pid_, static_cast<pid_t>(pid));
    }

private:
    // Collects the child when it has ended. Caller holds mutex_.
    bool reapLocked() const {
        if (exitCode_) return true;
        siginfo_t info{};
        int rc = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG);
        if (rc < 0) {
            if (errno == EINTR) return false;
            // Someone else collected it (for example SIGCHLD set to be ignored): it has ended,
            // but its code is lost.
            exitCode_ = -1;
            return true;
        }
        if (info.si_pid == 0) return false;
        exitCode_ = exitCodeOf(info);
        return true;
    }

    const pid_t pid_;
    const int pidfd_;
    mutable std::mutex mutex_;
    mutable std::optional<int> exitCode_;
};

} // namespace

std::unique_ptr<Process> makeLinuxProcess(pid_t pid, int pidfd) {
    return std::make_unique<LinuxProcess>(pid, pidfd);
}

} // namespace zg::platform::desktop
