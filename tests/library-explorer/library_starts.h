#pragma once
// The launcher's starts in a run: the one that walks the road with its faults (in a process of
// its own, which a kill or a power cut ends where it stands), and the player's starts after it,
// each of which restores the queue and lets the worker run it to its end.
#include "tests/library-explorer/library_steps.h"
#include "tests/library-explorer/library_world.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zg::test::library {

// What the player saw of the game at the end of a start.
struct PlayerView {
    bool jobShown = false;   // the game's job was in the list
    bool failed = false;     // ... and failed
    std::string message;     // its reason, or the failed uninstall's
    bool uninstallFailed = false;
    bool reachedTarget = false; // the road's end was on the disk (before any Retry)
};

enum class StartKind { Road, Restart, RestartRetrying };

// One start of the launcher over the machine in `base`, in a process of its own (the entry
// "LibraryExplorer.start"): the road's action (an install, an update, an uninstall), or a start
// again that only restores the queue, and with RestartRetrying, a Retry of a failed install or
// a second Uninstall when the first one failed. Faults of `plan` land at their steps. Its exit
// code is 0 when it ended, 42 when a fault ended it, 3 when the plan's first fault found no
// step to land at; with it come what the player saw and the steps it met.
struct StartResult {
    int exitCode = -1;
    PlayerView view;
    std::vector<StepSeen> steps;
    std::string output;
};
StartResult startOwnProcess(const std::filesystem::path& base, Road road, StartKind kind,
                            const std::vector<PlannedFault>& plan);

// The steps of a clean run of the road, in order, observed on a machine of its own.
std::vector<StepSeen> observeRoad(Road road);

// The last start, which only tidies: housekeeping as at every start, nothing queued.
void tidyingStart(const std::filesystem::path& base);

// Verify's word on the installed game: none when nothing is installed.
std::optional<bool> verifySays(const std::filesystem::path& base);

std::string roadArg(Road road);
std::optional<Road> roadNamed(const std::string& name);

} // namespace zg::test::library
