// Housekeeping keeps the staged progress of every install that may still go on. A Retry of a
// failed install right at start-up, while housekeeping reads which those are, never falls
// between its reading of the jobs and of the remembered failures: the progress stays.
#include "services/detail/download_impl.h"
#include "services/failed_installs.h"
#include "services/library_files.h"
#include "tests/services/download_fixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

namespace fs = std::filesystem;
using zg::services::DownloadManager;

TEST(HousekeepingRetry, ARetryAtStartUpWhileHousekeepingReadsKeepsTheStagedProgress) {
    zg::test::DownloadWorld world;
    DownloadManager::Impl impl{world.api, *world.db, world.system, {}, {}};
    const std::string game = "g-retry";
    const fs::path progress = zg::services::libraryMetaDir(world.library()) / "chunks" / game;
    // Chunks staged before the run first noted its progress record.
    fs::create_directories(progress / "files" / "bin");
    std::ofstream(progress / "files" / "bin" / "game") << "staged before the failure";
    ASSERT_TRUE(zg::services::rememberFailedInstall(
        *world.db, {game, "Retry Game", "stable", zg::Error(zg::Error::Kind::Network, "network", "offline"), 1}));

    // What the start-up and the player's Retry do: the failure shown as a failed job, then
    // queued again, which takes the remembered failure away.
    auto retryAtStartUp = [&] {
        impl.restoreFailedJobs();
        std::lock_guard lock(impl.mutex);
        auto job = impl.findJobLocked(game);
        ASSERT_TRUE(job);
        DownloadManager::Impl::rearmLocked(*job);
        impl.forgetFailure(game);
    };
    std::thread retry;
    bool held = false;
    impl.betweenHousekeepingReads = [&] {
        held = true;
        // Where the jobs' guard is free between the two reads, the Retry runs to its end right
        // here; where it is held (as it must be), the Retry waits for it on a thread of its own.
        bool guardFree = false;
        std::thread([&] {
            guardFree = impl.mutex.try_lock();
            if (guardFree) impl.mutex.unlock();
        }).join();
        if (guardFree) retryAtStartUp();
        else retry = std::thread(retryAtStartUp);
    };
    impl.runHousekeeping();
    if (retry.joinable()) retry.join();
    ASSERT_TRUE(held) << "housekeeping read no jobs";

    EXPECT_TRUE(fs::exists(progress / "files" / "bin" / "game")) << "the queued install lost its staged progress";
    std::lock_guard lock(impl.mutex);
    const auto job = impl.findJobLocked(game);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->snapshot.state, zg::services::JobState::Queued);
}

} // namespace
