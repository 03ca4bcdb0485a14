// zg-test-hang-watch PID SECONDS: watches the test program PID, which reports on this program's
// standard input each test it starts ("start Suite.Case") and ends ("end"). A test that runs
// past SECONDS has every thread's stack printed through gdb and the program is aborted, so the
// test fails with its stacks in the log before ctest's own limit kills it in silence. Ends when
// the test program does, or closes its end of the pipe; its standard output stays open until
// then, so the test program can wait for its end without being its parent.
//
// The program leaves the test's tree at once: the process the test started forks the watch and
// exits. A test that counts or collects the processes it started never meets the watch among
// them. This program has one thread, so the fork is safe.
//
// One gdb at a time on the machine: each takes most of a gigabyte reading a sanitizer build's
// symbols, and on a machine short of memory many tests overrun at once, so a gdb for each would
// push it into the out-of-memory killer. A watch that cannot have its turn within its test's own
// limit (two minutes at most) aborts the test without stacks.
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The machine's one turn to run gdb, held while the descriptor is open; -1 when another watch
// kept it past `bound` (or the lock cannot be had at all).
int waitForTurn(std::chrono::seconds bound) {
    const char* folder = std::getenv("TMPDIR");
    const std::string path = std::string(folder && *folder ? folder : "/tmp") + "/zg-test-hang-watch.lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    const auto giveUpAt = Clock::now() + bound;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || Clock::now() >= giveUpAt) {
            ::close(fd);
            return -1;
        }
        ::poll(nullptr, 0, 200);
    }
    return fd;
}

// Every thread's stack of `pid` on standard error; false where gdb can't be run.
bool printEveryStack(pid_t pid) {
    const std::string target = std::to_string(pid);
    char const* argv[] = {"gdb", "-batch", "-nx", "-p", target.c_str(), "-ex", "thread apply all bt", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t child = 0;
    const int failed = ::posix_spawnp(&child, "gdb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zg-test-hang-watch PID SECONDS\n");
        return 2;
    }
    const pid_t watch = ::fork();
    if (watch < 0) return 1;
    if (watch > 0) ::_exit(0);
    const pid_t watched = static_cast<pid_t>(std::strtol(argv[1], nullptr, 10));
    const std::chrono::seconds limit(std::strtol(argv[2], nullptr, 10));
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, watched, 0));
    if (pidfd < 0) return 0;  // gone already

    std::string pending, running;
    Clock::time_point started{};
    char buffer[1024];
    for (;;) {
        int timeout = -1;
        if (!running.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(started + limit - Clock::now());
            timeout = static_cast<int>(std::max<long long>(0, left.count()));
        }
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {pidfd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if (fds[1].revents) return 0;
        if (ready == 0) {
            std::fprintf(stderr, "\nhang: %s has run for over %lld s; every thread's stack follows\n", running.c_str(),
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            const std::chrono::seconds turnBound = std::min(limit, std::chrono::seconds(120));
            if (const int turn = waitForTurn(turnBound); turn < 0) {
                std::fprintf(stderr, "hang: other watches kept gdb for over %lld s, so no stacks\n",
                             static_cast<long long>(turnBound.count()));
            } else {
                if (!printEveryStack(watched)) std::fprintf(stderr, "hang: gdb could not be run, so no stacks\n");
                ::close(turn);
            }
            std::fflush(stderr);
            ::kill(watched, SIGABRT);
            return 0;
        }
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string line = pending.substr(0, end);
            if (line.rfind("start ", 0) == 0) {
                running = line.substr(6);
                started = Clock::now();
            } else if (line == "end") {
                running.clear();
            }
        }
    }
}
