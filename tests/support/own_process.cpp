#include "tests/support/own_process.h"

#include "tests/support/run_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zg::test {
namespace {

constexpr char kEntryFlag[] = "--zg-own-process";
// The test process that started the entry: the entry ends when that one is gone, even when it
// went before the entry could ask to be told.
constexpr char kParentVariable[] = "ZG_OWN_PROCESS_PARENT";

std::map<std::string, OwnProcessBody>& entries() {
    static std::map<std::string, OwnProcessBody> registered;
    return registered;
}

std::string selfProgram() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Waits until `pidfd` (or, without one, the process) is ready or `deadline` passes; true once it ended.
bool endsBy(pid_t pid, int pidfd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
            if (ready > 0) return true;
            if (ready == 0) return false;
            if (errno != EINTR) return false;
            continue;
        }
        // No pidfd on this kernel: look every few milliseconds, leaving it to be reaped.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return true;
        if (left.count() <= 0) return false;
        ::usleep(5000);
    }
}

int reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

OwnProcessEntry::OwnProcessEntry(const char* name, OwnProcessBody body) { entries()[name] = body; }

std::optional<int> OwnProcessEnd::exitCode() const {
    if (!started || !inTime || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

std::optional<int> OwnProcessEnd::signal() const {
    if (!started || !inTime || !WIFSIGNALED(status)) return std::nullopt;
    return WTERMSIG(status);
}

OwnProcess::OwnProcess(OwnProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }

OwnProcess& OwnProcess::operator=(OwnProcess&& other) noexcept {
    if (this != &other) {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            reap(pid_);
        }
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

OwnProcess::~OwnProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    reap(pid_);
}

OwnProcessEnd OwnProcess::waitWithin(std::chrono::milliseconds bound) {
    OwnProcessEnd end;
    if (pid_ <= 0) return end;
    end.started = true;
    const int pidfd = openPidfd(pid_);
    end.inTime = endsBy(pid_, pidfd, std::chrono::steady_clock::now() + bound);
    if (pidfd >= 0) ::close(pidfd);
    if (!end.inTime) ::kill(pid_, SIGKILL);
    end.status = reap(pid_);
    pid_ = -1;
    return end;
}

std::optional<OwnProcessEnd> OwnProcess::endedYet() {
    if (pid_ <= 0) return std::nullopt;
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended != pid_) return std::nullopt;
    pid_ = -1;
    OwnProcessEnd end;
    end.started = end.inTime = true;
    end.status = status;
    return end;
}

OwnProcess startOwnProcess(const std::string& name, const std::vector<std::string>& args, const OwnProcessOptions& options) {
    const std::string program = selfProgram();
    if (program.empty()) return OwnProcess();
    std::vector<std::string> argv = {program, kEntryFlag, name};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = options.env;
    env.push_back(std::string(kParentVariable) + "=" + std::to_string(::getpid()));
    const std::vector<std::string> environment = environmentWith(env);
    std::vector<char*> argp, envp;
    for (const auto& a : argv) argp.push_back(const_cast<char*>(a.c_str()));
    argp.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.stdinFrom >= 0) posix_spawn_file_actions_adddup2(&actions, options.stdinFrom, STDIN_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (options.stdoutTo >= 0) posix_spawn_file_actions_adddup2(&actions, options.stdoutTo, STDOUT_FILENO);
    if (options.stderrTo >= 0) posix_spawn_file_actions_adddup2(&actions, options.stderrTo, STDERR_FILENO);
    // A test that blocked or ignored a signal for itself hands neither on.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // Started through the link, not the name it reads as: a test program rebuilt while it runs
    // (a long seeded run beside a build) has its file replaced, and the name then points at the
    // new one or at nothing, while the link still opens the program that is running.
    const int failed = ::posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argp.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        std::fprintf(stderr, "own process %s: cannot start %s: %s\n", name.c_str(), program.c_str(), std::strerror(failed));
        return OwnProcess();
    }
    return OwnProcess(pid);
}

OwnProcessEnd runInOwnProcess(const std::string& name, const std::vector<std::string>& args,
                              std::chrono::milliseconds bound, const std::vector<std::string>& env) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return OwnProcessEnd();
    OwnProcessOptions options;
    options.env = env;
    options.stdoutTo = out[1];
    OwnProcess process = startOwnProcess(name, args, options);
    ::close(out[1]);
    std::string output;
    if (process.started()) {
        // Its output to its end, or until the bound: a grandchild it left may hold the pipe open.
        pollfd p{out[0], POLLIN, 0};
        char buffer[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            output.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(out[0]);
    const auto left = std::max(std::chrono::milliseconds(0),
                               std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    OwnProcessEnd end = process.waitWithin(left);
    end.output = std::move(output);
    return end;
}

void runOwnProcessEntryIfAsked(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], kEntryFlag) != 0) return;
    // Dies with the test that started it, so nothing it does outlives that test.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const char* parent = std::getenv(kParentVariable);
    if (!parent || std::to_string(::getppid()) != parent) ::_exit(125);
    const auto found = entries().find(argv[2]);
    if (found == entries().end()) {
        std::fprintf(stderr, "own process: no entry %s in this test program\n", argv[2]);
        ::_exit(126);
    }
    const std::vector<std::string> args(argv + 3, argv + argc);
    const int code = found->second(args);
    std::fflush(nullptr);
    // As a process killed mid-way would: no static destructors of the test program run.
    ::_exit(code & 0xFF);
}

} // namespace zg::test
