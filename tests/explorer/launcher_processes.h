#pragma once
// The processes of one explorer run: every launcher the player started and all they started in
// turn (the test is their subreaper, so they stay its descendants however they detach), each
// with the part it plays in the update, as its command line says. The one place that collects
// ended processes, so the exit of each start the player made is known.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zg::test::explorer {

enum class Role {
    Start,    // a start the player made, or one a start handed over to
    Watcher,  // the previous build watching a trial ("--watch-start")
    Trial,    // the build on trial ("--updated-from")
    PutBack,  // the previous build started again after a put-back ("--update-failed")
    Probe,    // a new build asked its version while it is prepared ("--version-file")
    Other,    // anything else below the test (a job supervisor)
};

const char* roleName(Role role);
// The role of `pid` from its command line; Other once it is gone.
Role roleOf(pid_t pid);
std::string commandLineOf(pid_t pid);
// Every thread of `pid` stopped (a process stops thread by thread).
bool isStopped(pid_t pid);

class LauncherProcesses {
public:
    // Collects every ended child (orphans included) and keeps the exit of each.
    void collect();
    // The exit of a child (0-255, or 128 + signal); none while it runs or before it is collected.
    std::optional<int> exitOf(pid_t pid);
    // When its end was collected (collections come often, in every wait of a run).
    std::optional<std::chrono::steady_clock::time_point> endOf(pid_t pid);
    // Running descendants of the test, and those that play `role`.
    std::vector<pid_t> running();
    std::vector<pid_t> running(Role role);
    bool runs(pid_t pid);
    // Ends every descendant and collects them.
    void endAll();

private:
    struct Exit {
        int code;
        std::chrono::steady_clock::time_point at;
    };
    std::map<pid_t, Exit> exits_;
};

} // namespace zg::test::explorer
