#pragma once
// Pairs of faults CI runs beside the table of single faults: each one a seeded run once found
// breaking an invariant, or the same two faults the other way round, so a pair mended stays so
// without a seeded run to draw it again.
#include "tests/library-explorer/library_run.h"

#include <ostream>
#include <string>
#include <vector>

namespace zg::test::library {

const std::vector<RunPlan>& libraryPairs();

// The plan's road and faults, every character a test name cannot hold made "_".
std::string pairName(const RunPlan& plan);
// How gtest shows a pair.
void PrintTo(const RunPlan& plan, std::ostream* out);

} // namespace zg::test::library
