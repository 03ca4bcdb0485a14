// Runs its arguments as a list of steps, in order:
//   args FILE         writes its whole argument vector, program name first, each ended by NUL
//   env FILE          writes its environment, one entry per line
//   cwd FILE          writes its working folder
//   fds FILE          writes its open descriptors, one per line, as "fd target"
//   status FILE       writes its blocked and ignored signal masks and its process group:
//                     "SigBlk: ...", "SigIgn: ...", "pgid N", "pid N"
//   child FILE MS     starts a child that writes its pid to FILE and sleeps MS milliseconds
//   detached FILE MS  the same, but the child first moves to a session of its own
//   daemon FILE MS    the same as a daemon does it: through a parent that exits at once (as a
//                     shell that started it in the background), then in a session of its own
//   orphan FILE MS    the same as daemon, but the child stays in the game's session and group
//   killparent FILE   kills its parent with SIGKILL, waits to be handed to another, writes FILE
//   stopparent FILE   stops its parent with SIGSTOP, waits until it is stopped, writes its pid
//                     to FILE
//   join PGID FILE    tries to move itself into process group PGID; writes "joined" or the errno
//   sleep MS          sleeps
//   await FILE        waits until FILE exists (the test says when the step may end)
//   signal N          raises signal N
//   exit CODE         exits with CODE
// Files are written under a temporary name and renamed, so a reader never sees half of one.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <limits.h>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

void writeFile(const std::string& path, const std::string& text) {
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::rename(tmp.c_str(), path.c_str());
}

// The state letter of `pid` in /proc (R, S, T, Z …), or 0 when there is none.
char stateOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

void sleepMs(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) < 0 && errno == EINTR) {}
}

std::string openDescriptors() {
    std::ostringstream out;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return out.str();
    int own = dirfd(dir);
    while (dirent* d = readdir(dir)) {
        if (d->d_name[0] == '.') continue;
        int fd = std::atoi(d->d_name);
        if (fd == own) continue;
        char target[PATH_MAX] = {};
        std::string link = std::string("/proc/self/fd/") + d->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        out << fd << ' ' << (n > 0 ? std::string(target, static_cast<size_t>(n)) : "?") << '\n';
    }
    closedir(dir);
    return out.str();
}

std::string signalStatus() {
    std::ostringstream out;
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0) out << line << '\n';
    }
    out << "pgid " << getpgrp() << '\n' << "pid " << getpid() << '\n' << "sid " << getsid(0) << '\n';
    return out.str();
}

void startChild(const std::string& file, long ms, bool detached) {
    pid_t pid = fork();
    if (pid != 0) return;
    if (detached) setsid();
    writeFile(file, std::to_string(getpid()));
    sleepMs(ms);
    _exit(0);
}

void startDaemon(const std::string& file, long ms, bool ownSession = true) {
    pid_t middle = fork();
    if (middle < 0) return;
    if (middle > 0) {
        while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {}
        return;
    }
    if (fork() == 0) {
        if (ownSession) setsid();
        writeFile(file, std::to_string(getpid()));
        sleepMs(ms);
    }
    _exit(0);
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string step = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "process-helper: %s needs an argument\n", step.c_str());
                std::exit(100);
            }
            return argv[++i];
        };
        if (step == "args") {
            std::string file = next();
            std::string text;
            for (int a = 0; a < argc; ++a) text += std::string(argv[a]) + '\0';
            writeFile(file, text);
        } else if (step == "env") {
            std::string text;
            for (char** e = environ; *e; ++e) text += std::string(*e) + "\n";
            writeFile(next(), text);
        } else if (step == "cwd") {
            char buffer[PATH_MAX];
            writeFile(next(), getcwd(buffer, sizeof buffer) ? buffer : "?");
        } else if (step == "fds") {
            std::string file = next();
            writeFile(file, openDescriptors());
        } else if (step == "status") {
            writeFile(next(), signalStatus());
        } else if (step == "child" || step == "detached") {
            std::string file = next();
            startChild(file, std::atol(next().c_str()), step == "detached");
        } else if (step == "daemon") {
            std::string file = next();
            startDaemon(file, std::atol(next().c_str()));
        } else if (step == "orphan") {
            std::string file = next();
            startDaemon(file, std::atol(next().c_str()), false);
        } else if (step == "killparent") {
            // What a hostile game does to the job around it.
            std::string file = next();
            pid_t parent = getppid();
            kill(parent, SIGKILL);
            while (getppid() == parent) sleepMs(5);
            writeFile(file, "killed");
        } else if (step == "stopparent") {
            std::string file = next();
            pid_t parent = getppid();
            kill(parent, SIGSTOP);
            while (stateOf(parent) != 'T') sleepMs(5);
            writeFile(file, std::to_string(parent));
        } else if (step == "join") {
            pid_t group = static_cast<pid_t>(std::atol(next().c_str()));
            std::string file = next();
            writeFile(file, setpgid(0, group) == 0 ? std::string("joined") : std::to_string(errno));
        } else if (step == "sleep") {
            sleepMs(std::atol(next().c_str()));
        } else if (step == "await") {
            std::string file = next();
            while (access(file.c_str(), F_OK) != 0) sleepMs(5);
        } else if (step == "signal") {
            int sig = std::atoi(next().c_str());
            signal(sig, SIG_DFL);
            raise(sig);
        } else if (step == "exit") {
            return std::atoi(next().c_str());
        } else {
            std::fprintf(stderr, "process-helper: unknown step %s\n", step.c_str());
            return 100;
        }
    }
    return 0;
}
