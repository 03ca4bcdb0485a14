#pragma once
// Reading process ids, parents and process groups from /proc.
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zg::platform::desktop {

struct ProcEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    char state = 0;  // R, S, T (stopped), Z …
};

// The entry of one process; empty when it is gone or unreadable.
std::optional<ProcEntry> readProcEntry(pid_t pid);

// The wait status (as waitpid gives it) that `pid` left for its parent, while it is a zombie
// child of `parent`; empty while it runs, once it is collected, or when it is not that child.
std::optional<int> zombieStatus(pid_t pid, pid_t parent);

// When `pid` started, in clock ticks since the boot (no clock step moves it); empty when it is
// gone or unreadable. With `bootId` it names one process for as long as the system runs.
std::optional<std::uint64_t> startTicks(pid_t pid);
// The kernel's id of this boot; empty when unreadable.
std::string bootId();

// Every process visible in /proc right now.
std::vector<ProcEntry> listProcesses();

// True when `ancestor` is a parent, grandparent ... of `pid` (never of itself).
bool descendsFrom(pid_t ancestor, pid_t pid);
// Every process below `ancestor` right now: its children, theirs, and so on.
std::vector<pid_t> descendantsOf(pid_t ancestor);
// Everything below `ancestor`, every process of the session or process group `session`
// (0: none), and everything below those: a job whose root may be gone.
std::vector<pid_t> jobMembers(pid_t ancestor, pid_t session);

} // namespace zg::platform::desktop
