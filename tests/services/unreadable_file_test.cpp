// A file of a game the disk cannot read (EIO, as a failing sector gives it): verify says the file
// could not be read rather than calling the game damaged, and an update that meant to keep the
// unreadable installed file builds it from its chunks instead.
#include "services/detail/file_ops.h"
#include "services/download_manager.h"
#include "tests/services/download_fixture.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

namespace fs = std::filesystem;
using zg::services::DownloadManager;
using zg::services::JobSnapshot;
using zg::services::JobState;
using zg::test::makeBuild;
using zg::test::pattern;
using zg::test::pumpUntil;
using zg::test::readAll;

const std::string kGame = "g-sector";

zg::test::TestBuild buildOne() {
    return makeBuild(kGame, "b1", {{"bin/sector", pattern(5000, 1), 0755}, {"data/map.dat", pattern(3000, 2)}});
}

// bin/sector unchanged: an update takes it from the installed build.
zg::test::TestBuild buildTwo() {
    return makeBuild(kGame, "b2", {{"bin/sector", pattern(5000, 1), 0755}, {"data/map.dat", pattern(3000, 3)}});
}

// Every read of files named `name` fails with EIO while it is installed.
class UnreadableFile final : public zg::services::detail::FileOps {
public:
    explicit UnreadableFile(std::string name) : name_(std::move(name)) { zg::services::detail::setFileOps(this); }
    ~UnreadableFile() override { zg::services::detail::setFileOps(nullptr); }
    ssize_t pread(int fd, void* data, std::size_t size, std::uint64_t offset, const fs::path& path) override {
        if (path.filename() == name_) {
            ++refused;
            errno = EIO;
            return -1;
        }
        return FileOps::pread(fd, data, size, offset, path);
    }
    std::atomic<int> refused{0};

private:
    std::string name_;
};

class UnreadableGameFile : public ::testing::Test {
protected:
    zg::test::Pools pools;
    zg::test::DownloadWorld world;
    std::unique_ptr<DownloadManager> manager;
    const fs::path gameDir = world.library() / "Sector";

    void SetUp() override {
        manager = std::make_unique<DownloadManager>(world.api, *world.db, world.system, zg::services::DownloadSettings{},
                                                    world.platform.keys());
        world.platform.publish(buildOne());
        ASSERT_EQ(installed().state, JobState::Installed);
    }
    void TearDown() override { manager.reset(); }

    JobSnapshot installed() {
        manager->install(kGame, "Sector");
        std::optional<JobSnapshot> done;
        EXPECT_TRUE(pumpUntil([&] {
            for (const auto& s : manager->jobs())
                if (s.gameId == kGame && zg::services::isFinished(s.state)) done = s;
            return done.has_value();
        }));
        return done.value_or(JobSnapshot{});
    }
};

TEST_F(UnreadableGameFile, VerifySaysTheFileCouldNotBeRead) {
    UnreadableFile unreadable("map.dat");
    std::optional<zg::Result<bool>> verified;
    manager->verify(kGame, [&](auto r) { verified = std::move(r); });
    ASSERT_TRUE(pumpUntil([&] { return verified.has_value(); }));
    EXPECT_GT(unreadable.refused.load(), 0);
    ASSERT_FALSE(*verified) << "verify answered " << **verified << " over a file it could not read";
    EXPECT_EQ(verified->error().message, "cannot read map.dat");
}

TEST_F(UnreadableGameFile, AnUpdateBuildsTheUnreadableFileItMeantToKeepFromItsChunks) {
    world.platform.publish(buildTwo());
    const int before = world.platform.chunkRequests();
    {
        UnreadableFile unreadable("sector");
        const auto done = installed();
        ASSERT_EQ(done.state, JobState::Installed) << done.error.message;
        EXPECT_GT(unreadable.refused.load(), 0);
    }
    const auto two = buildTwo();
    for (const auto& f : two.files) EXPECT_EQ(readAll(gameDir / f.path), f.content) << f.path;
    // Both files came as chunks: the changed one, and the one the disk would not give back.
    std::size_t chunks = 0;
    for (const auto& file : two.manifest["files"]) chunks += file["chunks"].size();
    EXPECT_EQ(static_cast<std::size_t>(world.platform.chunkRequests() - before), chunks);
}

} // namespace
