// The update explorer: real launchers walk an update of 0.1.2 through each of its steps with a
// fault at that step, and after every run the invariants a player counts on are checked. The
// fixed table and a few fixed seeds run in CI, one run per test; ZG_EXPLORER_SEED runs pairs of
// faults drawn from a seed for as long as asked (README, "Tests").
#include "tests/explorer/explorer_table.h"
#include "tests/explorer/seeded_plans.h"
#include "tests/support/process_tree.h"
#include "tools/platform-server/local_platform_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>
#include <string>

namespace {

using namespace zg::test::explorer;

// One server for every run of the test program; each run clears its releases and faults.
zg::tools::LocalPlatformServer& platformServer() {
    static zg::tools::LocalPlatformServer* server = [] {
        zg::tools::ServerOptions options;
        options.passwordHashIterations = 2000;
        options.logRequests = false;
        options.buildDemoGames = false;
        auto* made = new zg::tools::LocalPlatformServer(options);
        if (!made->start()) std::fprintf(stderr, "the local platform server did not start\n");
        return made;
    }();
    return *server;
}

RunReport runPlan(const RunPlan& plan) {
    ExplorerRun run(platformServer(), plan);
    return run.run();
}

// Why a run's report fails its test; empty when it holds. A break known for the run (its name
// in knownBrokenRuns) is only printed.
std::string failureOf(const std::string& run, const RunReport& report, std::size_t faultsPlanned) {
    std::string text;
    std::vector<std::string> known;
    for (const std::string& line : breaksNotKnown(run, report.broken, known)) text += "broke " + line + "\n";
    for (const std::string& line : known) std::printf("known to break: %s\n", line.c_str());
    if (report.faultsApplied == 0 && faultsPlanned > 0)
        text += "the fault was never applied: the road no longer passes this step, or the fault has nothing to act on there\n";
    if (!text.empty()) text += report.details;
    return text;
}

class ExplorerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
        ASSERT_TRUE(zg::test::adoptOrphans());
    }
};

class Table : public ExplorerTest, public ::testing::WithParamInterface<TableRow> {};

TEST_P(Table, HoldsTheInvariants) {
    const RunReport report = runPlan(GetParam().plan());
    const std::string failure = failureOf(GetParam().name(), report, 1);
    EXPECT_TRUE(failure.empty()) << GetParam().plan().describe() << "\n" << failure;
    if (failure.empty() && std::getenv("ZG_EXPLORER_VERBOSE")) std::printf("%s\n", report.details.c_str());
}

INSTANTIATE_TEST_SUITE_P(UpdateExplorer, Table, ::testing::ValuesIn(explorerTable()),
                         [](const ::testing::TestParamInfo<TableRow>& info) { return info.param.name(); });

// Pairs of faults from fixed seeds, so CI meets some of what the long runs explore: the first
// eight of the series, and the runs of long ones that once broke an invariant (a rollback the
// folder refused; a put-back that could not note itself, cut short, then a copy gone; a
// put-back the folder refused half way; put-backs cut short after a process stopped during the
// walk went on, left to the player's next start; an older copy made a link while a start
// finished an interrupted put-back; a newer release offered to a build whose put-back the
// folder refused, which looked for its trial's end for good; a start whose rerun of the trial
// was put back by a watcher then killed, which the run once took for a start with no window; a
// keep whose work folder would not let its watch go, which dropped its verdict; an older copy
// made a link at the very moment a put-back moved it into place; a swap refused half way whose
// undo lost an older copy, which put the old build back around a file of the new one; an undo
// whose folder went read-only as it began, which the run left read-only for the next start; a
// put-back that could not write its journal and was killed half way, whose records the next
// start took for those of a trial that was over; a put-back whose second name for a copy would
// not go, which its next start took for a name taken and went past; a folder made read-only
// over an immutable file, which the run lifted in the wrong order and so never lifted; a next
// version that crashes right after its report, given a trial of a millisecond, which a busy
// machine let it outlast; a watcher stopped again during the restart, which the run judged while
// it still held the update stopped half way; a build on trial that crashes at its report, which
// the run took for a window at rest while it held the profile just before; a put-back whose
// journal the folder refused, which moved files anyway as the folder came back under it while
// it was stopped, leaving files of both builds and no record to finish them from; a start
// handed over to the new build on another profile, whose build a put-back then replaced, which
// ended with neither a window nor a word; a build on trial hung up at the offer, then a start
// whose output is a full pipe; twenty starts shown the installer's window while it unpacked,
// then the installer killed on its way to its restart, which the run took for starts with no
// window; a watcher stopped half way through its keep while its build, offered the next
// version, waited with its window for that verdict, which the run took for a launcher that
// never came to rest; a start on another profile that ran an undecided trial again through a
// watcher killed before it took its watch, which ended with neither a window nor a word).
class Seeds : public ExplorerTest, public ::testing::WithParamInterface<std::uint64_t> {};

TEST_P(Seeds, HoldTheInvariants) {
    const RunPlan plan = planFromSeed(GetParam());
    const RunReport report = runPlan(plan);
    const std::string failure = failureOf("seed_" + std::to_string(GetParam()), report, 0);
    EXPECT_TRUE(failure.empty()) << "seed " << GetParam() << ": " << plan.describe() << "\n" << failure;
}

INSTANTIATE_TEST_SUITE_P(UpdateExplorer, Seeds, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 2258694679944930476ull,
                                                           1732020767119660453ull, 10475681606665459667ull,
                                                           8611424150587068446ull, 13297483637867227400ull,
                                                           15156731953123582607ull, 936354233993697720ull,
                                                           3487338479890433694ull, 5713767853871106675ull,
                                                           11514381954951570681ull, 12187254391600017241ull,
                                                           15224783767926548516ull, 14518944282104485461ull,
                                                           1308576636549510890ull, 7001831294318193560ull,
                                                           15258888574948981601ull, 12117454104641860483ull,
                                                           1475846945275842789ull, 16427392471935440125ull,
                                                           5440233451561781716ull, 15069921917608193371ull,
                                                           16711727427416890770ull, 11373661529126621260ull,
                                                           488735094417759158ull, 5723068439998860971ull,
                                                           4014210316135327027ull),
                         [](const ::testing::TestParamInfo<std::uint64_t>& info) {
                             return "seed_" + std::to_string(info.param);
                         });

// ZG_EXPLORER_SEED=S runs ZG_EXPLORER_RUNS runs (default 1) or, with ZG_EXPLORER_MINUTES=M, as
// many as fit in M minutes, of the series from S; each run that breaks an invariant is printed
// with its own seed, which run alone with ZG_EXPLORER_SEED set to it (and no count).
class UpdateExplorerSeeded : public ExplorerTest {};

TEST_F(UpdateExplorerSeeded, FromTheEnvironment) {
    const char* seedText = std::getenv("ZG_EXPLORER_SEED");
    if (!seedText) GTEST_SKIP() << "set ZG_EXPLORER_SEED (and ZG_EXPLORER_RUNS or ZG_EXPLORER_MINUTES)";
    const std::uint64_t seed = std::strtoull(seedText, nullptr, 0);
    const char* runsText = std::getenv("ZG_EXPLORER_RUNS");
    const char* minutesText = std::getenv("ZG_EXPLORER_MINUTES");
    const int runs = runsText ? std::atoi(runsText) : (minutesText ? 1 << 30 : 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(minutesText ? std::atoi(minutesText) : 0);
    std::set<std::string> stepsAndFaults, pairs;
    std::vector<std::string> broken;
    int done = 0;
    for (int i = 0; i < runs && (!minutesText || std::chrono::steady_clock::now() < until); ++i, ++done) {
        const std::uint64_t own = runSeed(seed, i);
        const RunPlan plan = planFromSeed(own);
        RunReport report;
        try {
            report = runPlan(plan);
        } catch (const std::exception& e) {
            // The explorer's own failure ends this run, not the series: its seed is printed.
            report.broken.push_back(std::string("the run itself (the explorer failed): ") + e.what());
        }
        stepsAndFaults.insert(std::string(roadSpec(plan.road).id) + " " + plan.faults[0].describe());
        pairs.insert(plan.faults[0].fault->id() + " + " + plan.faults[1].fault->id());
        std::printf("run %d seed %llu: %s: %s (%d faults applied)\n", i, static_cast<unsigned long long>(own),
                    plan.describe().c_str(), report.ok() ? "held" : "BROKE", report.faultsApplied);
        if (report.ok() && std::getenv("ZG_EXPLORER_VERBOSE")) std::printf("%s\n", report.details.c_str());
        if (report.ok()) continue;
        for (const std::string& line : report.broken) std::printf("  broke %s\n", line.c_str());
        broken.push_back("seed " + std::to_string(own) + ": " + plan.describe() + "\n" + report.details);
        std::fflush(stdout);
    }
    std::printf("%d runs; %zu steps x faults; %zu pairs of faults; %zu runs broke an invariant\n", done,
                stepsAndFaults.size(), pairs.size(), broken.size());
    for (const std::string& run : broken) ADD_FAILURE() << run;
}

} // namespace
