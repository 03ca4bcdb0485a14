#include "platform/desktop/linux_process.h"

#include "platform/desktop/child_reaper.h"
#include "platform/desktop/pidfd.h"
#include "platform/desktop/proc_tree.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace zg::platform::desktop {
namespace {

constexpr std::int64_t kReportRoundMs = 20;

// A wait status as the job's exit code: a death by signal N reads as 128 + N.
int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

class LinuxProcess final : public Process {
public:
    LinuxProcess(const SupervisedGame& started, std::optional<GameScope> scope)
        : game_(started.game), supervisor_(started.supervisor), supervisorPidfd_(started.supervisorPidfd),
          statusFd_(started.statusFd), gamePidfd_(started.gamePidfd), scope_(std::move(scope)) {}

    ~LinuxProcess() override {
        std::lock_guard lock(mutex_);
        ::close(statusFd_);
        if (gamePidfd_ >= 0) ::close(gamePidfd_);
        if (!reapSupervisorLocked()) {
            // The job goes on running, and its supervisor is collected when the job ends.
            reapWhenDone(supervisorPidfd_);
            return;
        }
        ::close(supervisorPidfd_);
    }

    std::uint32_t pid() const override { return static_cast<std::uint32_t>(game_); }

    bool running() const override {
        std::lock_guard lock(mutex_);
        return !collectLocked();
    }

    std::optional<int> wait(std::int64_t timeoutMs) const override {
        const auto limit = std::clamp<std::int64_t>(timeoutMs, 0, INT_MAX);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (collectLocked()) return exitCode_;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return std::nullopt;
            // The supervisor writes the code once it reaped the game; several threads may wait.
            // The game's own descriptor tells when it ends without a supervisor, or with one
            // that was stopped. Once the game ended, a running supervisor's report is moments
            // away, and is waited for in short rounds that see the supervisor stopped meanwhile.
            pollfd fds[2] = {{statusFd_, POLLIN, 0}, {gamePidfd_, POLLIN, 0}};
            nfds_t watched = gamePidfd_ >= 0 ? 2 : 1;
            {
                std::lock_guard lock(mutex_);
                if (supervisorGone_) {
                    fds[0].fd = -1;
                } else if (!gameRunsLocked()) {
                    watched = 1;
                    left = std::min<std::int64_t>(left, kReportRoundMs);
                }
            }
            int rc = ::poll(fds, watched, static_cast<int>(std::min<std::int64_t>(left, INT_MAX)));
            if (rc < 0 && errno != EINTR) return std::nullopt;
        }
    }

    void terminate() override {
        // Held throughout so the supervisor cannot be reaped meanwhile: while it is unreaped
        // its id cannot be handed to a stranger, and everything below it is the job. A game
        // that ended its supervisor is still held by its own descriptor, and what it started
        // is still found in the session it leads (only a fork from inside joins a session).
        std::lock_guard lock(mutex_);
        // The scope's cgroup holds the whole job, and no process in it can leave by forking or
        // detaching: ending the cgroup ends the job. What follows still runs, for a job whose
        // cgroup could not be reached.
        if (scope_) killScope(*scope_);
        const bool supervised = !reapSupervisorLocked();
        const bool gameRuns = gameRunsLocked();
        const pid_t root = supervised ? supervisor_ : gameRuns ? game_ : 0;
        // Freeze the whole job before killing it, so nothing forks while it is being ended.
        std::set<pid_t> stopped;
        for (int round = 0; round < 16; ++round) {
            bool fresh = false;
            for (pid_t member : jobMembers(root, game_)) {
                if (stopped.insert(member).second) {
                    ::kill(member, SIGSTOP);
                    fresh = true;
                }
            }
            if (!fresh) break;
        }
        if (gameRuns) pidfdSendSignal(gamePidfd_, SIGKILL);
        // The supervisor, if it still runs, reaps them all, reports the game's end and leaves.
        for (pid_t member : stopped) ::kill(member, SIGKILL);
        // A member may have stopped the supervisor itself: stopped, it neither reaps the job nor
        // reports its end, and would outlive it. A stopped process still takes SIGKILL.
        if (supervised && supervisorStoppedLocked()) pidfdSendSignal(supervisorPidfd_, SIGKILL);
    }

    bool contains(std::uint32_t pid) const override {
        if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return false;
        std::lock_guard lock(mutex_);
        if (static_cast<pid_t>(pid) == game_) return !collectLocked();
        if (scope_ && unifiedCgroupOf(static_cast<pid_t>(pid)) == scope_->cgroup) return true;
        // The supervisor adopts every orphan of the job, so the job is what descends from it;
        // and what stayed in the game's session belongs to it whoever adopted it.
        if (!supervisorReaped_ && descendsFrom(supervisor_, static_cast<pid_t>(pid))) return true;
        if (gameRunsLocked() && descendsFrom(game_, static_cast<pid_t>(pid))) return true;
        auto entry = readProcEntry(static_cast<pid_t>(pid));
        return entry && entry->session == game_;
    }

private:
    // Takes the game's exit code once the supervisor sent it. Caller holds mutex_.
    bool collectLocked() const {
        if (exitCode_) return true;
        while (received_ < sizeof code_) {
            ssize_t n = ::read(statusFd_, reinterpret_cast<char*>(&code_) + received_, sizeof code_ - received_);
            if (n > 0) {
                received_ += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return takeCodeFromStoppedSupervisorLocked();  // nothing yet
            // The supervisor ended without a word (someone killed it, perhaps the game): the
            // code is lost, and the game runs for as long as its own descriptor says.
            supervisorGone_ = true;
            if (gameRunsLocked()) return false;
            exitCode_ = -1;
            return true;
        }
        exitCode_ = code_;
        return true;
    }

    // A member of the job may have stopped the supervisor: stopped, it neither reaps the game
    // nor reports its end. Once the game ended, its code is read from the zombie the stopped
    // supervisor holds, and the supervisor is killed so it does not outlive the game; what else
    // the game started runs on. Caller holds mutex_.
    bool takeCodeFromStoppedSupervisorLocked() const {
        if (supervisorGone_ || gameRunsLocked() || !supervisorStoppedLocked()) return false;
        auto status = zombieStatus(game_, supervisor_);
        // Read from the game's own entry only while it is still uncollected: a supervisor let
        // go on meanwhile may have reaped it and reported the code itself.
        if (status && gamePidfd_ >= 0 && pidfdSendSignal(gamePidfd_, 0) != 0) status.reset();
        pidfdSendSignal(supervisorPidfd_, SIGKILL);
        if (!status) return false;  // the supervisor's report, or its end, follows on the pipe
        exitCode_ = exitCodeOf(*status);
        return true;
    }

    bool supervisorStoppedLocked() const {
        if (reapSupervisorLocked()) return false;
        auto entry = readProcEntry(supervisor_);
        return entry && (entry->state == 'T' || entry->state == 't');
    }

    // The game's own descriptor: readable once it ended. Caller holds mutex_.
    bool gameRunsLocked() const {
        if (gamePidfd_ < 0) return false;
        pollfd fd{gamePidfd_, POLLIN, 0};
        return ::poll(&fd, 1, 0) == 0;
    }

    // Collects the supervisor when it has ended. Caller holds mutex_.
    bool reapSupervisorLocked() const {
        if (supervisorReaped_) return true;
        siginfo_t info{};
        int rc = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(supervisorPidfd_), &info, WEXITED | WNOHANG);
        if (rc < 0 && errno == EINTR) return false;
        // An error means someone else collected it (SIGCHLD set to be ignored): it has ended.
        if (rc == 0 && info.si_pid == 0) return false;
        supervisorReaped_ = true;
        return true;
    }

    const pid_t game_;
    const pid_t supervisor_;
    const int supervisorPidfd_;
    const int statusFd_;
    const int gamePidfd_;
    const std::optional<GameScope> scope_;
    mutable std::mutex mutex_;
    mutable bool supervisorGone_ = false;
    mutable std::optional<int> exitCode_;
    mutable int code_ = 0;
    mutable std::size_t received_ = 0;
    mutable bool supervisorReaped_ = false;
};

} // namespace

std::unique_ptr<Process> makeLinuxProcess(const SupervisedGame& started, std::optional<GameScope> scope) {
    return std::make_unique<LinuxProcess>(started, std::move(scope));
}

} // namespace zg::platform::desktop
