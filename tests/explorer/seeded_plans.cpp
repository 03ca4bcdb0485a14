#include "tests/explorer/seeded_plans.h"

#include "tests/explorer/update_faults.h"

#include <random>

namespace zg::test::explorer {
namespace {

// How far after the first fault the second may come, in changes of the install: past the end
// of any road a fault leaves (a put-back by the next start included).
constexpr int kLatestSecondStep = 80;

} // namespace

std::uint64_t runSeed(std::uint64_t seed, int index) {
    if (index == 0) return seed;
    // splitmix64: runs of one series differ in every bit.
    std::uint64_t z = seed + 0x9e3779b97f4a7c15ULL * static_cast<std::uint64_t>(index);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

RunPlan planFromSeed(std::uint64_t seed) {
    std::mt19937_64 random(seed);
    const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    RunPlan plan;
    plan.road = kRoads[pick(std::size(kRoads))];
    std::vector<const UpdateStep*> steps;
    for (const UpdateStep& step : updateSteps())
        if (onRoad(step, plan.road)) steps.push_back(&step);
    const std::vector<UpdateFault>& faults = updateFaults();
    plan.faults.push_back({steps[pick(steps.size())], 0, &faults[pick(faults.size())]});
    plan.faults.push_back({nullptr, 1 + static_cast<int>(pick(kLatestSecondStep)), &faults[pick(faults.size())]});
    return plan;
}

} // namespace zg::test::explorer
