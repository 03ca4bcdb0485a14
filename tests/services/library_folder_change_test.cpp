// A first install goes on in the library folder it began in after the player chose another one:
// its staged progress there is neither left behind for good nor fetched again, and every start
// visits that folder as well, so progress no install can use any more goes from it too.
#include "services/download_manager.h"
#include "services/library_files.h"
#include "tests/services/download_fixture.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using zg::services::DownloadManager;
using zg::services::JobSnapshot;
using zg::services::JobState;

class LibraryFolderChange : public ::testing::Test {
protected:
    zg::test::Pools pools;
    zg::test::DownloadWorld world;
    std::unique_ptr<DownloadManager> manager;
    fs::path first = world.dir / "first-library";
    fs::path second = world.dir / "second-library";

    // A new run on the same database file, with `library` as the library folder.
    void restart(const fs::path& library) {
        manager.reset();
        world.db.reset();
        world.db = std::move(*zg::services::LocalDb::open(world.dir / "data" / "launcher.db"));
        zg::services::DownloadSettings settings;
        settings.libraryDir = library;
        manager = std::make_unique<DownloadManager>(world.api, *world.db, world.system, settings, world.platform.keys());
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
    // What a run stopped before its first progress record leaves: no install can go on from
    // it, so a start's housekeeping that visits `library` removes it, after it has settled
    // which progress stays.
    fs::path leaveStrayIn(const fs::path& library) {
        const fs::path stray = library / ".zg" / "chunks" / "g-stray";
        fs::create_directories(stray);
        std::ofstream(stray / "part") << "x";
        return stray;
    }
    void waitForHousekeepingIn(const fs::path& stray) {
        ASSERT_TRUE(zg::test::pumpUntil([&] { return !fs::exists(stray); })) << "no start visits " << stray;
    }
    // A first install whose last chunk is refused: it fails with the rest staged in `library`.
    fs::path failMidway(const std::string& gameId, int chunks) {
        const auto build = zg::test::makeBuild(gameId, "b1", {{"bin/game", zg::test::pattern(chunks * 1024, 5), 0755}});
        world.platform.publish(build);
        const std::string last = build.manifest["files"][0]["chunks"][chunks - 1]["sha256"];
        world.platform.setChunkFault([last](const std::string& sha, const auto&, int) {
            return sha == last ? std::optional<zg::test::ChunkAnswer>(zg::test::ChunkAnswer{404}) : std::nullopt;
        });
        manager->install(gameId, "Moved Game");
        waitState(gameId, JobState::Failed);
        world.platform.setChunkFault({});
        return first / ".zg" / "chunks" / gameId;
    }
    ~LibraryFolderChange() override { manager.reset(); }
};

TEST_F(LibraryFolderChange, ARetriedInstallGoesOnInTheFolderItBeganIn) {
    fs::create_directories(first);
    fs::create_directories(second);
    restart(first);
    const fs::path progress = failMidway("g-moved", 8);
    ASSERT_TRUE(fs::exists(progress / "state"));

    const fs::path stray = leaveStrayIn(first);
    restart(second);
    waitState("g-moved", JobState::Failed);
    waitForHousekeepingIn(stray);
    EXPECT_TRUE(fs::exists(progress / "state")) << "the progress in the earlier folder went";

    const int before = world.platform.chunkRequests();
    manager->install("g-moved", "Moved Game"); // Retry
    waitState("g-moved", JobState::Installed);
    const int fetched = world.platform.chunkRequests() - before;
    EXPECT_GE(fetched, 1);
    EXPECT_LT(fetched, 8) << "the install started over";
    const auto row = *world.db->findInstall("g-moved");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->install_dir.parent_path(), first);
    EXPECT_TRUE(fs::exists(row->install_dir / "bin" / "game"));
    EXPECT_FALSE(fs::exists(progress));
    for (const auto& entry : fs::directory_iterator(second))
        EXPECT_EQ(entry.path().filename(), ".zg") << "a second copy began in the new folder: " << entry.path();
}

TEST_F(LibraryFolderChange, ProgressNoInstallCanUseGoesFromTheFolderItWasLeftIn) {
    fs::create_directories(first);
    fs::create_directories(second);
    restart(first);
    const fs::path progress = failMidway("g-left", 4);
    ASSERT_TRUE(fs::exists(progress / "state"));
    const fs::path stray = leaveStrayIn(first);
    restart(second);
    waitState("g-left", JobState::Failed);
    waitForHousekeepingIn(stray);
    EXPECT_TRUE(fs::exists(progress / "state"));

    manager->dismiss("g-left");
    EXPECT_TRUE(zg::test::pumpUntil([&] { return !fs::exists(progress); })) << "the dismissed progress stayed";
}

} // namespace
