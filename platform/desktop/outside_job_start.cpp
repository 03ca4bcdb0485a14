#include "platform/desktop/outside_job_start.h"

#include "core/log.h"
#include "platform/desktop/child_reaper.h"
#include "platform/desktop/environment.h"
#include "platform/desktop/error_text.h"
#include "platform/desktop/pidfd.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zg::platform::desktop {
namespace {

class DirectChild final : public Process {
public:
    DirectChild(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
    ~DirectChild() override {
        std::lock_guard lock(mutex_);
        if (reapLocked()) {
            ::close(pidfd_);
            return;
        }
        reapWhenDone(pidfd_);  // it runs on by itself
    }

    std::uint32_t pid() const override { return static_cast<std::uint32_t>(pid_); }

    bool running() const override {
        std::lock_guard lock(mutex_);
        return !reapLocked();
    }

    std::optional<int> wait(std::int64_t timeoutMs) const override {
        pollfd p{pidfd_, POLLIN, 0};
        const int limit = static_cast<int>(std::clamp<std::int64_t>(timeoutMs, 0, INT_MAX));
        int ready;
        do {
            ready = ::poll(&p, 1, limit);
        } while (ready < 0 && errno == EINTR);
        std::lock_guard lock(mutex_);
        if (!reapLocked()) return std::nullopt;
        return exitCode_;
    }

    void terminate() override {
        std::lock_guard lock(mutex_);
        // While it is not collected its id names it, and the group it leads is its own.
        if (reapLocked()) return;
        ::kill(-pid_, SIGKILL);
        pidfdSendSignal(pidfd_, SIGKILL);
    }

    bool contains(std::uint32_t pid) const override {
        std::lock_guard lock(mutex_);
        return static_cast<pid_t>(pid) == pid_ && !reapLocked();
    }

private:
    // Collects the child once it has ended. Caller holds mutex_.
    bool reapLocked() const {
        if (exitCode_) return true;
        siginfo_t info{};
        const int rc = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG);
        if (rc < 0 && errno == EINTR) return false;
        if (rc == 0 && info.si_pid == 0) return false;
        // An error means someone else collected it: it has ended, how is not known.
        if (rc != 0) exitCode_ = -1;
        else if (info.si_code == CLD_EXITED) exitCode_ = info.si_status;
        else exitCode_ = 128 + info.si_status;
        return true;
    }

    const pid_t pid_;
    const int pidfd_;
    mutable std::mutex mutex_;
    mutable std::optional<int> exitCode_;
};

// An output the start may lose at any time: a pipe (its reader can end), a socket, or a terminal
// (it can be closed). One that cannot be told is taken for such.
bool outputMayGo(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return true;
    return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || ::isatty(fd) == 1;
}

// What the process started gets as its standard output and error in place of an output that
// may go: the launcher's log file, which it writes anyway, or, with none open, nothing. -1 when
// its own are kept (a file, /dev/null). Its descriptor is the caller's to close.
int outputInPlaceOfOurs() {
    if (!outputMayGo(STDOUT_FILENO) && !outputMayGo(STDERR_FILENO)) return -1;
    if (const std::string logFile = logFilePath(); !logFile.empty()) {
        const int fd = ::open(logFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
        if (fd >= 0) return fd;
    }
    return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
}

Error startError(const char* what, int code) {
    return Error(Error::Kind::Io, "launch_failed", std::string(what) + ": " + errorText(code));
}

} // namespace

Result<std::unique_ptr<Process>> startOutsideJob(const LaunchSpec& spec) {
    if (spec.executable.empty()) return fail(Error::Kind::InvalidData, "invalid_executable", "no executable");
    auto environment = mergeEnvironment(currentEnvironment(), spec.environment);
    if (!environment) return std::unexpected(environment.error());
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::absolute(spec.executable, ec);
    if (ec) return std::unexpected(startError("absolute", ec.value()));

    std::string program = executable.string();
    std::vector<std::string> args = spec.args;
    std::vector<char*> argv{program.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : *environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // A launcher's start outlives its starter and, in a session of its own, whatever terminal
    // or pipe reader the starter had: it never inherits an output that may go away under it.
    const int output = outputInPlaceOfOurs();
    for (const int stream : {STDOUT_FILENO, STDERR_FILENO})
        if (output >= 0 && outputMayGo(stream)) posix_spawn_file_actions_adddup2(&actions, output, stream);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (!spec.workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.workingDir.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // A session of its own: a terminal or a group signal of its starter does not reach it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (output >= 0) ::close(output);
    if (spawned != 0) {
        if (spawned == ENOENT || spawned == ENOTDIR)
            return fail(Error::Kind::NotFound, "executable_missing", "executable not found: " + errorText(spawned));
        return std::unexpected(startError("spawn", spawned));
    }
    // Not collected yet, so the id still names the child.
    const int pidfd = pidfdOpen(pid);
    if (pidfd < 0) {
        const int error = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return std::unexpected(startError("pidfd_open", error));
    }
    return std::unique_ptr<Process>(new DirectChild(pid, pidfd));
}

} // namespace zg::platform::desktop
