/*
 * Drives the download queue through pause, cancel, shutdown, restart and uninstall, then checks
 * the jobs, the queue rows in the database and the folders under .zg. Tests on the public manager
 * use a bandwidth limit to hold a transfer open, act while it runs, and pump the main loop until
 * the job reaches the expected state. The two worker tests use the implementation directly, with
 * its mutex, current job and wake signal, to fix moments that a real run passes too quickly to
 * catch. In each test the world outlives the manager or implementation that works on it.
 */
#include "core/main_queue.h"
#include "services/detail/download_impl.h"
#include "services/download_manager.h"
#include "services/library_files.h"
#include "tests/services/download_fixture.h"
#include "tests/support/main_loop.h"
#include "tests/support/thread_wait.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

namespace fs = std::filesystem;
using zg::services::DownloadManager;
using zg::services::DownloadSettings;
using zg::services::JobSnapshot;
using zg::services::JobState;
using zg::test::makeBuild;
using zg::test::pattern;
using zg::test::pumpUntil;

// Builds large enough that a slow limit keeps them downloading while the test acts.
zg::test::TestBuild bigBuild(const std::string& id, unsigned seed) {
    // With chunks of 65536 bytes, 400000 bytes make seven: six full ones (393216 bytes) and a last
    // one of 6784. The pause test counts on that seven. The seed sets the content, so builds with
    // different seeds share no file.
    return makeBuild(id, "b1", {{"bin/game", pattern(400000, seed), 0755}}, 65536);
}

class DownloadQueue : public ::testing::Test {
protected:
    zg::test::Pools pools;
    zg::test::DownloadWorld world;
    std::unique_ptr<DownloadManager> manager;

    // A limit of 0 means unlimited. A test that starts a second manager resets the first
    // beforehand, because the assignment would construct the new one while the old one still
    // worked on the same database and library.
    void start(std::uint64_t limit) {
        DownloadSettings s;
        s.bandwidthLimit = limit;
        s.parallelConnections = 2;
        manager = std::make_unique<DownloadManager>(world.api, *world.db, world.system, s, world.platform.keys());
    }
    ~DownloadQueue() override { manager.reset(); }

    // Returns a copy of the job's current snapshot. A missing job records a test failure and
    // yields a default snapshot, so inside a pumped condition the failure repeats at each poll.
    JobSnapshot job(const std::string& id) {
        for (const auto& s : manager->jobs())
            if (s.gameId == id) return s;
        ADD_FAILURE() << "no job for " << id;
        return {};
    }
    // Waits for exactly this state. A job that ends in another one does not cut the wait short; it
    // shows as a false result once pumpUntil gives up.
    bool waitState(const std::string& id, JobState state) {
        return pumpUntil([&] { return job(id).state == state; });
    }
    // Asks for received bytes as well as the state, since a job can be Downloading before anything
    // has arrived and a pause then would leave nothing to resume.
    bool waitBytes(const std::string& id) {
        return pumpUntil([&] { return job(id).state == JobState::Downloading && job(id).bytesDone > 0; });
    }
    // Changes the limit in a copy of the current settings, so the two parallel connections stay as
    // they were.
    void unlimited() {
        auto s = manager->settings();
        s.bandwidthLimit = 0;
        manager->setSettings(s);
    }
    fs::path chunks() const { return world.library() / ".zg" / "chunks"; }
};

TEST_F(DownloadQueue, PauseKeepsPartialChunksAndResumeFinishes) {
    world.platform.publish(bigBuild("g1", 1));
    start(65536);
    manager->install("g1", "One");
    ASSERT_TRUE(waitBytes("g1"));
    manager->pause("g1");
    ASSERT_TRUE(waitState("g1", JobState::Paused));
    auto rows = *world.db->loadQueue();
    ASSERT_EQ(rows.size(), 1u);
    // The row has to carry the pause itself, because a later start knows the job only from the
    // database.
    EXPECT_TRUE(rows[0].paused);
    EXPECT_FALSE(fs::is_empty(chunks()));

    unlimited();
    // Counted while the job is paused, so the difference below holds only the requests made by the
    // resumed run. Fewer than seven means that at least one chunk was already complete.
    const int before = world.platform.chunkRequests();
    manager->resume("g1");
    ASSERT_TRUE(waitState("g1", JobState::Installed));
    EXPECT_GT(job("g1").bytesDone, 0);
    // What was received before the pause is not fetched again: resumed with Range, or not at all.
    bool resumed = world.platform.chunkRequests() - before < 7;
    // Covers a pause that caught only unfinished chunks: all seven are then requested again, but a
    // partial one is continued with a Range header.
    for (const auto& r : world.transport.sent())
        if (r.header("Range")) resumed = true;
    EXPECT_TRUE(resumed);
    EXPECT_TRUE(world.db->loadQueue()->empty());
}

TEST_F(DownloadQueue, CancelRemovesOnlyTheCancelledJobsChunksWhileAnotherWaits) {
    world.platform.publish(bigBuild("g1", 1));
    world.platform.publish(bigBuild("g2", 2));
    // A leftover chunk of the queued game must survive the cancel.
    fs::create_directories(chunks());
    std::ofstream(chunks() / (std::string(64, 'e') + ".part")) << "x";
    start(65536);
    manager->install("g1", "One");
    manager->install("g2", "Two");
    ASSERT_TRUE(waitBytes("g1"));
    // One install runs at a time, so g2 waits while g1 downloads.
    EXPECT_EQ(job("g2").state, JobState::Queued);
    manager->cancel("g1");
    ASSERT_TRUE(waitState("g1", JobState::Cancelled));
    EXPECT_NE(job("g1").finishedAt, 0);
    EXPECT_TRUE(fs::exists(chunks() / (std::string(64, 'e') + ".part")));
    // Building g1 again with the same seed gives the same hashes. Matching on the start of the
    // name catches a whole chunk as well as one with a suffix such as .part.
    for (const auto& entry : fs::directory_iterator(chunks())) {
        const std::string name = entry.path().filename().string();
        for (const auto& [hash, bytes] : bigBuild("g1", 1).chunks) EXPECT_FALSE(name.starts_with(hash));
    }
    const auto rows = *world.db->loadQueue();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].game_id, "g2");
    // The end of g1 left the worker free, so g2 may be waiting or already running here; the cancel
    // has to work in both cases.
    manager->cancel("g2");
    ASSERT_TRUE(waitState("g2", JobState::Cancelled));
}

TEST_F(DownloadQueue, ShutDownPutsTheRunningJobBackAndTheNextStartInstallsIt) {
    world.platform.publish(bigBuild("g1", 1));
    world.platform.publish(bigBuild("g2", 2));
    start(65536);
    manager->install("g1", "One");
    manager->install("g2", "Two");
    manager->pause("g2");
    ASSERT_TRUE(waitBytes("g1"));
    // Destroying the manager is the shutdown. The rows are read straight afterwards, so the
    // interrupted job must be back in the queue by the time the destructor returns.
    manager.reset();
    auto rows = *world.db->loadQueue();
    ASSERT_EQ(rows.size(), 2u);

    start(0);
    manager->restoreQueue();
    auto jobs = manager->jobs();
    ASSERT_EQ(jobs.size(), 2u);
    ASSERT_TRUE(waitState("g1", JobState::Installed));
    // The pause outlives the restart: g1 was running and goes on by itself, while g2 waits for the
    // player.
    EXPECT_EQ(job("g2").state, JobState::Paused);
    // Housekeeping kept the cache for the paused job.
    EXPECT_TRUE(fs::exists(chunks()));
    EXPECT_TRUE(world.db->findInstall("g1").value().has_value());
}

// The queue runs one install at a time, in the order the player queued them; one that failed
// or that the player paused holds none of those after it: the next one queued runs meanwhile.
TEST(DownloadQueueOrder, AFailedOrPausedJobDoesNotHoldTheNextQueuedInstall) {
    enum class Stop { Fails, Paused };
    for (const Stop stop : {Stop::Fails, Stop::Paused}) {
        SCOPED_TRACE(stop == Stop::Fails ? "the first install fails" : "the player pauses the first install");
        zg::test::Pools pools;
        zg::test::DownloadWorld world;
        const auto first = bigBuild("g1", 1);
        world.platform.publish(first);
        world.platform.publish(bigBuild("g2", 2));
        // The first game's chunks are refused only once the second game is queued behind it.
        std::promise<void> secondQueued;
        // Shared because the fault handler keeps its own copy and several chunk requests may wait
        // on it at once; a plain future can't be copied.
        std::shared_future<void> queuedBehind = secondQueued.get_future().share();
        if (stop == Stop::Fails)
            world.platform.setChunkFault([&first, queuedBehind](const std::string& sha, const zg::test::SentRequest&, int)
                                             -> std::optional<zg::test::ChunkAnswer> {
                // Only chunks of g1 are refused. An empty answer lets the request through, so g2
                // downloads normally with the handler still in place.
                if (!first.chunks.contains(sha)) return std::nullopt;
                queuedBehind.wait();
                zg::test::ChunkAnswer refused;
                refused.status = 404;
                return refused;
            });
        DownloadSettings settings;
        // The pause case needs g1 slow enough to be caught downloading. In the failing case the
        // handler holds g1 back, so no limit is needed.
        settings.bandwidthLimit = stop == Stop::Paused ? 65536 : 0;
        DownloadManager manager(world.api, *world.db, world.system, settings, world.platform.keys());
        // A missing job reads as Cancelled, a state that no check below accepts, so losing a job
        // fails the test.
        const auto state = [&](const std::string& id) {
            for (const auto& s : manager.jobs())
                if (s.gameId == id) return s.state;
            return JobState::Cancelled;
        };
        manager.install("g1", "One");
        manager.install("g2", "Two");
        secondQueued.set_value();
        ASSERT_EQ(state("g2"), JobState::Queued);
        if (stop == Stop::Paused) {
            ASSERT_TRUE(pumpUntil([&] { return state("g1") == JobState::Downloading; }));
            manager.pause("g1");
            ASSERT_TRUE(pumpUntil([&] { return state("g1") == JobState::Paused; }));
            auto unlimited = manager.settings();
            unlimited.bandwidthLimit = 0;
            manager.setSettings(unlimited);
        }
        // Waits for any finished state, so that a failed g2 ends the wait at once and the next
        // line reports it.
        ASSERT_TRUE(pumpUntil([&] { return zg::services::isFinished(state("g2")); }));
        EXPECT_EQ(state("g2"), JobState::Installed);
        EXPECT_TRUE(world.db->findInstall("g2").value().has_value());
        EXPECT_EQ(state("g1"), stop == Stop::Fails ? JobState::Failed : JobState::Paused);
        // The first one goes on when the player resumes or retries it.
        world.platform.setChunkFault({});
        manager.resume("g1");
        ASSERT_TRUE(pumpUntil([&] { return zg::services::isFinished(state("g1")); }));
        EXPECT_EQ(state("g1"), JobState::Installed);
    }
}

TEST_F(DownloadQueue, HousekeepingEmptiesCachesWhenNothingCanResume) {
    const fs::path meta = world.library() / ".zg";
    for (const char* dir : {"chunks", "staging/g9", "trash/g9-00000000"}) {
        fs::create_directories(meta / dir);
        std::ofstream(meta / dir / "f") << "x";
    }
    start(0);
    manager->restoreQueue();
    // Only chunks is waited for and the other two are checked right after, so they must be gone by
    // the time it is.
    ASSERT_TRUE(pumpUntil([&] { return !fs::exists(meta / "chunks"); }));
    EXPECT_FALSE(fs::exists(meta / "staging"));
    EXPECT_FALSE(fs::exists(meta / "trash"));
}

TEST_F(DownloadQueue, UninstallIsRefusedWhileTheGamesJobRuns) {
    world.platform.publish(bigBuild("g1", 1));
    start(65536);
    manager->install("g1", "One");
    ASSERT_TRUE(waitBytes("g1"));
    std::optional<zg::Result<bool>> removed;
    manager->uninstall("g1", [&](auto r) { removed = std::move(r); });
    ASSERT_TRUE(pumpUntil([&] { return removed.has_value(); }));
    ASSERT_FALSE(*removed);
    EXPECT_EQ(removed->error().code, "download_in_progress");
    EXPECT_EQ(job("g1").state, JobState::Downloading);

    // Cleared so that the next wait can't be satisfied by the first answer.
    removed.reset();
    manager->uninstall("g-none", [&](auto r) { removed = std::move(r); });
    ASSERT_TRUE(pumpUntil([&] { return removed.has_value(); }));
    EXPECT_EQ(removed->error().code, "not_installed");
}

TEST(DownloadWorker, DoesNotStartAJobWhileItsGameIsBeingUninstalled) {
    zg::test::DownloadWorld world;
    DownloadManager::Impl impl(world.api, *world.db, world.system, {}, {});
    std::shared_ptr<zg::services::Job> job;
    {
        // The job and the uninstall mark are set under one lock, before the worker thread exists,
        // so it can never see the job without the mark.
        std::lock_guard lock(impl.mutex);
        job = impl.createJobLocked("g1", "One", "stable");
        impl.uninstalling.insert("g1");
    }
    std::atomic<pid_t> workerThread{0};
    std::thread worker([&] {
        workerThread = zg::test::currentThreadId();
        impl.workerLoop();
    });
    // Looked at once the worker has gone through the queue and sleeps until it is woken.
    EXPECT_TRUE(zg::test::awaitFutexWait(workerThread, std::chrono::seconds(60), &impl.wake, sizeof impl.wake))
        << "the worker never went to sleep";
    {
        std::lock_guard lock(impl.mutex);
        EXPECT_EQ(job->snapshot.state, JobState::Queued);
        EXPECT_FALSE(impl.current);
        // Removing the mark wakes nobody; the sleeping worker looks at the queue again because of
        // the notify that follows.
        impl.uninstalling.erase("g1");
    }
    impl.wake.notify_all();
    // Polls for up to 60 seconds, 12000 times 5 ms, and releases the mutex between looks so the
    // worker can move the job on.
    for (int i = 0; i < 12000; ++i) {
        {
            std::lock_guard lock(impl.mutex);
            if (job->snapshot.state == JobState::Failed) break;  // no release here: the run fails
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    {
        std::lock_guard lock(impl.mutex);
        EXPECT_EQ(job->snapshot.state, JobState::Failed);
        // Set under the mutex so the worker can't miss it between testing the flag and going to
        // sleep. The notify and join then end the thread before impl is destroyed.
        impl.stopping = true;
    }
    impl.wake.notify_all();
    worker.join();
    // Runs anything posted to the shared main queue while impl and world still exist.
    zg::mainQueue().drain();
}

// The worker takes a job while its state still says Queued, and only its run's first step says
// otherwise. A pause in between is the run's to act on: set as a state, the run overwrote it and
// the job went on downloading. An uninstall in between would have run beside the install. The
// worker's side is played on this thread, so the moment is the test's to choose.
TEST(DownloadWorker, BetweenTakingAJobAndItsFirstStepAPausePausesTheRunAndAnUninstallWaits) {
    zg::test::DownloadWorld world;
    world.platform.publish(bigBuild("g1", 1));
    DownloadManager::Impl impl(world.api, *world.db, world.system, {}, world.platform.keys());
    std::shared_ptr<zg::services::Job> job;
    {
        std::lock_guard lock(impl.mutex);
        job = impl.createJobLocked("g1", "One", "stable");
        impl.current = job;  // what the worker's loop does before it lets go of the lock
        // The state still says Queued, so the refusal has to come from the job being current.
        const auto refusal = impl.uninstallRefusalLocked("g1");
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->code, "download_in_progress");
    }
    impl.pause("g1");
    {
        std::lock_guard lock(impl.mutex);
        // For a taken job, pause only signals the cancel and leaves the state to the run.
        EXPECT_EQ(job->snapshot.state, JobState::Queued);
        EXPECT_TRUE(job->cancel.cancelled());
    }
    // Called without the mutex and run to its end on this thread. It finds the signal already set
    // and finishes as Paused, before any chunk is requested.
    impl.runJob(job);
    {
        std::lock_guard lock(impl.mutex);
        impl.current.reset();
        EXPECT_EQ(job->snapshot.state, JobState::Paused);
    }
    EXPECT_EQ(world.platform.chunkRequests(), 0);
    const auto rows = *world.db->loadQueue();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].paused);

    // A job nobody has taken yet is paused where it stands, with no run to wait for.
    {
        std::lock_guard lock(impl.mutex);
        job = impl.createJobLocked("g2", "Two", "stable");
        // Queued but not current, so nothing stands in the way of an uninstall.
        EXPECT_FALSE(impl.uninstallRefusalLocked("g2"));
    }
    impl.pause("g2");
    {
        std::lock_guard lock(impl.mutex);
        EXPECT_EQ(job->snapshot.state, JobState::Paused);
        EXPECT_FALSE(impl.uninstallRefusalLocked("g1"));
    }
    zg::mainQueue().drain();
}

TEST(DownloadStates, NamesAndSettingsClamp) {
    EXPECT_STREQ(zg::services::stateName(JobState::Preparing), "Preparing");
    // The id doesn't follow from the name: Preparing has the id fetching_manifest, and Installed
    // has completed.
    EXPECT_STREQ(zg::services::stateId(JobState::Preparing), "fetching_manifest");
    EXPECT_STREQ(zg::services::stateId(JobState::Installed), "completed");
    EXPECT_STREQ(zg::services::stateName(static_cast<JobState>(42)), "Unknown");
    EXPECT_STREQ(zg::services::stateId(static_cast<JobState>(-1)), "unknown");

    zg::test::DownloadWorld world;
    DownloadManager manager(world.api, *world.db, world.system, {}, {});
    // Values are clamped to 1 through 16: 0 and -3 become 1, 40 becomes 16, and 7 is kept.
    for (auto [given, kept] : {std::pair{0, 1}, {-3, 1}, {40, 16}, {7, 7}}) {
        DownloadSettings s;
        s.parallelConnections = given;
        manager.setSettings(s);
        EXPECT_EQ(manager.settings().parallelConnections, kept);
    }
}

} // namespace
