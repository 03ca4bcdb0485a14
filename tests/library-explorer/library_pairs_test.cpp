// Pairs of faults the seeded runs found breaking an invariant, kept as fixed runs CI makes: each
// a recovery at the next start (or a rollback) that meets a second fault while it moves the
// build back, puts the previous version or its record back, or reads a journal a failed write
// left behind the swap.
#include "tests/library-explorer/library_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace lib = zg::test::library;

struct FaultPair {
    const char* name;
    lib::RunPlan plan;
};

const std::vector<FaultPair>& faultPairs() {
    using lib::Fault;
    using lib::Road;
    static const std::vector<FaultPair> pairs = {
        // The rename back after a failed move leaves the previous version in both places: the
        // game folder is not the new build, which stays whole in staging.
        {"UpdateMoveFailsThenPowerCutAtTheRenameBack",
         {Road::Update, {{"rename staging -> game", Fault::DiskFull}, {"syncdir rollbacks#2", Fault::PowerCut}}, {}}},
        // The journal's "new_moved" write failed; the row and record of the build were written
        // before the next step stopped the run.
        {"FreshInstallJournalLagsTheSwap",
         {Road::FreshInstall,
          {{"sync journal.tmp#3", Fault::DiskFull}, {"sync journal.tmp#4", Fault::GameFolderImmutable}},
          {}}},
        // The previous install record cannot be written back at the next start.
        {"UpdatePowerCutAtTheRowThenTheRecordRefused",
         {Road::Update, {{"swap database", Fault::PowerCut}}, {{"sync record.tmp", Fault::DiskFull}}}},
        // The build in the game folder cannot go back beside its progress record at the next start.
        {"UpdateKilledInTheSwapThenTheBuildCannotGoBack",
         {Road::Update, {{"syncdir stagings#2", Fault::ReadFailsAtTheNextStart}}, {{"rename game -> staged", Fault::DiskFull}}}},
        {"UpdateMountedThenTheBuildCannotGoBack",
         {Road::Update, {{"syncdir journals#3", Fault::MountInside}}, {{"rename game -> staged", Fault::DiskFull}}}},
        // The build whole in staging cannot go back at the next start's housekeeping.
        {"FreshInstallKilledAtTheJournalThenStagingCannotGoBack",
         {Road::FreshInstall, {{"sync journal.tmp", Fault::Kill}}, {{"rename staging -> staged", Fault::DiskFull}}}},
        {"FreshInstallLinkedThenStagingCannotGoBack",
         {Road::FreshInstall,
          {{"syncdir stagedbuild#3", Fault::LinkedAtTheNextStart}},
          {{"rename staging -> staged", Fault::DiskFull}}}},
        {"FreshInstallLibraryChangedThenStagingCannotGoBack",
         {Road::FreshInstall, {{"syncdir meta#3", Fault::LibraryChanged}}, {{"rename staging -> staged", Fault::DiskFull}}}},
    };
    return pairs;
}

class LibraryExplorerPairs : public ::testing::TestWithParam<FaultPair> {};

TEST_P(LibraryExplorerPairs, EveryInvariantHolds) {
    const lib::RunPlan& plan = GetParam().plan;
    const auto report = lib::runPlan(plan);
    if (!report.skipped.empty()) GTEST_SKIP() << report.skipped;
    for (const auto& broken : report.broken) ADD_FAILURE() << broken;
    // A pair whose step no longer comes would hold for nothing.
    for (const auto* faults : {&plan.onTheRoad, &plan.atTheNextStart})
        for (const auto& f : *faults)
            EXPECT_NE(report.story.find("(landed\t" + f.step + "\t" + lib::faultName(f.fault) + ")"), std::string::npos)
                << lib::faultName(f.fault) << " never landed at " << f.step;
    if (!report.broken.empty() || std::getenv("ZG_LIBRARY_EXPLORER_STORY")) std::cout << lib::describe(plan) << "\n" << report.story;
}

INSTANTIATE_TEST_SUITE_P(LibraryExplorer, LibraryExplorerPairs, ::testing::ValuesIn(faultPairs()),
                         [](const ::testing::TestParamInfo<FaultPair>& info) { return std::string(info.param.name); });

} // namespace
