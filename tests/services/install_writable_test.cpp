// An install whose commit could not be written fails before a byte is downloaded, and goes
// through once the place can be written again.
#include "services/download_manager.h"
#include "services/write_probe.h"
#include "tests/services/download_fixture.h"
#include "tests/support/immutable_file.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using zg::services::DownloadManager;
using zg::services::JobState;

// Locks one place at a time with the immutable flag, tries an install, then lifts the lock and
// installs the same build with a new manager. Each place pairs a path, worked out from the fresh
// world, with the error code expected while it is locked. The second test calls the folder probe
// directly and checks its clean-up and its error text.
struct Place {
    const char* name;
    fs::path (*path)(zg::test::DownloadWorld&);
    const char* code;
};

TEST(InstallWritable, AnInstallThatCouldNotCommitFailsBeforeDownloading) {
    const std::vector<Place> places = {
        {"the library folder", [](zg::test::DownloadWorld& w) { return w.library(); }, "read_only"},
        {"its metadata folder", [](zg::test::DownloadWorld& w) { return w.library() / ".zg"; }, "read_only"},
        {"the local database", [](zg::test::DownloadWorld& w) { return w.dir / "data" / "launcher.db"; }, "db_read_only"},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        zg::test::Pools pools;
        zg::test::DownloadWorld world;
        world.platform.publish(zg::test::makeBuild("g-one", "b1", {{"bin/game", zg::test::pattern(4000, 1), 0755}}));
        // Made before the lock is set, so that the metadata folder exists to be locked and is
        // already there when the library folder is.
        fs::create_directories(world.library() / ".zg" / "chunks");
        const fs::path dbFile = world.dir / "data" / "launcher.db";
        // Declared after the world, so an early return destroys the lock before the world and its
        // folders. The optional also lets the lock be lifted halfway through.
        std::optional<zg::test::ScopedImmutable> locked;
        locked.emplace(place.path(world));
        // Skipping leaves the whole test, not just this place.
        if (!locked->set()) GTEST_SKIP() << "this file system does not take the immutable flag here";
        world.db.reset(); // reopened, so a read-only file is opened as such
        world.db = std::move(*zg::services::LocalDb::open(dbFile));

        auto manager = std::make_unique<DownloadManager>(world.api, *world.db, world.system,
                                                         zg::services::DownloadSettings{}, world.platform.keys());
        // No job listed yet counts as Queued, which keeps the waits going and avoids indexing an
        // empty list.
        const auto state = [&] { return manager->jobs().empty() ? JobState::Queued : manager->jobs()[0].state; };
        manager->install("g-one", "One");
        ASSERT_TRUE(zg::test::pumpUntil([&] { return zg::services::isFinished(state()); }));
        ASSERT_EQ(state(), JobState::Failed);
        EXPECT_EQ(manager->jobs()[0].error.code, place.code) << manager->jobs()[0].error.message;
        EXPECT_EQ(world.platform.chunkRequests(), 0);

        // The manager was given the database by reference, so it goes first. The database is
        // reopened only after the lock is lifted, or it would again be opened as read-only.
        manager.reset();
        locked.reset();
        world.db.reset();
        world.db = std::move(*zg::services::LocalDb::open(dbFile));
        manager = std::make_unique<DownloadManager>(world.api, *world.db, world.system, zg::services::DownloadSettings{},
                                                    world.platform.keys());
        manager->install("g-one", "One");
        ASSERT_TRUE(zg::test::pumpUntil([&] { return state() == JobState::Installed; }));
        manager.reset();
    }
}

TEST(InstallWritable, TheProbeNamesTheFolderAndLeavesNothingBehind) {
    zg::test::TempDir dir;
    fs::create_directories(dir / "lib");
    ASSERT_TRUE(zg::services::probeFolderWritable(dir / "lib"));
    EXPECT_TRUE(fs::is_empty(dir / "lib"));
    std::ofstream(dir / "file") << "x";
    // One path does not exist and the other is a regular file; both must give the same code as a
    // locked folder.
    for (const fs::path& folder : {dir / "missing", dir / "file"}) {
        auto refused = zg::services::probeFolderWritable(folder);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, "read_only");
        // rfind with position 0 matches only at the start, so the message must begin with, for
        // example, "cannot write to missing: ", naming the last path component and not the full
        // path.
        EXPECT_EQ(refused.error().message.rfind("cannot write to " + folder.filename().string() + ": ", 0), 0u)
            << refused.error().message;
    }
}

} // namespace
