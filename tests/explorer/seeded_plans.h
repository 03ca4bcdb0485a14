#pragma once
// The explorer's long runs: from one seed, a run's road, a step of it with a fault, and a second
// fault at some later change of the install by any process (the restart's own among them), so
// pairs of faults meet at steps no table names. A run's own seed is printed with any break, and
// that seed alone runs it again.
#include "tests/explorer/explorer_run.h"

#include <cstdint>

namespace zg::test::explorer {

// The seed of run `index` of a series started from `seed` (run 0's is `seed` itself).
std::uint64_t runSeed(std::uint64_t seed, int index);
RunPlan planFromSeed(std::uint64_t seed);

} // namespace zg::test::explorer
