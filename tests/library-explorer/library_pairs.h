#pragma once
// Pairs of faults CI runs beside the table of single faults: each one a seeded run once found
// breaking an invariant, or the same two faults the other way round, so a pair mended stays so
// without a seeded run to draw it again.
#include "tests/library-explorer/library_run.h"

#include <ostream>
#include <string>
#include <vector>

namespace zg::test::library {

struct FaultPair {
    RunPlan plan;
    // A pair whose first fault ends the job before the step of its second holds that second
    // fault to no account; every other pair checks that all its faults landed, so a step
    // renamed fails it rather than letting it hold for nothing.
    bool laterFaultsLand = true;
};

const std::vector<FaultPair>& libraryPairs();

// The plan's road and faults, every character a test name cannot hold made "_".
std::string pairName(const FaultPair& pair);
// How gtest shows a pair.
void PrintTo(const FaultPair& pair, std::ostream* out);

} // namespace zg::test::library
