#pragma once
// The processes a test started, wherever they went: with the test's process the subreaper of
// what it starts, a process whose parent ends comes back to it rather than to init, so the
// whole tree (a job supervisor, the program it runs, what that started) stays among the test's
// descendants, where the test ends and collects it however it ended.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/proc_tree.h"
#include "tests/support/proc_text.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zg::test {

// Makes this process the subreaper of everything it starts; false when the system refuses.
inline bool adoptOrphans() { return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

// The parent of every process, and whether it has ended (a zombie not yet collected). Read
// through the platform's own reader: a process may end between the opening of its stat file
// and the read, which then fails with ESRCH.
struct ProcessParents {
    std::map<pid_t, pid_t> parent;
    std::set<pid_t> ended;
};
inline ProcessParents processParents() {
    ProcessParents found;
    for (const auto& e : zg::platform::desktop::listProcesses()) {
        found.parent[e.pid] = e.parent;
        if (e.state == 'Z' || e.state == 'X') found.ended.insert(e.pid);
    }
    return found;
}

// Every running process below `root`. An ended process on the way still counts as a link:
// its children keep it as their parent while its other threads are on their way out.
inline std::vector<pid_t> descendantsOf(pid_t root = ::getpid()) {
    const ProcessParents known = processParents();
    const std::map<pid_t, pid_t>& parents = known.parent;
    std::vector<pid_t> found;
    for (const auto& [pid, parent] : parents) {
        if (known.ended.count(pid)) continue;
        bool below = false;
        for (pid_t up = parent; up > 1 && !below;) {
            below = up == root;
            const auto next = parents.find(up);
            up = next == parents.end() ? 0 : next->second;
        }
        if (below) found.push_back(pid);
    }
    return found;
}

// Collects the children of this process that have ended, without waiting for any.
inline void reapEndedChildren() {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Waits up to `bound` until no descendant of this process runs, collecting its children as
// they end; false when some still ran then.
inline bool waitUntilNoDescendants(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        reapEndedChildren();
        if (descendantsOf().empty()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Kills every descendant of this process (again and again, so a process forked meanwhile goes
// too) and reaps them, until none runs or `bound` has passed; what still runs then.
inline std::vector<pid_t> endAllDescendants(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        reapEndedChildren();
        const std::vector<pid_t> running = descendantsOf();
        if (running.empty() || std::chrono::steady_clock::now() >= deadline) return running;
        for (const pid_t pid : running) ::kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A line per process for a failure message: its id and command line.
inline std::string describeProcesses(const std::vector<pid_t>& pids) {
    std::string text;
    for (const pid_t pid : pids) {
        std::string command = procText("/proc/" + std::to_string(pid) + "/cmdline");
        for (char& c : command)
            if (c == '\0') c = ' ';
        text += std::to_string(pid) + ": " + command + "\n";
    }
    return text;
}

// Waits up to `bound` for the child `pid` to end and collects it: its wait status, or nothing
// while it still runs at the bound (or when it is no child of this process).
inline std::optional<int> waitForChild(pid_t pid, std::chrono::milliseconds bound) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        while (::poll(&p, 1, static_cast<int>(bound.count())) < 0 && errno == EINTR) {
        }
        ::close(pidfd);
    }
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (done == pid) return status;
    return std::nullopt;
}

} // namespace zg::test
