// A failed install's reason outlives the run it failed in, until the player dismisses it or
// queues the game again; the same real database file is reopened for every "restart".
#include "services/download_manager.h"
#include "services/failed_installs.h"
#include "tests/services/download_fixture.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using zg::services::DownloadManager;
using zg::services::JobSnapshot;
using zg::services::JobState;

class FailedInstalls : public ::testing::Test {
protected:
    zg::test::Pools pools;
    zg::test::DownloadWorld world;
    std::unique_ptr<DownloadManager> manager;

    // A new run on the same database file: the old manager and connection are gone first.
    void restart() {
        manager.reset();
        world.db.reset();
        world.db = std::move(*zg::services::LocalDb::open(world.dir / "data" / "launcher.db"));
        manager = std::make_unique<DownloadManager>(world.api, *world.db, world.system, zg::services::DownloadSettings{},
                                                    world.platform.keys());
        manager->restoreQueue();
    }
    std::optional<JobSnapshot> job(const std::string& id) {
        for (const auto& s : manager->jobs())
            if (s.gameId == id) return s;
        return std::nullopt;
    }
    void waitState(const std::string& id, JobState state) {
        ASSERT_TRUE(zg::test::pumpUntil([&] { return job(id) && job(id)->state == state; }));
    }
    ~FailedInstalls() override { manager.reset(); }
};

TEST_F(FailedInstalls, TheReasonSurvivesRestartsUntilDismissed) {
    restart();
    manager->install("g-missing", "Missing Game"); // no release: the lookup fails
    waitState("g-missing", JobState::Failed);
    const zg::Error reason = job("g-missing")->error;
    ASSERT_FALSE(reason.message.empty());

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        restart();
        const auto restored = job("g-missing");
        ASSERT_TRUE(restored);
        EXPECT_EQ(restored->state, JobState::Failed);
        EXPECT_EQ(restored->name, "Missing Game");
        EXPECT_EQ(restored->error, reason);
        EXPECT_GT(restored->finishedAt, 0);
    }
    EXPECT_TRUE(world.db->loadQueue()->empty()); // never retried on its own

    manager->dismiss("g-missing");
    EXPECT_FALSE(job("g-missing"));
    restart();
    EXPECT_FALSE(job("g-missing"));
    EXPECT_TRUE(zg::services::loadFailedInstalls(*world.db).empty());
}

TEST_F(FailedInstalls, QueueingTheGameAgainReplacesTheOldReason) {
    restart();
    manager->install("g-late", "Late Game");
    waitState("g-late", JobState::Failed);
    world.platform.publish(zg::test::makeBuild("g-late", "b1", {{"bin/game", zg::test::pattern(2000, 3), 0755}}));
    restart();
    waitState("g-late", JobState::Failed);
    manager->install("g-late", "Late Game"); // Retry
    waitState("g-late", JobState::Installed);
    restart();
    EXPECT_FALSE(job("g-late"));
    EXPECT_TRUE(zg::services::loadFailedInstalls(*world.db).empty());
}

// A failed download's staged chunks outlive the run it failed in: Retry after a restart
// fetches only what is missing. Dismissing the failure removes them.
TEST_F(FailedInstalls, AFailedDownloadKeepsItsProgressAcrossARestartUntilDismissed) {
    const auto build = zg::test::makeBuild("g-big", "b1", {{"bin/game", zg::test::pattern(8 * 1024, 5), 0755}});
    world.platform.publish(build);
    const std::string last = build.manifest["files"][0]["chunks"][7]["sha256"];
    world.platform.setChunkFault([last](const std::string& sha, const auto&, int) {
        return sha == last ? std::optional<zg::test::ChunkAnswer>(zg::test::ChunkAnswer{404}) : std::nullopt;
    });
    restart();
    manager->install("g-big", "Big Game");
    waitState("g-big", JobState::Failed);
    const fs::path progress = world.library() / ".zg" / "chunks" / "g-big";
    ASSERT_TRUE(fs::exists(progress));

    // What an assembly cut short leaves: its removal shows that housekeeping ran at the restart.
    fs::create_directories(world.library() / ".zg" / "staging" / "g-crashed");
    restart();
    waitState("g-big", JobState::Failed);
    ASSERT_TRUE(zg::test::pumpUntil([&] { return !fs::exists(world.library() / ".zg" / "staging"); }));
    EXPECT_TRUE(fs::exists(progress));
    world.platform.setChunkFault({});
    const int before = world.platform.chunkRequests();
    manager->install("g-big", "Big Game"); // Retry
    waitState("g-big", JobState::Installed);
    // The last chunk starts only once an earlier one is done (four at a time), so at least one
    // was staged; only the missing ones are fetched again.
    const int fetched = world.platform.chunkRequests() - before;
    EXPECT_GE(fetched, 1);
    EXPECT_LT(fetched, 8);

    // A failure that is dismissed takes its progress along.
    const auto other = zg::test::makeBuild("g-other", "b1", {{"bin/game", zg::test::pattern(4 * 1024, 7), 0755}});
    world.platform.publish(other);
    const std::string otherLast = other.manifest["files"][0]["chunks"][3]["sha256"];
    world.platform.setChunkFault([otherLast](const std::string& sha, const auto&, int) {
        return sha == otherLast ? std::optional<zg::test::ChunkAnswer>(zg::test::ChunkAnswer{404}) : std::nullopt;
    });
    manager->install("g-other", "Other Game");
    waitState("g-other", JobState::Failed);
    const fs::path otherProgress = world.library() / ".zg" / "chunks" / "g-other";
    ASSERT_TRUE(fs::exists(otherProgress));
    manager->dismiss("g-other");
    EXPECT_TRUE(zg::test::pumpUntil([&] { return !fs::exists(otherProgress); }));
}

TEST_F(FailedInstalls, AStoredRecordIsReadAsOutsideInput) {
    ASSERT_TRUE(world.db->setSetting(zg::services::kFailedInstallsKey,
                                     R"({"g-ok":{"name":"Ok","channel":"beta","kind":5,"code":"io_error","message":"disk",)"
                                     R"("status":0,"failed_at":7},"../up":{"message":"x"},"g-nomessage":{"code":"x"},)"
                                     R"("g-badkind":{"message":"m","kind":99,"status":"7"},"g-array":[1]})"));
    const auto failures = zg::services::loadFailedInstalls(*world.db);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].game_id, "g-badkind");
    EXPECT_EQ(failures[0].error.kind, zg::Error::Kind::Internal);
    EXPECT_EQ(failures[0].error.status, 0);
    EXPECT_EQ(failures[1].game_id, "g-ok");
    EXPECT_EQ(failures[1].channel, "beta");
    EXPECT_EQ(failures[1].error, zg::Error(zg::Error::Kind::Io, "io_error", "disk"));
    EXPECT_EQ(failures[1].failed_at, 7);
    // A record that is not JSON reads as none, and the next failure replaces it.
    ASSERT_TRUE(world.db->setSetting(zg::services::kFailedInstallsKey, "{broken"));
    EXPECT_TRUE(zg::services::loadFailedInstalls(*world.db).empty());
}

} // namespace
