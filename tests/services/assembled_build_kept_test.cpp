// A build that is whole once assembled is never fetched again: the launcher stopped before any
// step of the swap that follows (no journal yet, each journal state, each move, the install
// record, the row), the next start with the game still queued either finds it installed or
// hands the build back to its progress record, and the run after it fetches no chunk.
#include "services/detail/swap_steps.h"
#include "tests/services/swap_scene.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

namespace fs = std::filesystem;
using zg::test::filesOf;
using zg::test::makeBuild;
using zg::test::pattern;
using zg::test::TailScene;
using zg::test::TestBuild;

// Stands for the launcher killed before a step: nothing from that step on runs.
struct Killed {};
int killBefore = -1;
int stepsSeen = 0;
void killingHook(const char*) {
    if (stepsSeen++ == killBefore) throw Killed{};
}
struct KillBefore {
    explicit KillBefore(int step) {
        killBefore = step;
        stepsSeen = 0;
        zg::services::detail::setSwapStepHook(&killingHook);
    }
    ~KillBefore() {
        zg::services::detail::setSwapStepHook(nullptr);
        killBefore = -1;
    }
};

const std::string kGame = "g-kept";

TestBuild buildA() { return makeBuild(kGame, "b1", {{"bin/kept", pattern(3000, 1), 0755}, {"data/a.dat", pattern(100, 2)}}); }
TestBuild buildB() {
    return makeBuild(kGame, "b2",
                     {{"bin/kept", pattern(3000, 4), 0755}, {"data/deep/b.dat", pattern(2500, 3)}, {"e.txt", ""}}, 1000);
}

// The next start, with the game's install still in the queue (its row synced when queued).
void startWithTheGameQueued(const TailScene& scene) {
    auto start = scene.start();
    {
        std::lock_guard lock(start.impl->mutex);
        auto job = start.impl->createJobLocked(kGame, "Game", "stable");
        job->snapshot.state = zg::services::JobState::Queued;
    }
    start.impl->runHousekeeping();
}

void sweep(const std::optional<TestBuild>& installed, const TestBuild& staged) {
    for (int k = 0;; ++k) {
        SCOPED_TRACE("killed before swap step " + std::to_string(k));
        TailScene scene(installed, staged);
        bool killed = false;
        {
            auto start = scene.start();
            zg::services::DownloadManager::Impl::Ctx ctx;
            scene.prepare(start, ctx);
            const auto assembled = start.impl->assembleFiles(ctx);
            ASSERT_TRUE(assembled) << assembled.error().message;
            KillBefore kill(k);
            try {
                const auto committed = start.impl->commitInstall(ctx);
                ASSERT_TRUE(committed) << committed.error().message;
            } catch (const Killed&) {
                killed = true;
            }
        }
        startWithTheGameQueued(scene);
        scene.expectConsistent();
        if (!killed) {
            EXPECT_EQ(filesOf(scene.gameDir), filesOf(staged));
            EXPECT_GT(k, 5);
            return;
        }
        auto start = scene.start();
        const auto row = *start.db->findInstall(kGame);
        if (!row || row->build_id != staged.buildId) {
            // The run again: the download was kept whole, so nothing is fetched.
            zg::services::DownloadManager::Impl::Ctx ctx;
            scene.prepare(start, ctx);
            auto r = start.impl->assembleFiles(ctx);
            if (r) r = start.impl->commitInstall(ctx);
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_TRUE(start.transport.sent().empty()) << start.transport.sent().size() << " requests, the first "
                                                        << start.transport.sent().front().url;
        }
        scene.expectConsistent();
        EXPECT_EQ(filesOf(scene.gameDir), filesOf(staged));
        EXPECT_FALSE(fs::exists(scene.meta / "staging" / kGame));
        ASSERT_LT(k, 100);
    }
}

TEST(AssembledBuildKept, AFreshInstallKilledAtAnyStepOfItsSwapIsNotFetchedAgain) { sweep(std::nullopt, buildA()); }
TEST(AssembledBuildKept, AnUpdateKilledAtAnyStepOfItsSwapIsNotFetchedAgain) { sweep(buildA(), buildB()); }

} // namespace
