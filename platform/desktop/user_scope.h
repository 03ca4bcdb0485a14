#pragma once
// A transient scope of the user's own systemd: a cgroup made for one game. Every process the
// game starts is born into it, however it detaches (a new session, a double fork, a killed
// parent), and ending the scope's cgroup ends them all at once.
#include <sys/types.h>

#include <optional>
#include <string>

namespace zg::platform::desktop {

struct GameScope {
    std::string unit;    // "zg-game-<id>.scope"
    std::string cgroup;  // its path in the unified hierarchy, as /proc/<pid>/cgroup names it
};

// Asks the user's systemd on the session bus for a new scope holding `pid`, and returns once
// the process is in it. Nothing when there is no session bus, no systemd answers on it, or it
// did not finish within `boundMs`; the attempt runs on a thread of its own, so a bus that
// never answers holds the caller no longer than the bound.
std::optional<GameScope> placeInUserScope(pid_t pid, int boundMs);

// Ends every process in the scope's cgroup. False when the cgroup cannot be reached.
bool killScope(const GameScope& scope);

// The path of `pid`'s cgroup in the unified hierarchy; empty when unknown.
std::string unifiedCgroupOf(pid_t pid);

} // namespace zg::platform::desktop
