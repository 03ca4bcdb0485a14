#include "platform/desktop/process_launcher.h"

#include "core/log.h"
#include "platform/desktop/environment.h"
#include "platform/desktop/error_text.h"
#include "platform/desktop/job_supervisor.h"
#include "platform/desktop/linux_process.h"
#include "platform/desktop/outside_job_start.h"
#include "platform/desktop/user_scope.h"

#include <algorithm>
#include <string_view>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include "platform/desktop/pidfd.h"
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zg::platform::desktop {
namespace {

// How long the user's systemd has to make the game's scope before the game starts without one.
constexpr int kScopeBoundMs = 2000;

Error spawnError(const char* what, int code) {
    return Error(Error::Kind::Io, "launch_failed", std::string(what) + ": " + errorText(code));
}

class LinuxProcessLauncher final : public ProcessLauncher {
public:
    Result<std::unique_ptr<Process>> launch(const LaunchSpec& spec) override {
        if (spec.executable.empty()) return fail(Error::Kind::InvalidData, "invalid_executable", "no executable");
        auto environment = mergeEnvironment(currentEnvironment(), spec.environment);
        if (!environment) return std::unexpected(environment.error());

        // Resolved against the launcher's folder now: the child changes folder before it runs
        // the program, and a bare name must never be looked up anywhere else.
        std::error_code ec;
        auto executable = std::filesystem::absolute(spec.executable, ec);
        if (ec) return std::unexpected(spawnError("absolute", ec.value()));

        struct stat info{};
        if (::stat(executable.c_str(), &info) != 0) {
            int e = errno;
            if (e == ENOENT || e == ENOTDIR) {
                return fail(Error::Kind::NotFound, "executable_missing", "executable not found: " + errorText(e));
            }
            return std::unexpected(spawnError("stat", e));
        }
        // A set-user or set-group program would run with rights the launcher does not have.
        if (info.st_mode & (S_ISUID | S_ISGID)) {
            return fail(Error::Kind::Unsupported, "elevation_required",
                        "the game requests administrator rights; the launcher never elevates");
        }
        if (!spec.workingDir.empty()) {
            struct stat folder{};
            if (::stat(spec.workingDir.c_str(), &folder) != 0) return std::unexpected(spawnError("chdir", errno));
            if (!S_ISDIR(folder.st_mode)) return std::unexpected(spawnError("chdir", ENOTDIR));
        }

        std::vector<char*> argv;
        std::string program = executable.string();
        argv.push_back(program.data());
        std::vector<std::string> args = spec.args;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& entry : *environment) envp.push_back(entry.data());
        envp.push_back(nullptr);

        // The game leads a session of its own, so no other process can join its group, and runs
        // under its job's supervisor, which every orphan of the game is handed to.
        SupervisedStart start;
        start.program = program.c_str();
        start.argv = argv.data();
        start.envp = envp.data();
        start.workingDir = spec.workingDir.empty() ? nullptr : spec.workingDir.c_str();
        // Where the user's systemd answers, the job is also a scope of its own; where none does
        // (containers, build machines, other init systems) the supervisor alone holds it.
        std::optional<GameScope> scope;
        start.beforeGame = [&scope](pid_t supervisor) { scope = placeInUserScope(supervisor, kScopeBoundMs); };
        SupervisedGame started;
        SupervisedFailure failure;
        if (!startSupervised(start, started, failure)) {
            const int rc = failure.error;
            if (std::string_view(failure.step) == "exec") {
                if (rc == ENOENT || rc == ENOTDIR) {
                    return fail(Error::Kind::NotFound, "executable_missing", "executable not found: " + errorText(rc));
                }
                if (rc == E2BIG) return fail(Error::Kind::InvalidData, "command_too_long", "command line too long");
            }
            return std::unexpected(spawnError(failure.step, rc));
        }
        if (scope) zg::log(zg::LogLevel::Info, "process", "game %d runs in scope %s", started.game, scope->unit.c_str());
        return makeLinuxProcess(started, std::move(scope));
    }

    Result<std::unique_ptr<Process>> launchOutsideJob(const LaunchSpec& spec) override { return startOutsideJob(spec); }

    Result<std::filesystem::path> canonicalPath(const std::filesystem::path& path) override {
        char* resolved = path.empty() ? nullptr : ::realpath(path.c_str(), nullptr);
        if (!resolved) {
            int e = path.empty() ? ENOENT : errno;
            if (e == ENOENT || e == ENOTDIR) return fail(Error::Kind::NotFound, "not_found", "path does not exist");
            return fail(Error::Kind::Io, "io_error", "open: " + errorText(e));
        }
        std::filesystem::path result(resolved);
        std::free(resolved);
        return result;
    }
};

} // namespace

std::unique_ptr<ProcessLauncher> makeProcessLauncher() { return std::make_unique<LinuxProcessLauncher>(); }

bool waitForPid(std::uint32_t pid, int timeoutMs) {
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return true;
    int fd = pidfdOpen(static_cast<pid_t>(pid));
    if (fd < 0) return true;  // gone already, or not ours to watch
    pollfd p{fd, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, std::max(timeoutMs, 0));
    } while (rc < 0 && errno == EINTR);
    ::close(fd);
    return rc > 0;
}

} // namespace zg::platform::desktop
