// A build that is whole once assembled is never fetched again: the launcher stopped before any
// step of the swap that follows (no journal yet, each journal state, each move, the install
// record, the row), the next start with the game still queued either finds it installed or
// hands the build back to its progress record, and the run after it fetches no chunk.
#include "services/detail/file_ops.h"
#include "services/detail/swap_steps.h"
#include "tests/services/swap_scene.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

namespace fs = std::filesystem;
using zg::test::filesOf;
using zg::test::makeBuild;
using zg::test::pattern;
using zg::test::TailScene;
using zg::test::TestBuild;

// Stands for the launcher killed before a step: nothing from that step on runs.
struct Killed {};
int killBefore = -1;
int stepsSeen = 0;
void killingHook(const char*) {
    if (stepsSeen++ == killBefore) throw Killed{};
}
struct KillBefore {
    explicit KillBefore(int step) {
        killBefore = step;
        stepsSeen = 0;
        zg::services::detail::setSwapStepHook(&killingHook);
    }
    ~KillBefore() {
        zg::services::detail::setSwapStepHook(nullptr);
        killBefore = -1;
    }
};

const std::string kGame = "g-kept";

TestBuild buildA() { return makeBuild(kGame, "b1", {{"bin/kept", pattern(3000, 1), 0755}, {"data/a.dat", pattern(100, 2)}}); }
TestBuild buildB() {
    return makeBuild(kGame, "b2",
                     {{"bin/kept", pattern(3000, 4), 0755}, {"data/deep/b.dat", pattern(2500, 3)}, {"e.txt", ""}}, 1000);
}

// The next start, with the game's install still in the queue (its row synced when queued).
void startWithTheGameQueued(const TailScene& scene) {
    auto start = scene.start();
    {
        std::lock_guard lock(start.impl->mutex);
        auto job = start.impl->createJobLocked(kGame, "Game", "stable");
        job->snapshot.state = zg::services::JobState::Queued;
    }
    start.impl->runHousekeeping();
}

void sweep(const std::optional<TestBuild>& installed, const TestBuild& staged) {
    for (int k = 0;; ++k) {
        SCOPED_TRACE("killed before swap step " + std::to_string(k));
        TailScene scene(installed, staged);
        bool killed = false;
        {
            auto start = scene.start();
            zg::services::DownloadManager::Impl::Ctx ctx;
            scene.prepare(start, ctx);
            const auto assembled = start.impl->assembleFiles(ctx);
            ASSERT_TRUE(assembled) << assembled.error().message;
            KillBefore kill(k);
            try {
                const auto committed = start.impl->commitInstall(ctx);
                ASSERT_TRUE(committed) << committed.error().message;
            } catch (const Killed&) {
                killed = true;
            }
        }
        startWithTheGameQueued(scene);
        scene.expectConsistent();
        if (!killed) {
            EXPECT_EQ(filesOf(scene.gameDir), filesOf(staged));
            EXPECT_GT(k, 5);
            return;
        }
        auto start = scene.start();
        const auto row = *start.db->findInstall(kGame);
        if (!row || row->build_id != staged.buildId) {
            // The run again: the download was kept whole, so nothing is fetched.
            zg::services::DownloadManager::Impl::Ctx ctx;
            scene.prepare(start, ctx);
            auto r = start.impl->assembleFiles(ctx);
            if (r) r = start.impl->commitInstall(ctx);
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_TRUE(start.transport.sent().empty()) << start.transport.sent().size() << " requests, the first "
                                                        << start.transport.sent().front().url;
        }
        scene.expectConsistent();
        EXPECT_EQ(filesOf(scene.gameDir), filesOf(staged));
        EXPECT_FALSE(fs::exists(scene.meta / "staging" / kGame));
        ASSERT_LT(k, 100);
    }
}

TEST(AssembledBuildKept, AFreshInstallKilledAtAnyStepOfItsSwapIsNotFetchedAgain) { sweep(std::nullopt, buildA()); }
TEST(AssembledBuildKept, AnUpdateKilledAtAnyStepOfItsSwapIsNotFetchedAgain) { sweep(buildA(), buildB()); }

// The install record cannot be written (its data never reaches the disk), once.
class RefusingTheRecord final : public zg::services::detail::FileOps {
public:
    explicit RefusingTheRecord(fs::path record) : temp_(record.string() + ".tmp") { zg::services::detail::setFileOps(this); }
    ~RefusingTheRecord() override { zg::services::detail::setFileOps(nullptr); }
    RefusingTheRecord(const RefusingTheRecord&) = delete;
    RefusingTheRecord& operator=(const RefusingTheRecord&) = delete;
    bool syncFile(int fd, const fs::path& path) override {
        if (path == temp_ && !refused) {
            refused = true;
            return false;
        }
        return FileOps::syncFile(fd, path);
    }
    bool refused = false;

private:
    fs::path temp_;
};

// A swap that fails after the new build moved into place (its install record cannot be
// written) rolls back, and the next run installs that build without fetching it again.
TEST(AssembledBuildKept, ASwapRolledBackAfterTheMoveKeepsTheBuildForTheNextRun) {
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update ? "an update" : "a first install");
        zg::test::Pools pools;
        zg::test::DownloadWorld world;
        auto installWith = [&](const TestBuild& build) {
            world.platform.publish(build);
            zg::services::DownloadManager manager(world.api, *world.db, world.system, {}, world.platform.keys());
            manager.install(kGame, "Kept");
            EXPECT_TRUE(zg::test::pumpUntil([&] { return zg::services::isFinished(manager.jobs().at(0).state); }));
            return manager.jobs().at(0);
        };
        if (update) {
            ASSERT_EQ(installWith(buildA()).state, zg::services::JobState::Installed);
        }
        const TestBuild next = update ? buildB() : buildA();
        const fs::path gameDir = world.library() / "Kept";
        {
            RefusingTheRecord refusing(zg::services::installRecordPath(world.library(), kGame));
            const auto failed = installWith(next);
            ASSERT_TRUE(refusing.refused);
            EXPECT_EQ(failed.state, zg::services::JobState::Failed);
            if (update) EXPECT_EQ(filesOf(gameDir), filesOf(buildA()));
            else EXPECT_FALSE(fs::exists(gameDir));
        }
        const int before = world.platform.chunkRequests();
        ASSERT_EQ(installWith(next).state, zg::services::JobState::Installed);
        EXPECT_EQ(world.platform.chunkRequests(), before) << "the rolled-back build was fetched again";
        EXPECT_EQ(filesOf(gameDir), filesOf(next));
    }
}

// Refuses the rename of one folder, once, as a full disk would.
class RefusingOneRename final : public zg::services::detail::FileOps {
public:
    explicit RefusingOneRename(fs::path from) : from_(std::move(from)) { zg::services::detail::setFileOps(this); }
    ~RefusingOneRename() override { zg::services::detail::setFileOps(nullptr); }
    RefusingOneRename(const RefusingOneRename&) = delete;
    RefusingOneRename& operator=(const RefusingOneRename&) = delete;
    std::error_code rename(const fs::path& from, const fs::path& to) override {
        if (from == from_ && !refused) {
            refused = true;
            return std::make_error_code(std::errc::no_space_on_device);
        }
        return FileOps::rename(from, to);
    }
    bool refused = false;

private:
    fs::path from_;
};

// A swap cut off right after its journal's first write leaves the build whole in staging; a
// recovery that cannot move it back beside its progress record then keeps it and the journal,
// says why, and the recovery after it hands it back: the run after that fetches nothing.
TEST(AssembledBuildKept, AStagedBuildThatCannotGoBackNowIsKeptForTheNextRecovery) {
    TailScene scene(std::nullopt, buildA());
    const fs::path journal = zg::services::journalPath(scene.root, kGame);
    {
        auto start = scene.start();
        zg::services::DownloadManager::Impl::Ctx ctx;
        scene.prepare(start, ctx);
        ASSERT_TRUE(start.impl->assembleFiles(ctx));
        ASSERT_TRUE(start.impl->writeJournal(ctx, "begin", false));
    }
    const fs::path staging = scene.meta / "staging" / kGame;
    {
        auto start = scene.start();
        RefusingOneRename refusing(staging);
        const std::string why = start.impl->recoverJournal(journal);
        ASSERT_TRUE(refusing.refused);
        EXPECT_NE(why.find("cannot be moved"), std::string::npos) << why;
    }
    EXPECT_EQ(filesOf(staging), filesOf(buildA())) << "the staged build went with the refused move";
    EXPECT_TRUE(fs::exists(journal));
    EXPECT_EQ(scene.start().impl->recoverJournal(journal), "");
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_FALSE(fs::exists(journal));

    const auto installed = scene.installStaged();
    ASSERT_TRUE(installed.result) << installed.result.error().message;
    EXPECT_FALSE(installed.fetched) << "the build was fetched again";
    EXPECT_EQ(filesOf(scene.gameDir), filesOf(buildA()));
    scene.expectConsistent();
}

// A build left whole in staging by a run killed before its journal's first write, which the
// next start's housekeeping cannot move back beside its progress record now: it stays in
// staging (not swept away with the folder), and the start after it hands it back.
TEST(AssembledBuildKept, AStagedBuildHousekeepingCannotMoveNowStaysForTheNextStart) {
    TailScene scene(std::nullopt, buildA());
    {
        auto start = scene.start();
        zg::services::DownloadManager::Impl::Ctx ctx;
        scene.prepare(start, ctx);
        ASSERT_TRUE(start.impl->assembleFiles(ctx));
    }
    const fs::path staging = scene.meta / "staging" / kGame;
    {
        RefusingOneRename refusing(staging);
        startWithTheGameQueued(scene);
        ASSERT_TRUE(refusing.refused);
    }
    EXPECT_EQ(filesOf(staging), filesOf(buildA())) << "housekeeping swept the staged build away";
    startWithTheGameQueued(scene);
    EXPECT_FALSE(fs::exists(staging));

    const auto installed = scene.installStaged();
    ASSERT_TRUE(installed.result) << installed.result.error().message;
    EXPECT_FALSE(installed.fetched) << "the build was fetched again";
    scene.expectConsistent();
}

// Stands for the launcher killed before the named swap step.
const char* killAtStep = nullptr;
void killingAtNamedStep(const char* step) {
    if (killAtStep && std::string_view(step) == killAtStep) throw Killed{};
}
struct KillAt {
    explicit KillAt(const char* step) {
        killAtStep = step;
        zg::services::detail::setSwapStepHook(&killingAtNamedStep);
    }
    ~KillAt() {
        zg::services::detail::setSwapStepHook(nullptr);
        killAtStep = nullptr;
    }
};

// An update killed before its row was written leaves the new install record; the recovery that
// puts the previous version back but cannot write its record now keeps the saved record and
// the journal and says why, and the recovery after it puts the record back.
TEST(AssembledBuildKept, APreviousRecordThatCannotBeWrittenBackKeepsItsJournal) {
    TailScene scene(buildA(), buildB());
    {
        auto start = scene.start();
        zg::services::DownloadManager::Impl::Ctx ctx;
        scene.prepare(start, ctx);
        ASSERT_TRUE(start.impl->assembleFiles(ctx));
        KillAt kill("database");
        EXPECT_THROW((void)start.impl->commitInstall(ctx), Killed);
    }
    const fs::path journal = zg::services::journalPath(scene.root, kGame);
    const fs::path saved = scene.meta / "journal" / (kGame + ".record");
    ASSERT_TRUE(fs::exists(journal));
    ASSERT_TRUE(fs::exists(saved));
    {
        auto start = scene.start();
        RefusingTheRecord refusing(zg::services::installRecordPath(scene.root, kGame));
        const std::string why = start.impl->recoverJournal(journal);
        ASSERT_TRUE(refusing.refused);
        EXPECT_NE(why.find("install record"), std::string::npos) << why;
    }
    EXPECT_TRUE(fs::exists(journal)) << "the journal went although the record is not back";
    EXPECT_TRUE(fs::exists(saved)) << "the saved record went although it was not written back";
    EXPECT_EQ(filesOf(scene.gameDir), filesOf(buildA()));
    EXPECT_EQ(scene.start().impl->recoverJournal(journal), "");
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_FALSE(fs::exists(saved));
    scene.expectConsistent();
}

} // namespace
