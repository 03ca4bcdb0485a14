// The swap's refusals and failures, made by a file-operations seam that refuses chosen renames.
#include "services/detail/file_ops.h"
#include "tests/services/swap_scene.h"
#include "tests/support/immutable_file.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

namespace fs = std::filesystem;
using zg::test::filesOf;
using zg::test::makeBuild;
using zg::test::pattern;
using zg::test::TailScene;
using zg::test::TestBuild;

// Renames onto a chosen folder fail with `error` ("device or resource busy" unless told), as
// many times as asked.
// Publishes `build` and installs it with `manager`, as the player's Install does; the job as it ended.
zg::services::JobSnapshot installAndWait(zg::test::DownloadWorld& world, zg::services::DownloadManager& manager,
                                         const TestBuild& build) {
    world.platform.publish(build);
    manager.install("g-swap", "Swap");
    EXPECT_TRUE(zg::test::pumpUntil([&] { return zg::services::isFinished(manager.jobs().at(0).state); }));
    return manager.jobs().at(0);
}

class RefusingRenames final : public zg::services::detail::FileOps {
public:
    std::map<fs::path, int> refusals;
    std::errc error = std::errc::device_or_resource_busy;
    std::error_code rename(const fs::path& from, const fs::path& to) override {
        if (auto it = refusals.find(to); it != refusals.end() && it->second > 0) {
            --it->second;
            return std::make_error_code(error);
        }
        return FileOps::rename(from, to);
    }
    RefusingRenames() { zg::services::detail::setFileOps(this); }
    ~RefusingRenames() override { zg::services::detail::setFileOps(nullptr); }
};

TestBuild buildA() { return makeBuild("g-swap", "b1", {{"bin/swap", pattern(3000, 1), 0755}, {"a.dat", pattern(10, 2)}}); }
TestBuild buildB() { return makeBuild("g-swap", "b2", {{"bin/swap", pattern(3000, 3), 0755}, {"b.dat", pattern(20, 4)}}); }

TEST(SwapFailures, EachRefusalKeepsThePreviousBuildAndSaysWhy) {
    struct Case {
        const char* name;
        int rollbackRefusals, gameRefusals;
        std::errc error;
        const char* code;
        const char* message;
        bool journalLeft;
    };
    const Case cases[] = {
        {"old folder busy", 1, 0, std::errc::device_or_resource_busy, "in_use",
         "the game folder is in use (close the game and try again): ", false},
        {"old folder's program busy", 1, 0, std::errc::text_file_busy, "in_use",
         "the game folder is in use (close the game and try again): ", false},
        // Closing the game mends none of these: the player hears what does.
        {"old folder immutable", 1, 0, std::errc::operation_not_permitted, "read_only",
         "the game folder cannot be changed: it is locked against changes", false},
        {"old folder not the player's to change", 1, 0, std::errc::permission_denied, "read_only",
         "the game folder cannot be changed: you have no permission", false},
        {"old folder on a drive mounted read-only", 1, 0, std::errc::read_only_file_system, "read_only",
         "the game folder cannot be changed: the drive it is on is mounted read-only", false},
        {"old folder fails otherwise", 1, 0, std::errc::io_error, "io_error", "the game folder cannot be moved: ", false},
        {"new build cannot be moved in, old one restored", 0, 1, std::errc::device_or_resource_busy, "swap_failed",
         "cannot move the new build into place: ", false},
        {"new build cannot be moved in, nor the old one back", 0, 2, std::errc::device_or_resource_busy, "swap_failed",
         "installing failed and the previous version could not be restored yet", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TailScene scene(buildA(), buildB());
        {
            RefusingRenames ops;
            ops.error = c.error;
            ops.refusals[scene.meta / "rollback" / scene.gameId] = c.rollbackRefusals;
            ops.refusals[scene.gameDir] = c.gameRefusals;
            auto start = scene.start();
            zg::services::DownloadManager::Impl::Ctx ctx;
            scene.prepare(start, ctx);
            ASSERT_TRUE(start.impl->assembleFiles(ctx));
            auto r = start.impl->commitInstall(ctx);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().code, c.code);
            EXPECT_TRUE(r.error().message.starts_with(c.message)) << r.error().message;
            EXPECT_EQ(fs::exists(zg::services::journalPath(scene.root, scene.gameId)), c.journalLeft);
            if (!c.journalLeft) {
                EXPECT_EQ(filesOf(scene.gameDir), filesOf(buildA()));
                EXPECT_EQ(start.db->findInstall(scene.gameId)->value().build_id, "b1");
            }
        }
        // The next start finishes what was left, with renames working again.
        scene.recover();
        EXPECT_EQ(filesOf(scene.gameDir), filesOf(buildA()));
        scene.expectConsistent();
    }
}

} // namespace

namespace {

// A swap refused at the very end of a run keeps the finished build: the next run (here after a
// restart) installs it without fetching any chunk again.
TEST(SwapFailures, ARefusedSwapKeepsTheDownloadedBuildForTheNextRun) {
    zg::test::Pools pools;
    zg::test::DownloadWorld world;
    auto installWith = [&](const TestBuild& build) {
        world.platform.publish(build);
        zg::services::DownloadManager manager(world.api, *world.db, world.system, {}, world.platform.keys());
        manager.install("g-swap", "Swap");
        EXPECT_TRUE(zg::test::pumpUntil([&] { return zg::services::isFinished(manager.jobs().at(0).state); }));
        return manager.jobs().at(0);
    };
    ASSERT_EQ(installWith(buildA()).state, zg::services::JobState::Installed);
    const fs::path gameDir = world.library() / "Swap";
    {
        RefusingRenames ops;
        ops.refusals[world.library() / ".zg" / "rollback" / "g-swap"] = 1;
        const auto refused = installWith(buildB());
        EXPECT_EQ(refused.state, zg::services::JobState::Failed);
        EXPECT_EQ(refused.error.code, "in_use");
        EXPECT_EQ(filesOf(gameDir), filesOf(buildA()));
    }
    const int before = world.platform.chunkRequests();
    ASSERT_EQ(installWith(buildB()).state, zg::services::JobState::Installed);
    EXPECT_EQ(world.platform.chunkRequests(), before);
    EXPECT_EQ(filesOf(gameDir), filesOf(buildB()));
    EXPECT_TRUE(fs::is_empty(world.library() / ".zg" / "chunks"));
}

// The journal's write that fails (a full disk) at its chosen turn: its temporary file's data
// cannot be synced, as writeFileAtomic meets a full disk.
class FailingJournalWrite final : public zg::services::detail::FileOps {
public:
    FailingJournalWrite(fs::path journalTemp, int failAt) : temp_(std::move(journalTemp)), failAt_(failAt) {
        zg::services::detail::setFileOps(this);
    }
    ~FailingJournalWrite() override { zg::services::detail::setFileOps(nullptr); }
    bool syncFile(int fd, const fs::path& path) override {
        if (path == temp_ && ++writes_ == failAt_) return false;
        return FileOps::syncFile(fd, path);
    }

private:
    fs::path temp_;
    int failAt_;
    int writes_ = 0;
};

// A journal write that fails stops the swap where it is and undoes it: the journal never says
// an earlier step than the folders have reached, the previous version (if any) stays, the player
// hears the disk may be full, and the next run installs the build without fetching it again.
TEST(SwapFailures, AFailedJournalWriteStopsTheSwapAndKeepsTheDownloadedBuild) {
    struct Case {
        const char* name;
        bool update;
        int failingWrite; // 1 "begin", 2 "old_moved", 3 "new_moved"
    };
    const Case cases[] = {
        {"fresh install, before anything moved", false, 1},
        {"fresh install, the first move noted", false, 2},
        {"fresh install, the new build moved in", false, 3},
        {"update, before anything moved", true, 1},
        {"update, the previous version set aside", true, 2},
        {"update, the new build moved in", true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zg::test::Pools pools;
        zg::test::DownloadWorld world;
        zg::services::DownloadManager manager(world.api, *world.db, world.system, {}, world.platform.keys());
        auto installWith = [&](const TestBuild& build) { return installAndWait(world, manager, build); };
        const fs::path gameDir = world.library() / "Swap";
        if (c.update) ASSERT_EQ(installWith(buildA()).state, zg::services::JobState::Installed);
        const TestBuild next = c.update ? buildB() : buildA();
        const fs::path journal = zg::services::journalPath(world.library(), "g-swap");
        {
            fs::path temp = journal;
            temp += ".tmp";
            FailingJournalWrite full(temp, c.failingWrite);
            const auto failed = installWith(next);
            EXPECT_EQ(failed.state, zg::services::JobState::Failed);
            EXPECT_NE(failed.error.message.find("the disk may be full"), std::string::npos) << failed.error.message;
            EXPECT_FALSE(fs::exists(journal));
            EXPECT_FALSE(fs::exists(temp));
            if (c.update) {
                EXPECT_EQ(filesOf(gameDir), filesOf(buildA()));
                EXPECT_EQ(world.db->findInstall("g-swap")->value().build_id, "b1");
            } else {
                EXPECT_FALSE(fs::exists(gameDir));
                EXPECT_FALSE(world.db->findInstall("g-swap")->has_value());
            }
            EXPECT_FALSE(fs::exists(world.library() / ".zg" / "rollback" / "g-swap"));
        }
        const int before = world.platform.chunkRequests();
        ASSERT_EQ(installWith(next).state, zg::services::JobState::Installed);
        EXPECT_EQ(world.platform.chunkRequests(), before);
        EXPECT_EQ(filesOf(gameDir), filesOf(next));
        EXPECT_EQ(world.db->findInstall("g-swap")->value().build_id, c.update ? "b2" : "b1");
    }
}

// A game folder the player made immutable cannot be moved by an update or an uninstall; closing
// the game would mend nothing, so neither says it is in use. Once it may change again, the update
// goes on from what it downloaded.
TEST(SwapFailures, AnImmutableGameFolderIsToldAsLockedNotAsInUse) {
    zg::test::Pools pools;
    zg::test::DownloadWorld world;
    zg::services::DownloadManager manager(world.api, *world.db, world.system, {}, world.platform.keys());
    auto installWith = [&](const TestBuild& build) { return installAndWait(world, manager, build); };
    ASSERT_EQ(installWith(buildA()).state, zg::services::JobState::Installed);
    const fs::path gameDir = world.library() / "Swap";
    {
        zg::test::ScopedImmutable locked(gameDir);
        if (!locked.set()) GTEST_SKIP() << "this file system does not take the immutable flag here";
        const auto refused = installWith(buildB());
        EXPECT_EQ(refused.state, zg::services::JobState::Failed);
        EXPECT_EQ(refused.error.code, "read_only");
        EXPECT_TRUE(refused.error.message.starts_with("the game folder cannot be changed: it is locked against changes"))
            << refused.error.message;
        EXPECT_EQ(refused.error.message.find("in use"), std::string::npos) << refused.error.message;

        std::optional<zg::Result<bool>> removed;
        manager.uninstall("g-swap", [&](zg::Result<bool> r) { removed = std::move(r); });
        ASSERT_TRUE(zg::test::pumpUntil([&] { return removed.has_value(); }));
        ASSERT_FALSE(*removed);
        EXPECT_EQ(removed->error().code, "read_only");
        EXPECT_TRUE(removed->error().message.starts_with("The game folder cannot be changed: it is locked against changes"))
            << removed->error().message;
        EXPECT_EQ(world.db->findInstall("g-swap")->value().build_id, "b1");
        EXPECT_EQ(filesOf(gameDir), filesOf(buildA()));
    }
    const int before = world.platform.chunkRequests();
    ASSERT_EQ(installWith(buildB()).state, zg::services::JobState::Installed);
    EXPECT_EQ(world.platform.chunkRequests(), before);
    EXPECT_EQ(filesOf(gameDir), filesOf(buildB()));
}

// While a swap replaces the game's folder a launch is refused; before and after it is not.
class AskingDuringTheSwap final : public zg::services::detail::FileOps {
public:
    explicit AskingDuringTheSwap(std::function<void()> ask) : ask_(std::move(ask)) { zg::services::detail::setFileOps(this); }
    ~AskingDuringTheSwap() override { zg::services::detail::setFileOps(nullptr); }
    std::error_code rename(const fs::path& from, const fs::path& to) override {
        ask_();
        return FileOps::rename(from, to);
    }

private:
    std::function<void()> ask_;
};

TEST(SwapFailures, ALaunchIsRefusedWhileTheGamesSwapRuns) {
    TailScene scene(buildA(), buildB());
    auto start = scene.start();
    zg::services::DownloadManager::Impl::Ctx ctx;
    scene.prepare(start, ctx);
    ASSERT_TRUE(start.impl->assembleFiles(ctx));
    EXPECT_TRUE(start.impl->launchAllowed(scene.gameId));
    int asked = 0;
    {
        AskingDuringTheSwap ops([&] {
            ++asked;
            auto allowed = start.impl->launchAllowed(scene.gameId);
            ASSERT_FALSE(allowed);
            EXPECT_EQ(allowed.error().code, "update_in_progress");
            EXPECT_TRUE(start.impl->launchAllowed("another-game"));
        });
        ASSERT_TRUE(start.impl->commitInstall(ctx));
    }
    EXPECT_GE(asked, 2);  // the old folder aside, the new one in
    EXPECT_TRUE(start.impl->launchAllowed(scene.gameId));
    EXPECT_EQ(filesOf(scene.gameDir), filesOf(buildB()));
}

} // namespace
