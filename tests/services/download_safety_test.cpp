// Installs beside other games and beside a running game: folders that install rows name are
// never taken or removed for another game, a running game's folder is never changed, and an
// install right after a cancel is neither lost nor cleaned away by the cancelled run.
#include "services/detail/download_impl.h"
#include "services/download_manager.h"
#include "services/library_files.h"
#include "services/running_games.h"
#include "tests/services/download_fixture.h"
#include "tests/services/swap_scene.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <set>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using zg::services::DownloadManager;
using zg::services::JobSnapshot;
using zg::services::JobState;
using zg::test::makeBuild;
using zg::test::pattern;
using zg::test::pumpUntil;
using zg::test::readAll;
using zg::test::TestBuild;

class Running final : public zg::services::RunningGames {
public:
    bool isRunning(const std::string& gameId) const override {
        std::lock_guard lock(mutex_);
        return games_.contains(gameId);
    }
    void set(std::set<std::string> games) {
        std::lock_guard lock(mutex_);
        games_ = std::move(games);
    }

private:
    mutable std::mutex mutex_;
    std::set<std::string> games_;
};

class DownloadSafety : public ::testing::Test {
protected:
    zg::test::Pools pools;
    zg::test::DownloadWorld world;
    Running running;
    std::unique_ptr<DownloadManager> manager;

    DownloadSafety() {
        manager = std::make_unique<DownloadManager>(world.api, *world.db, world.system, zg::services::DownloadSettings{},
                                                    world.platform.keys());
        manager->setRunningGames(&running);
    }
    ~DownloadSafety() override {
        manager->setRunningGames(nullptr);
        manager.reset();
    }

    std::optional<JobSnapshot> job(const std::string& id) {
        for (const auto& s : manager->jobs())
            if (s.gameId == id) return s;
        return std::nullopt;
    }
    JobSnapshot install(const std::string& id, const std::string& name) {
        manager->install(id, name);
        EXPECT_TRUE(pumpUntil([&] {
            auto s = job(id);
            return s && zg::services::isFinished(s->state);
        }));
        return *job(id);
    }
    zg::Result<bool> uninstall(const std::string& id) {
        std::optional<zg::Result<bool>> result;
        manager->uninstall(id, [&](auto r) { result = std::move(r); });
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        return *result;
    }
    fs::path folderOf(const std::string& id) { return world.db->findInstall(id)->value().install_dir; }
};

TestBuild game(const std::string& id, const std::string& build, unsigned seed) {
    return makeBuild(id, build, {{"bin/game", pattern(3000, seed), 0755}, {"data.dat", pattern(1500, seed + 1)}});
}

TEST_F(DownloadSafety, AFolderAnInstallRowNamesIsNeverTakenNorRemovedForAnotherGame) {
    world.platform.publish(game("g-alpha", "a1", 1));
    world.platform.publish(game("g-bravo", "b1", 5));
    ASSERT_EQ(install("g-alpha", "Twin Title").state, JobState::Installed);
    const fs::path alphaDir = folderOf("g-alpha");
    EXPECT_EQ(alphaDir, world.library() / "Twin Title");

    // The player deletes the folder by hand; its row stays, and so does its claim.
    fs::remove_all(alphaDir);
    ASSERT_EQ(install("g-bravo", "Twin Title").state, JobState::Installed);
    const fs::path bravoDir = folderOf("g-bravo");
    EXPECT_EQ(bravoDir, world.library() / "Twin Title (g-bravo)");

    ASSERT_TRUE(uninstall("g-alpha").value_or(false));
    EXPECT_EQ(zg::test::filesOf(bravoDir), zg::test::filesOf(game("g-bravo", "b1", 5)));

    // Rows left by an older version may name one folder twice: the folder stays with the other game.
    auto shared = world.db->findInstall("g-bravo")->value();
    shared.game_id = "g-charlie";
    shared.name = "Charlie";
    ASSERT_TRUE(world.db->saveInstall(shared));
    ASSERT_TRUE(uninstall("g-charlie").value_or(false));
    EXPECT_FALSE(*world.db->findInstall("g-charlie"));
    EXPECT_EQ(zg::test::filesOf(bravoDir), zg::test::filesOf(game("g-bravo", "b1", 5)));

    // Both candidate folders taken: one holds files, a row names the other.
    world.platform.publish(game("g-delta", "d1", 9));
    fs::create_directories(world.library() / "Busy");
    std::ofstream(world.library() / "Busy" / "mine.txt") << "the player's";
    auto claim = shared;
    claim.game_id = "g-echo";
    claim.install_dir = world.library() / "Busy (g-delta)";
    ASSERT_TRUE(world.db->saveInstall(claim));
    const auto refused = install("g-delta", "Busy");
    EXPECT_EQ(refused.state, JobState::Failed);
    EXPECT_EQ(refused.error.code, "target_exists");
    EXPECT_EQ(readAll(world.library() / "Busy" / "mine.txt"), "the player's");
}

TEST_F(DownloadSafety, ARunningGamesFolderIsNeitherUpdatedRepairedNorUninstalled) {
    const auto first = game("g-run", "r1", 1);
    world.platform.publish(first);
    std::vector<JobState> states;
    manager->setListener([&](const JobSnapshot& s) {
        if (s.gameId == "g-run") states.push_back(s.state);
    });
    ASSERT_EQ(install("g-run", "Runner").state, JobState::Installed);
    // The job's own state can be read before its last report reaches the listener: wait for
    // that report, or it would be counted as one of the refused jobs' states below.
    ASSERT_TRUE(pumpUntil([&] { return !states.empty() && states.back() == JobState::Installed; }));
    const fs::path dir = folderOf("g-run");
    running.set({"g-run"});

    // A repair installs the same build again; an update a new one. Either is refused before
    // anything is fetched: the job never reaches Downloading and no chunk is asked for.
    for (const auto& build : {first, game("g-run", "r2", 3)}) {
        SCOPED_TRACE(build.buildId);
        world.platform.publish(build);
        states.clear();
        const int chunksBefore = world.platform.chunkRequests();
        const auto refused = install("g-run", "Runner");
        EXPECT_EQ(refused.state, JobState::Failed);
        EXPECT_EQ(refused.error.code, "in_use");
        EXPECT_EQ(zg::test::filesOf(dir), zg::test::filesOf(first));
        EXPECT_EQ(world.platform.chunkRequests(), chunksBefore);
        ASSERT_TRUE(pumpUntil([&] { return !states.empty() && states.back() == JobState::Failed; }));
        for (const JobState state : states)
            EXPECT_TRUE(state == JobState::Queued || state == JobState::Preparing || state == JobState::Failed)
                << zg::services::stateId(state);
    }
    manager->setListener({});
    const auto removed = uninstall("g-run");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().code, "in_use");
    EXPECT_TRUE(removed.error().message.starts_with("The game folder is in use (is the game running?): "));
    EXPECT_EQ(world.db->findInstall("g-run")->value().build_id, "r1");
    EXPECT_EQ(zg::test::filesOf(dir), zg::test::filesOf(first));

    running.set({});
    EXPECT_EQ(install("g-run", "Runner").state, JobState::Installed);
    EXPECT_EQ(world.db->findInstall("g-run")->value().build_id, "r2");
}

// The game starts while its update is being assembled: its files are copied, never shared
// with the running build, and the swap refuses.
TEST(DownloadRunningGame, ARunningBuildsFilesAreCopiedAndItsFolderKept) {
    for (const bool runs : {false, true}) {
        SCOPED_TRACE(runs ? "running" : "not running");
        const auto build = makeBuild("g-live", "l1", {{"bin/live", pattern(4000, 1), 0755}});
        zg::test::TailScene scene(build, build);
        Running running;
        running.set(runs ? std::set<std::string>{"g-live"} : std::set<std::string>{});
        auto start = scene.start();
        start.impl->runningGames = &running;
        zg::services::DownloadManager::Impl::Ctx ctx;
        scene.prepare(start, ctx);
        ASSERT_TRUE(start.impl->assembleFiles(ctx));
        struct stat staged{}, live{};
        ASSERT_EQ(::stat((ctx.stagingDir / "bin/live").c_str(), &staged), 0);
        ASSERT_EQ(::stat((scene.gameDir / "bin/live").c_str(), &live), 0);
        EXPECT_EQ(staged.st_ino == live.st_ino, !runs) << "shared with the build in use";
        const auto committed = start.impl->commitInstall(ctx);
        EXPECT_EQ(committed.has_value(), !runs);
        if (runs) {
            EXPECT_EQ(committed.error().code, "in_use");
        }
        start.impl->runningGames = nullptr;
    }
}

TEST_F(DownloadSafety, AnInstallRightAfterACancelInstallsTheGame) {
    const auto build = game("g-again", "a1", 7);
    world.platform.publish(build);
    // The first run's chunk requests wait until the test lets them go.
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> held{0};
    world.platform.setChunkFault([&](const std::string&, const zg::test::SentRequest&, int) -> std::optional<zg::test::ChunkAnswer> {
        std::unique_lock lock(gate);
        ++held;
        opened.wait(lock, [&] { return open; });
        return std::nullopt;
    });
    manager->install("g-again", "Again");
    ASSERT_TRUE(pumpUntil([&] { return held.load() > 0; }));
    manager->cancel("g-again");
    manager->install("g-again", "Again");
    {
        std::lock_guard lock(gate);
        open = true;
    }
    opened.notify_all();
    ASSERT_TRUE(pumpUntil([&] {
        auto s = job("g-again");
        return s && s->state == JobState::Installed;
    })) << "the install that followed the cancel was lost";
    EXPECT_EQ(zg::test::filesOf(folderOf("g-again")), zg::test::filesOf(build));
    EXPECT_TRUE(world.db->loadQueue()->empty());
}

} // namespace
