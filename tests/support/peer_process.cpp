/*
 * Opens loopback sockets, starts a program that inherits them, and gathers what it prints. The
 * constructor spawns the child with its standard output on a pipe; a reader thread splits that
 * into lines, which takeLine hands out by prefix under the shared mutex. The destructor ends the
 * child's group first and joins the reader last, because the reader stops only when the pipe ends.
 */
#include "tests/support/peer_process.h"
#include "tests/support/proc_text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zg::test {

LoopbackListener::LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 511) != 0)
        throw std::runtime_error("cannot listen on loopback");
    // The address was bound with port 0, so the kernel picked a free port; it is read back here.
    // As the socket already listens, clients can connect before the peer accepts, and wait in the
    // backlog.
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
    if (fd_ >= 0) ::close(fd_);
}

PeerProcess::PeerProcess(Options options) {
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The name keeps its '=', so an extra "PATH=/x" replaces "PATH=/bin" but leaves
        // "PATHEXT=1" alone.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const auto& extra : options.env) replaced = replaced || extra.rfind(name, 0) == 0;
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), options.env.begin(), options.env.end());
    // These pointers reach into the strings of options.argv and environment, so neither may change
    // before the spawn.
    std::vector<char*> args, envp;
    for (auto& a : options.argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (!options.stderrFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, options.stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // dup2 clears close-on-exec on the copy, so only these listeners pass on. They
    // go through copies above every target first, so no copy lands on a listener
    // that has yet to be copied.
    std::vector<int> staged;
    // With listeners {9, 3}, copying 9 straight to 3 would overwrite the second listener before it
    // reached 4. Copies numbered 64 or higher stay clear of the targets, which count up from 3.
    for (int fd : options.listeners) staged.push_back(::fcntl(fd, F_DUPFD_CLOEXEC, 64));
    int target = 3;
    for (int fd : staged) posix_spawn_file_actions_adddup2(&actions, fd, target++);
    // A group of its own, so the workers it forks end with it, whatever became of it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    // The program is run by the path given, with no search of PATH; findProgram supplies such a
    // path. An empty argv has no program to name, so it counts as a failed start.
    int rc = options.argv.empty() ? ENOENT
                                  : posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The write end must be closed here too: while this process held it, the reader would never
    // see the end of the output and the join would hang.
    for (int fd : staged) ::close(fd);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return;
    }
    pid_ = pid;
    reader_ = std::thread([this, fd = out[0]] { readOutput(fd); });
}

PeerProcess::~PeerProcess() {
    if (pid_ > 0) {
        // Asked to end as a whole group, then whatever of the group is left is killed. The
        // leader is collected only after that: until then its id, and so its group's, can be
        // no one else's.
        ::kill(-pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        siginfo_t ended{};
        // With WNOHANG, si_pid stays 0 while the leader still runs. WNOWAIT leaves an ended leader
        // uncollected, for waitpid below.
        while (::waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::kill(-pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (reader_.joinable()) reader_.join();
}

void PeerProcess::readOutput(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, std::size_t(n));
        std::size_t end;
        std::lock_guard lock(mutex_);
        // Only whole lines are published; a piece waits in pending for its newline. Reads of
        // "ready\nclo" and "sed /a 1000\n" give "ready", then "closed /a 1000".
        while ((end = pending.find('\n')) != std::string::npos) {
            lines_.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
        changed_.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    // Wakes a waiting takeLine, which then gives up at once instead of sitting out its minute.
    outputEnded_ = true;
    changed_.notify_all();
}

// Takes the oldest line with this prefix and leaves the others in order, so reports of different
// kinds can be asked for in any order. Waits up to a minute for one to come; lines already
// gathered can still be taken after the output has ended.
std::optional<std::string> PeerProcess::takeLine(const std::string& prefix) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    auto look = [&] {
        for (auto it = lines_.begin(); it != lines_.end(); ++it) {
            if (it->rfind(prefix, 0) != 0) continue;
            found = *it;
            lines_.erase(it);
            return true;
        }
        return outputEnded_;
    };
    changed_.wait_for(lock, std::chrono::minutes(1), look);
    return found;
}

double PeerProcess::cpuSeconds() const {
    const std::string text = procText("/proc/" + std::to_string(pid_) + "/stat");
    // Fields after the command name, which is in parentheses and may hold blanks.
    std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    // Skips ") ", so the first field read is number 3, the state.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field; ++i) {
        // Fields 14 and 15 are user and system time in clock ticks: 150 and 50 at 100 ticks a
        // second make 2.0 seconds. Time used by the process's children is not in them.
        if (i == 14 || i == 15) ticks += std::strtod(field.c_str(), nullptr);
        if (i == 15) break;
    }
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

std::filesystem::path PeerProcess::findProgram(const std::string& name) {
    std::vector<std::string> folders;
    if (const char* path = std::getenv("PATH")) {
        std::stringstream list(path);
        for (std::string folder; std::getline(list, folder, ':');)
            if (!folder.empty()) folders.push_back(folder);
    }
    // Server programs often live in these folders, which an ordinary user's PATH may lack. They
    // come last, so a match on PATH wins.
    for (const char* extra : {"/usr/sbin", "/usr/local/sbin", "/sbin"}) folders.push_back(extra);
    for (const auto& folder : folders) {
        std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

} // namespace zg::test
