// A queued install outlives a power cut right after it was queued: its row in the download
// queue is on disk when queueing returns, so the next start resumes it. The cut is made in this
// process on the power-loss disk; the start after it reads a copy of the files it left.
#include "services/download_manager.h"
#include "services/failed_installs.h"
#include "services/local_db.h"
#include "tests/services/download_fixture.h"
#include "tests/services/power_loss_disk.h"
#include "tests/services/swap_scene.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(QueuePowerLoss, AQueuedInstallOutlivesAPowerCutRightAfterItWasQueued) {
    zg::test::DownloadWorld world;
    const fs::path dbFile = world.dir / "data" / "launcher.db";
    world.db.reset(); // closed: the database as made so far is on disk
    fs::create_directories(world.library());
    const fs::path after = world.dir / "after-the-cut";
    {
        zg::test::PowerLossDisk disk(world.library());
        auto db = zg::services::LocalDb::open(dbFile);
        ASSERT_TRUE(db);
        const auto queued = (*db)->saveQueued({"g-queued", "Queued Game", "stable", false, 0});
        ASSERT_TRUE(queued) << queued.error().message;
        disk.cut();
        fs::create_directories(after);
        for (const char* suffix : {"", "-wal"}) {
            fs::path file = dbFile;
            file += suffix;
            if (fs::exists(file)) fs::copy_file(file, after / ("launcher.db" + std::string(suffix)));
        }
    }
    auto next = zg::services::LocalDb::open(after / "launcher.db");
    ASSERT_TRUE(next);
    const auto rows = (*next)->loadQueue();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u) << "the queued install was lost at the power cut";
    EXPECT_EQ((*rows)[0].game_id, "g-queued");
    EXPECT_EQ((*rows)[0].name, "Queued Game");
}

// Staged progress whose queue entry was lost all the same (an older launcher, a database put
// back from a copy) is not deleted: the player sees the install as cut off, and Retry goes on
// from it. What a finished install of the same build left goes without a word.
TEST(QueuePowerLoss, ProgressWithoutAQueueEntryIsShownAsCutOffAndRetryGoesOnFromIt) {
    zg::test::Pools pools;
    zg::test::DownloadWorld world;
    const auto build = zg::test::makeBuild("g-cut-off", "b1", {{"bin/game", zg::test::pattern(4000, 6), 0755}}, 1000);
    const auto done = zg::test::makeBuild("g-done", "d1", {{"bin/done", zg::test::pattern(1000, 7), 0755}});
    world.platform.publish(build);
    const fs::path meta = world.library() / ".zg";
    zg::test::TailScene::stage(meta, build);
    zg::test::TailScene::stage(meta, done);
    zg::services::InstallRecord row;
    row.game_id = "g-done";
    row.name = "Done";
    row.build_id = "d1";
    row.install_dir = world.library() / "Done";
    ASSERT_TRUE(world.db->saveInstall(row));

    auto manager = std::make_unique<zg::services::DownloadManager>(
        world.api, *world.db, world.system, zg::services::DownloadSettings{}, world.platform.keys());
    auto job = [&](const std::string& id) -> std::optional<zg::services::JobSnapshot> {
        for (const auto& s : manager->jobs())
            if (s.gameId == id) return s;
        return std::nullopt;
    };
    manager->restoreQueue();
    ASSERT_TRUE(zg::test::pumpUntil([&] { return job("g-cut-off") && !fs::exists(meta / "chunks" / "g-done"); }));
    const auto shown = *job("g-cut-off");
    EXPECT_EQ(shown.state, zg::services::JobState::Failed);
    EXPECT_EQ(shown.error.code, "queue_lost");
    EXPECT_NE(shown.error.message.find("Retry"), std::string::npos) << shown.error.message;
    EXPECT_TRUE(fs::exists(meta / "chunks" / "g-cut-off" / "state"));
    EXPECT_FALSE(job("g-done"));
    const auto failures = zg::services::loadFailedInstalls(*world.db);
    ASSERT_EQ(failures.size(), 1u) << "the cut-off install is not remembered for the start after";
    EXPECT_EQ(failures[0].game_id, "g-cut-off");

    manager->install("g-cut-off", "Cut Off"); // Retry
    ASSERT_TRUE(zg::test::pumpUntil([&] { return job("g-cut-off")->state == zg::services::JobState::Installed; }));
    EXPECT_EQ(world.platform.chunkRequests(), 0) << "what was staged was fetched again";
    manager.reset();
}

// A dismissed failure's progress goes even when the launcher quits right after: the next start
// shows nothing for it, rather than an install cut off.
TEST(QueuePowerLoss, ADismissedInstallsProgressGoesThoughTheLauncherQuitsAtOnce) {
    zg::test::Pools pools;
    zg::test::DownloadWorld world;
    const auto build = zg::test::makeBuild("g-dismissed", "b1", {{"bin/game", zg::test::pattern(4000, 6), 0755}}, 1000);
    world.platform.publish(build);
    const fs::path progress = world.library() / ".zg" / "chunks" / "g-dismissed";
    zg::test::TailScene::stage(world.library() / ".zg", build);
    ASSERT_TRUE(zg::services::rememberFailedInstall(
        *world.db, {"g-dismissed", "Dismissed", "stable", zg::Error(zg::Error::Kind::Network, "network", "offline"), 1}));
    auto start = [&] {
        auto manager = std::make_unique<zg::services::DownloadManager>(
            world.api, *world.db, world.system, zg::services::DownloadSettings{}, world.platform.keys());
        manager->restoreQueue();
        return manager;
    };
    auto manager = start();
    manager->dismiss("g-dismissed");
    manager.reset();
    EXPECT_FALSE(fs::exists(progress)) << "the dismissed progress outlived the launcher";
    manager = start();
    EXPECT_TRUE(manager->jobs().empty());
    EXPECT_TRUE(zg::services::loadFailedInstalls(*world.db).empty());
}

} // namespace
