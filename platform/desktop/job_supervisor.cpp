#include "platform/desktop/job_supervisor.h"

#include "platform/desktop/pidfd.h"
#include "platform/desktop/proc_tree.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zg::platform::desktop {
namespace {

// Everything between fork and exec (or _exit) runs in a copy of a threaded program, so it makes
// only async-signal-safe system calls: no allocation, no locks, no C++ library.

// The supervisor's first report. Before it, the game's own process writes its id, before it
// runs any of the game's code: a game that ends its supervisor at once (before this report) is
// still known, and held.
struct StartReport {
    int game;
    int error;
};

constexpr int kStartTimeoutMs = 30000;

void writeAll(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

void defaultSignals(bool ignoreBrokenPipe) {
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &action, nullptr);
    if (ignoreBrokenPipe) {
        action.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Closes every descriptor above standard error except `keep` and `alsoKeep` (-1: none).
void closeAllBut(int keep, int alsoKeep = -1) {
    int low = keep, high = alsoKeep;
    if (high < low) low = alsoKeep, high = keep;
    int from = STDERR_FILENO + 1;
    for (int kept : {low, high}) {
        if (kept < from) continue;
        if (kept > from) ::close_range(static_cast<unsigned>(from), static_cast<unsigned>(kept - 1), 0);
        from = kept + 1;
    }
    ::close_range(static_cast<unsigned>(from), ~0u, 0);
}

int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

[[noreturn]] void runGame(const SupervisedStart& start, int errorFd) {
    defaultSignals(false);
    ::setsid();
    closeAllBut(errorFd);
    int error = 0;
    if (start.workingDir && ::chdir(start.workingDir) != 0) {
        error = errno;
    } else {
        ::execve(start.program, start.argv, start.envp);
        error = errno;
    }
    writeAll(errorFd, &error, sizeof error);
    ::_exit(127);
}

[[noreturn]] void runSupervisor(const SupervisedStart& start, int statusFd, int goFd) {
    // A session of its own: a terminal's signals for the launcher do not end the job.
    ::setsid();
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    ::prctl(PR_SET_NAME, "zg-game-job", 0, 0, 0);
    defaultSignals(true);
    int input = ::open("/dev/null", O_RDONLY);
    if (input > STDIN_FILENO) {
        ::dup2(input, STDIN_FILENO);
        ::close(input);
    }
    closeAllBut(statusFd, goFd);

    StartReport report{0, 0};
    const int noGame = 0;
    // The launcher's word that the game may start; end of file means it gave up on the start.
    char go = 0;
    ssize_t heard;
    do {
        heard = ::read(goFd, &go, 1);
    } while (heard < 0 && errno == EINTR);
    ::close(goFd);
    if (heard != 1) {
        report.error = ECANCELED;
        writeAll(statusFd, &noGame, sizeof noGame);
        writeAll(statusFd, &report, sizeof report);
        ::_exit(127);
    }
    int execPipe[2];
    if (::pipe2(execPipe, O_CLOEXEC) != 0) {
        report.error = errno;
        writeAll(statusFd, &noGame, sizeof noGame);
        writeAll(statusFd, &report, sizeof report);
        ::_exit(127);
    }
    pid_t game = ::fork();
    if (game == 0) {
        ::close(execPipe[0]);
        const int self = static_cast<int>(::getpid());
        writeAll(statusFd, &self, sizeof self);
        ::close(statusFd);
        runGame(start, execPipe[1]);
    }
    ::close(execPipe[1]);
    if (game < 0) {
        report.error = errno;
        writeAll(statusFd, &noGame, sizeof noGame);
    } else {
        report.game = game;
        // End of file: the program runs. Otherwise its errno.
        int error = 0;
        ssize_t n;
        do {
            n = ::read(execPipe[0], &error, sizeof error);
        } while (n < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(sizeof error)) report.error = error;
    }
    ::close(execPipe[0]);
    writeAll(statusFd, &report, sizeof report);

    // Every descendant that loses its parent becomes ours: reap them all, report the game's own
    // end, and leave once the last one is gone.
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(-1, &status, __WALL);
        if (done < 0) {
            if (errno == EINTR) continue;
            ::_exit(0);
        }
        if (done == game) {
            int code = exitCodeOf(status);
            writeAll(statusFd, &code, sizeof code);
        }
    }
}

bool failWith(SupervisedFailure& failure, const char* step, int error) {
    failure.step = step;
    failure.error = error;
    return false;
}

// One record of the start, waited for a bounded time.
bool readRecord(int fd, void* record, std::size_t size) {
    std::size_t have = 0;
    char* bytes = static_cast<char*>(record);
    while (have < size) {
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, kStartTimeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        ssize_t n = ::read(fd, bytes + have, size - have);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        have += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool startSupervised(const SupervisedStart& start, SupervisedGame& started, SupervisedFailure& failure) {
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) return failWith(failure, "pipe", errno);
    // Above the standard descriptors, whatever the launcher's own are.
    int writeEnd = ::fcntl(status[1], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(status[1]);
    if (writeEnd < 0) {
        ::close(status[0]);
        return failWith(failure, "pipe", errno);
    }
    // A socket rather than a pipe: a supervisor already gone gives an error on send, never
    // SIGPIPE in the launcher.
    int go[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, go) != 0) {
        const int error = errno;
        ::close(status[0]);
        ::close(writeEnd);
        return failWith(failure, "pipe", error);
    }
    pid_t supervisor = ::fork();
    if (supervisor == 0) runSupervisor(start, writeEnd, go[0]);
    int forkError = errno;
    ::close(writeEnd);
    ::close(go[0]);
    if (supervisor < 0) {
        ::close(go[1]);
        ::close(status[0]);
        return failWith(failure, "fork", forkError);
    }
    int pidfd = pidfdOpen(supervisor);
    int pidfdError = errno;
    if (start.beforeGame) start.beforeGame(supervisor);
    const char word = 1;
    while (::send(go[1], &word, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {}
    ::close(go[1]);
    int gameSaid = 0;
    const bool gameKnown = readRecord(status[0], &gameSaid, sizeof gameSaid) && gameSaid > 0;
    StartReport report{0, 0};
    bool reported = readRecord(status[0], &report, sizeof report);
    if (!reported && gameKnown) {
        // The supervisor is gone before it could say how the start went: only the game it started,
        // now running its own code, can have ended it that soon.
        report = StartReport{gameSaid, 0};
        reported = true;
    }
    auto abandon = [&](const char* step, int error) {
        ::kill(supervisor, SIGKILL);
        while (::waitpid(supervisor, nullptr, 0) < 0 && errno == EINTR) {}
        if (pidfd >= 0) ::close(pidfd);
        ::close(status[0]);
        return failWith(failure, step, error);
    };
    if (!reported) return abandon("supervisor", ECHILD);
    if (report.game <= 0) return abandon("fork", report.error);
    if (report.error != 0) return abandon("exec", report.error);
    if (pidfd < 0) {
        ::kill(report.game, SIGKILL);
        return abandon("pidfd_open", pidfdError);
    }
    ::fcntl(status[0], F_SETFL, ::fcntl(status[0], F_GETFL) | O_NONBLOCK);
    // The id is the game's while the supervisor is its parent, or, once a hostile game has
    // ended the supervisor already, while it leads the session it made for itself.
    int gamePidfd = pidfdOpen(report.game);
    if (gamePidfd >= 0) {
        auto entry = readProcEntry(report.game);
        if (!entry || (entry->parent != supervisor && entry->session != report.game)) {
            ::close(gamePidfd);
            gamePidfd = -1;
        }
    }
    started.gamePidfd = gamePidfd;
    started.game = report.game;
    started.supervisor = supervisor;
    started.supervisorPidfd = pidfd;
    started.statusFd = status[0];
    return true;
}

} // namespace zg::platform::desktop
