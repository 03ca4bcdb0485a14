#pragma once
// Reading process ids, parents and process groups from /proc.
#include <optional>
#include <sys/types.h>
#include <vector>

namespace zg::platform::desktop {

struct ProcEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
};

// The entry of one process; empty when it is gone or unreadable.
std::optional<ProcEntry> readProcEntry(pid_t pid);

// Every process visible in /proc right now.
std::vector<ProcEntry> listProcesses();

// True when `pid` is in the process group `leader` leads, or descends from a process that is.
// A group id stays reserved while any member lives, so a match is never a stranger.
bool inJob(pid_t leader, pid_t pid);

// The processes of the job led by `leader`: its group's members and everything descending
// from a member (also those that moved to a group or session of their own).
std::vector<pid_t> jobMembers(pid_t leader);

} // namespace zg::platform::desktop
