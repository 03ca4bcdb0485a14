// A recovery that cannot remove what an interrupted install left keeps its journal and says why,
// instead of reporting the leftover removed: the game is not installed again into a second
// folder beside it, and once the folder can be changed again the next try settles it and
// installs the game into its own folder. A whole build that cannot go back beside its progress
// record now is kept as it is, never removed instead.
#include "services/detail/download_impl.h"
#include "services/download_manager.h"
#include "services/library_files.h"
#include "tests/services/download_fixture.h"
#include "tests/services/swap_scene.h"
#include "tests/support/immutable_file.h"
#include "tests/support/log_capture.h"
#include "tests/support/main_loop.h"
#include "tests/support/read_only_mount.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

namespace {

namespace fs = std::filesystem;
using zg::services::DownloadManager;
using zg::services::JobSnapshot;
using zg::services::JobState;

class RecoveryRemoval : public ::testing::Test {
protected:
    zg::test::Pools pools;
    zg::test::DownloadWorld world;
    std::unique_ptr<DownloadManager> manager;
    const std::string game = "g-leftover";
    const std::string name = "Left Over";
    fs::path gameDir = world.library() / zg::services::installFolderName(name, game);
    bool mounted = false;

    // A fresh install cut off once its new build was moved into the game folder, before its row.
    void leaveAnInterruptedInstall() {
        fs::create_directories(gameDir / "bin");
        std::ofstream(gameDir / "bin" / "game") << "part of the new build";
        writeTheSwapsJournal();
    }
    void writeTheSwapsJournal() {
        ASSERT_TRUE(zg::services::writeFileAtomic(
            zg::services::journalPath(world.library(), game),
            nlohmann::json{{"v", 1}, {"game_id", game}, {"build_id", "b1"}, {"step", "new_moved"}, {"had_old", false},
                           {"game_dir", gameDir.string()},
                           {"staging_dir", (world.library() / ".zg" / "staging" / game).string()},
                           {"rollback_dir", (world.library() / ".zg" / "rollback" / game).string()}}
                .dump()));
    }
    void writableAgain() {
        if (!mounted) return;
        ASSERT_EQ(zg::test::unmountWithin(gameDir, std::chrono::seconds(30)), 0);
        mounted = false;
    }
    std::optional<JobSnapshot> job(const std::string& id) {
        for (const auto& s : manager->jobs())
            if (s.gameId == id) return s;
        return std::nullopt;
    }
    void start() {
        manager = std::make_unique<DownloadManager>(world.api, *world.db, world.system, zg::services::DownloadSettings{},
                                                    world.platform.keys());
        manager->restoreQueue();
    }
    ~RecoveryRemoval() override {
        manager.reset();
        if (mounted) ::umount2(gameDir.c_str(), MNT_DETACH);
    }
};

TEST_F(RecoveryRemoval, AFolderThatCannotBeRemovedKeepsTheJournalAndNoSecondFolderIsMade) {
    const auto build = zg::test::makeBuild(game, "b1", {{"bin/game", zg::test::pattern(2000, 3), 0755}});
    world.platform.publish(build);
    leaveAnInterruptedInstall();
    std::string why;
    if (!zg::test::remountReadOnly(gameDir, mounted, why)) {
        writableAgain();
        GTEST_SKIP() << "cannot mount here (" << why << ")";
    }
    zg::test::LogCapture logs;
    start();
    manager->install(game, name);
    ASSERT_TRUE(zg::test::pumpUntil([&] { return job(game) && job(game)->state == JobState::Failed; }));
    const auto failed = *job(game);
    EXPECT_EQ(failed.error.code, "recovery_pending");
    EXPECT_NE(failed.error.message.find(gameDir.string()), std::string::npos) << failed.error.message;
    EXPECT_NE(failed.error.message.find("writable"), std::string::npos) << failed.error.message;
    const std::string logged = logs.text();
    EXPECT_EQ(logged.find("removed incomplete install"), std::string::npos) << "the recovery claimed the leftover removed";
    EXPECT_NE(logged.find("cannot remove the incomplete install"), std::string::npos) << logged;
    EXPECT_TRUE(fs::exists(zg::services::journalPath(world.library(), game))) << "the journal went with the leftover left";
    for (const auto& entry : fs::directory_iterator(world.library()))
        EXPECT_TRUE(entry.path() == gameDir || entry.path().filename() == ".zg") << "a second folder: " << entry.path();

    // Writable again: the Retry settles the leftover and installs into the game's own folder.
    manager.reset();
    writableAgain();
    start();
    manager->install(game, name);
    ASSERT_TRUE(zg::test::pumpUntil([&] { return job(game) && job(game)->state == JobState::Installed; }));
    EXPECT_EQ(zg::test::readAll(gameDir / "bin" / "game"), build.files[0].content);
    EXPECT_FALSE(fs::exists(zg::services::journalPath(world.library(), game)));
    const auto row = *world.db->findInstall(game);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->install_dir, gameDir);
}

// Cut off once its whole build was in the game folder, the folder immutable at the next start:
// the build cannot move back beside its progress record, and stays whole where it is with the
// journal, the player told why. Once the folder can change, the next try installs that build
// without fetching a chunk.
TEST_F(RecoveryRemoval, AWholeBuildThatCannotGoBackNowStaysWithItsJournalAndIsNotFetchedAgain) {
    const auto build = zg::test::makeBuild(
        game, "b1", {{"bin/game", zg::test::pattern(3000, 3), 0755}, {"data/a.dat", zg::test::pattern(2000, 4)}, {"readme.txt", "r"}},
        1000);
    world.platform.publish(build);
    // As the swap leaves it: the build staged whole, then moved into the game folder.
    zg::test::TailScene::stage(world.library() / ".zg", build);
    fs::rename(world.library() / ".zg" / "chunks" / game / "files", gameDir);
    writeTheSwapsJournal();
    std::optional<zg::test::ScopedImmutable> immutable(std::in_place, gameDir);
    if (!immutable->set()) GTEST_SKIP() << "the immutable flag cannot be set here";

    zg::test::LogCapture logs;
    start();
    manager->install(game, name);
    ASSERT_TRUE(zg::test::pumpUntil([&] { return job(game) && job(game)->state == JobState::Failed; }));
    const auto failed = *job(game);
    EXPECT_EQ(failed.error.code, "recovery_pending");
    EXPECT_NE(failed.error.message.find(gameDir.string()), std::string::npos) << failed.error.message;
    EXPECT_NE(failed.error.message.find("read-only or immutable"), std::string::npos) << failed.error.message;
    EXPECT_EQ(failed.error.message.find("restart"), std::string::npos) << failed.error.message;
    EXPECT_EQ(logs.text().find("removed incomplete install"), std::string::npos);
    std::string left;
    for (const auto& [path, content] : zg::test::filesOf(gameDir)) left += " " + path;
    EXPECT_TRUE(zg::test::filesOf(gameDir) == zg::test::filesOf(build)) << "the recovery deleted part of the build; left:" << left;
    EXPECT_TRUE(fs::exists(zg::services::journalPath(world.library(), game)));
    for (const auto& entry : fs::directory_iterator(world.library()))
        EXPECT_TRUE(entry.path() == gameDir || entry.path().filename() == ".zg") << "a second folder: " << entry.path();

    manager.reset();
    immutable.reset();
    const int fetched = world.platform.chunkRequests();
    start();
    manager->install(game, name);
    ASSERT_TRUE(zg::test::pumpUntil([&] { return job(game) && zg::services::isFinished(job(game)->state); }));
    ASSERT_EQ(job(game)->state, JobState::Installed) << job(game)->error.message;
    EXPECT_EQ(world.platform.chunkRequests(), fetched) << "the build was fetched again";
    EXPECT_EQ(zg::test::filesOf(gameDir), zg::test::filesOf(build));
    EXPECT_FALSE(fs::exists(zg::services::journalPath(world.library(), game)));
    const auto row = *world.db->findInstall(game);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->install_dir, gameDir);
}

} // namespace
