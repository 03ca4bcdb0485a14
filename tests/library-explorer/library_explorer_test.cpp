// The game library explored as the update is: every step of a fresh install, an update and an
// uninstall, run through the real pipeline over real files and a real database, with a fault
// at each, then the player's starts after it and the five invariants of library_invariants.h.
#include "tests/library-explorer/library_pairs.h"
#include "tests/library-explorer/library_run.h"
#include "tests/library-explorer/library_starts.h"
#include "tests/library-explorer/library_table.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <set>

namespace {

namespace lib = zg::test::library;

class LibraryExplorerTable : public ::testing::TestWithParam<lib::TableRow> {};

TEST_P(LibraryExplorerTable, EveryInvariantHolds) {
    const lib::TableRow& row = GetParam();
    const lib::RunPlan plan{row.road, {{row.step, row.fault}}, {}};
    const auto report = lib::runPlan(plan);
    if (!report.skipped.empty()) GTEST_SKIP() << report.skipped;
    for (const auto& broken : report.broken) ADD_FAILURE() << broken;
    if (!report.broken.empty() || std::getenv("ZG_LIBRARY_EXPLORER_STORY")) std::cout << lib::describe(plan) << "\n" << report.story;
}

INSTANTIATE_TEST_SUITE_P(LibraryExplorer, LibraryExplorerTable, ::testing::ValuesIn(lib::libraryTable()),
                         [](const ::testing::TestParamInfo<lib::TableRow>& info) { return lib::rowName(info.param); });

class LibraryExplorerPairs : public ::testing::TestWithParam<lib::FaultPair> {};

TEST_P(LibraryExplorerPairs, EveryInvariantHolds) {
    const lib::RunPlan& plan = GetParam().plan;
    const auto report = lib::runPlan(plan);
    if (!report.skipped.empty()) GTEST_SKIP() << report.skipped;
    for (const auto& broken : report.broken) ADD_FAILURE() << broken;
    // A pair whose step no longer comes would hold for nothing.
    std::vector<lib::PlannedFault> mustLand = plan.onTheRoad;
    mustLand.insert(mustLand.end(), plan.atTheNextStart.begin(), plan.atTheNextStart.end());
    if (!GetParam().laterFaultsLand) mustLand.resize(1);
    for (const auto& f : mustLand)
        EXPECT_NE(report.story.find("(landed\t" + f.step + "\t" + lib::faultName(f.fault) + ")"), std::string::npos)
            << lib::faultName(f.fault) << " never landed at " << f.step;
    if (!report.broken.empty() || std::getenv("ZG_LIBRARY_EXPLORER_STORY")) std::cout << lib::describe(plan) << "\n" << report.story;
}

INSTANTIATE_TEST_SUITE_P(LibraryExplorer, LibraryExplorerPairs, ::testing::ValuesIn(lib::libraryPairs()),
                         [](const ::testing::TestParamInfo<lib::FaultPair>& info) { return lib::pairName(info.param); });

// The table names the steps a clean run meets today, and the faults that bite at each: a step
// renamed, added or gone, or one where another fault now bites, shows here, with the lists to
// put in library_table.cpp.
TEST(LibraryExplorerSteps, TheTableNamesTheStepsOfEveryRoad) {
    for (lib::Road road : {lib::Road::FreshInstall, lib::Road::Update, lib::Road::Uninstall}) {
        const auto seen = lib::observeRoad(road);
        std::vector<std::string> observed, listed;
        std::string text;
        for (const auto& step : seen) {
            const std::string bites = std::string(step.canFail ? "1" : "0") + (step.stagedFile ? "1" : "0") +
                                      (step.gameFolder ? "1" : "0") + (step.readLater ? "1" : "0") +
                                      (step.checkedKept ? "1" : "0");
            observed.push_back(step.step + " " + bites);
            text += "    {\"" + step.step + "\", \"" + bites + "\"},\n";
        }
        for (const auto& step : lib::stepsOf(road)) listed.push_back(std::string(step.step) + " " + step.bites);
        EXPECT_EQ(observed, listed) << lib::roadName(road) << " meets these steps now:\n" << text;
    }
}

std::optional<long> envNumber(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return std::nullopt;
    return std::strtol(text, nullptr, 10);
}

// A road, a step and a fault drawn from a seed, and a second fault at a later step (of the same
// start, or of the next start when the first ended the process). ZG_LIBRARY_EXPLORER_SEED is
// the first run's seed; ZG_LIBRARY_EXPLORER_RUNS runs that many, ZG_LIBRARY_EXPLORER_MINUTES
// for that long.
lib::RunPlan planFromSeed(std::uint64_t seed, const std::map<lib::Road, std::vector<zg::test::library::StepSeen>>& steps) {
    std::mt19937_64 draw(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(draw() % n); };
    lib::RunPlan plan;
    plan.road = std::array{lib::Road::FreshInstall, lib::Road::Update, lib::Road::Uninstall}[pick(3)];
    const auto& road = steps.at(plan.road);
    const std::size_t at = pick(road.size());
    const auto faults = lib::faultsAt(road[at], plan.road);
    const lib::Fault first = faults[pick(faults.size())];
    plan.onTheRoad.push_back({road[at].step, first});
    if (pick(2) == 0) return plan;
    if (lib::endsTheProcess(first)) {
        // A power cut rewrites the library to what was synced, a mount inside it included, and
        // cannot rewrite a folder made immutable: it meets neither.
        const auto seconds = first == lib::Fault::MountInside || first == lib::Fault::GameFolderImmutable
                                 ? std::vector{lib::Fault::Kill, lib::Fault::DiskFull, lib::Fault::StagedFileDeleted,
                                               lib::Fault::StagedFileLinked, lib::Fault::ReadFails}
                                 : std::vector{lib::Fault::Kill, lib::Fault::PowerCut, lib::Fault::DiskFull,
                                               lib::Fault::StagedFileDeleted, lib::Fault::StagedFileLinked,
                                               lib::Fault::ReadFails};
        const lib::Fault second = seconds[pick(seconds.size())];
        plan.atTheNextStart.push_back({"#" + std::to_string(1 + pick(40)), second});
        // Or a fault of the network, striking the next request of that start from the step on:
        // drawn after the draws above, so a seed keeps the plan it had before unless this draw
        // replaces its second fault.
        const std::array network{lib::Fault::ConnectionCut, lib::Fault::BytesCorrupted, lib::Fault::TokenExpired,
                                 lib::Fault::ServerBusy, lib::Fault::NetworkGone};
        if (pick(3) == 0) plan.atTheNextStart.back().fault = network[pick(network.size())];
    } else if (at + 1 < road.size()) {
        const std::size_t later = at + 1 + pick(road.size() - at - 1);
        auto seconds = lib::faultsAt(road[later], plan.road);
        std::erase(seconds, lib::Fault::MountInside);
        plan.onTheRoad.push_back({road[later].step, seconds[pick(seconds.size())]});
    }
    return plan;
}

TEST(LibraryExplorerSeeded, SeededRunsBreakNoInvariant) {
    const auto seed = envNumber("ZG_LIBRARY_EXPLORER_SEED");
    if (!seed) GTEST_SKIP() << "set ZG_LIBRARY_EXPLORER_SEED (and _RUNS or _MINUTES) for a seeded run";
    const long runs = envNumber("ZG_LIBRARY_EXPLORER_RUNS").value_or(0);
    const long minutes = envNumber("ZG_LIBRARY_EXPLORER_MINUTES").value_or(0);
    std::map<lib::Road, std::vector<lib::StepSeen>> steps;
    std::size_t cells = 0;
    for (lib::Road road : {lib::Road::FreshInstall, lib::Road::Update, lib::Road::Uninstall}) {
        steps[road] = lib::observeRoad(road);
        for (const auto& step : steps[road]) cells += lib::faultsAt(step, road).size();
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(minutes);
    std::set<std::string> covered;
    long done = 0, brokenRuns = 0;
    for (;; ++done) {
        if (runs > 0 ? done >= runs : (minutes <= 0 ? done >= 1 : std::chrono::steady_clock::now() >= until)) break;
        const std::uint64_t runSeed = static_cast<std::uint64_t>(*seed) + static_cast<std::uint64_t>(done);
        const auto plan = planFromSeed(runSeed, steps);
        for (const auto& f : plan.onTheRoad)
            covered.insert(std::string(lib::roadName(plan.road)) + "/" + f.step + "/" + lib::faultName(f.fault));
        const auto report = lib::runPlan(plan);
        std::cout << "seed " << runSeed << ": " << lib::describe(plan) << (report.broken.empty() ? ": held" : ": BROKEN") << "\n";
        if (report.broken.empty()) continue;
        ++brokenRuns;
        for (const auto& broken : report.broken) std::cout << "  " << broken << "\n";
        std::cout << report.story;
        ADD_FAILURE() << "seed " << runSeed << " broke an invariant: " << lib::describe(plan);
    }
    std::cout << "runs " << done << ", broken " << brokenRuns << ", steps x faults covered " << covered.size() << " of "
              << cells << "\n";
}

} // namespace
