#pragma once
// One run of the explorer: a machine made for the road, the road walked with its faults, the
// player's starts after it, and the five invariants checked at the end.
#include "tests/library-explorer/library_steps.h"
#include "tests/library-explorer/library_world.h"

#include <string>
#include <vector>

namespace zg::test::library {

struct RunPlan {
    Road road = Road::FreshInstall;
    // Faults of the start that walks the road.
    std::vector<PlannedFault> onTheRoad;
    // Faults of the first start after it (their steps "#k": that start's k-th step).
    std::vector<PlannedFault> atTheNextStart;
};
std::string describe(const RunPlan& plan);

struct RunReport {
    // Each invariant that did not hold: "<n>. <what the player finds>".
    std::vector<std::string> broken;
    // The starts' ends, for a report of a broken run.
    std::string story;
    // Why the run could not be made on this machine (a mount refused); empty when it ran.
    std::string skipped;
};

// Holds the worker pools of its own while it runs.
RunReport runPlan(const RunPlan& plan);

} // namespace zg::test::library
