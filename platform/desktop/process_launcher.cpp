#include "platform/desktop/process_launcher.h"

#include "platform/desktop/environment.h"
#include "platform/desktop/error_text.h"
#include "platform/desktop/linux_process.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include "platform/desktop/pidfd.h"
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zg::platform::desktop {
namespace {

// Owns the two spawn records for the length of one launch.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

Error spawnError(const char* what, int code) {
    return Error(Error::Kind::Io, "launch_failed", std::string(what) + ": " + errorText(code));
}

Result<void> prepare(SpawnSetup& setup, const std::filesystem::path& workingDir) {
    auto& actions = setup.actions;
    auto& attributes = setup.attributes;
    // The child leads a new process group from its first instruction on, so everything it
    // starts is found through that group; no signal is blocked or ignored in it, whatever the
    // launcher does with its own signals.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    int rc = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc == 0) rc = posix_spawnattr_setpgroup(&attributes, 0);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attributes, &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&attributes, &all);
    if (rc != 0) return std::unexpected(spawnError("posix_spawnattr", rc));

    // Nothing of the launcher leaks in: no input, and no descriptor beyond the standard output
    // and error (sockets, the database, the broker).
    rc = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (rc == 0 && !workingDir.empty()) rc = posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (rc != 0) return std::unexpected(spawnError("posix_spawn_file_actions", rc));
    return {};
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

        SpawnSetup setup;
        if (auto ok = prepare(setup, spec.workingDir); !ok) return std::unexpected(ok.error());
        pid_t pid = 0;
        int rc = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
        if (rc != 0) {
            if (rc == ENOENT || rc == ENOTDIR) {
                return fail(Error::Kind::NotFound, "executable_missing", "executable not found: " + errorText(rc));
            }
            if (rc == E2BIG) return fail(Error::Kind::InvalidData, "command_too_long", "command line too long");
            return std::unexpected(spawnError("posix_spawn", rc));
        }

        int pidfd = pidfdOpen(pid);
        if (pidfd < 0) {
            int e = errno;
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return fail(Error::Kind::Internal, "launch_failed", "pidfd_open: " + errorText(e));
        }
        return makeLinuxProcess(pid, pidfd);
    }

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
