/*
 * Follows the processes of a run through /proc and waitpid. Roles and stopped states are read
 * afresh at each call, while exits are kept in a map that collect fills. The queries for exits and
 * running processes collect first, so their answers include children that have just ended.
 */
#include "tests/explorer/launcher_processes.h"

#include "tests/support/proc_text.h"
#include "tests/support/process_tree.h"

#include <algorithm>
#include <filesystem>
#include <csignal>
#include <sys/wait.h>

namespace zg::test::explorer {

const char* roleName(Role role) {
    switch (role) {
    case Role::Start: return "start";
    case Role::Watcher: return "watcher";
    case Role::Trial: return "trial build";
    case Role::PutBack: return "build put back";
    case Role::Probe: return "probe";
    case Role::Other: return "other";
    }
    return "?";
}

std::string commandLineOf(pid_t pid) {
    std::string text = procText("/proc/" + std::to_string(pid) + "/cmdline");
    // The kernel ends each argument with a NUL; as spaces they let roleOf search for " --option".
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

namespace {

bool threadStopped(const std::filesystem::path& stat) {
    const std::string text = procText(stat);
    // The name in parentheses may itself hold spaces or a ')', so the last one counts: in "12 (a)
    // b) T 1" the state is two characters after it.
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && (text[close + 2] == 'T' || text[close + 2] == 't');
}

} // namespace

bool isStopped(pid_t pid) {
    std::error_code ec;
    bool any = false;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!threadStopped(it->path() / "stat")) return false;
        any = true;
    }
    // Stays false when no thread was listed, so a process already gone is not taken for a stopped
    // one.
    return any;
}

Role roleOf(pid_t pid) {
    const std::string line = commandLineOf(pid);
    if (line.empty()) return Role::Other;
    const auto has = [&](const char* option) { return line.find(std::string(" ") + option) != std::string::npos; };
    // The order decides when a line holds several options: with both "--updated-from" and
    // "--profile" it is a Trial, so "--profile" comes last.
    if (has("--watch-start")) return Role::Watcher;
    if (has("--version-file")) return Role::Probe;
    if (has("--updated-from")) return Role::Trial;
    if (has("--update-failed")) return Role::PutBack;
    if (has("--profile")) return Role::Start;
    return Role::Other;
}

void LauncherProcesses::collect() {
    for (;;) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        // 0 means that children remain but none has ended, -1 that there is none to wait for.
        if (pid <= 0) return;
        // A child killed by SIGKILL (9) is kept as 137.
        exits_[pid] = {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), std::chrono::steady_clock::now()};
    }
}

std::optional<int> LauncherProcesses::exitOf(pid_t pid) {
    collect();
    const auto found = exits_.find(pid);
    if (found == exits_.end()) return std::nullopt;
    return found->second.code;
}

std::optional<std::chrono::steady_clock::time_point> LauncherProcesses::endOf(pid_t pid) {
    collect();
    const auto found = exits_.find(pid);
    if (found == exits_.end()) return std::nullopt;
    return found->second.at;
}

std::vector<pid_t> LauncherProcesses::running() {
    collect();
    return descendantsOf();
}

std::vector<pid_t> LauncherProcesses::running(Role role) {
    std::vector<pid_t> found;
    for (const pid_t pid : running())
        if (roleOf(pid) == role) found.push_back(pid);
    return found;
}

bool LauncherProcesses::runs(pid_t pid) {
    const std::vector<pid_t> all = running();
    return std::find(all.begin(), all.end(), pid) != all.end();
}

void LauncherProcesses::endAll() {
    // Stopped ones too: a killed process ends whether or not it was stopped.
    for (int round = 0; round < 200; ++round) {
        // Listed anew each round, since a process may start another before its kill arrives. The
        // 200 rounds sleep about one second in all, then the loop gives up.
        const std::vector<pid_t> left = running();
        if (left.empty()) return;
        for (const pid_t pid : left) ::kill(pid, SIGKILL);
        ::usleep(5000);
    }
}

} // namespace zg::test::explorer
