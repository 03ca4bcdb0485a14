// Power cuts during the last steps of an install and during an uninstall: at every step the
// disk keeps only what was synced, then the next start recovers. The game is always either
// the previous or the new build, and the installs row and install record say which. The
// sweep's staged build is on disk before it starts, so that every file of it is synced before
// the swap is checked on its own.
#include "services/detail/swap_steps.h"
#include "tests/services/power_loss_disk.h"
#include "tests/services/swap_scene.h"
#include "tests/support/own_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using zg::test::filesOf;
using zg::test::makeBuild;
using zg::test::pattern;
using zg::test::PowerLossDisk;
using zg::test::TailScene;
using zg::test::TestBuild;

const std::string kGame = "g-cut";

PowerLossDisk* disk = nullptr;
int cutAt = -1;
int stepsSeen = 0;
void cuttingHook(const char*) {
    if (stepsSeen++ == cutAt) {
        disk->cut();
        ::_exit(42);
    }
}

TestBuild buildA() { return makeBuild(kGame, "b1", {{"bin/cut", pattern(3000, 1), 0755}, {"data/a.dat", pattern(100, 2)}}); }
TestBuild buildB() {
    return makeBuild(kGame, "b2", {{"bin/cut", pattern(3000, 1), 0755}, {"data/deep/b.dat", pattern(2500, 3)}, {"e.txt", ""}});
}

// args: the scene's folder, the staged build ("A" or "B"), the step `k`. Assembly and swap
// whose disk loses power before swap step `k`: 42 when the power was cut mid-way, 0 when the
// install finished (and the power was cut right after it).
int installTailCutAtAStep(const std::vector<std::string>& args) {
    const fs::path base = args.at(0);
    PowerLossDisk recorder(base / "library");
    disk = &recorder;
    cutAt = std::stoi(args.at(2));
    stepsSeen = 0;
    zg::services::detail::setSwapStepHook(&cuttingHook);
    auto start = TailScene::startAt(base);
    zg::services::DownloadManager::Impl::Ctx ctx;
    TailScene::prepareTail(base / "library", args.at(1) == "A" ? buildA() : buildB(), start, ctx);
    auto r = start.impl->assembleFiles(ctx);
    if (r) r = start.impl->commitInstall(ctx);
    if (!r) return 1;
    recorder.cut();
    return 0;
}
const zg::test::OwnProcessEntry installTailCutAtAStepEntry("PowerLoss.installTailCutAtAStep", installTailCutAtAStep);

int runInstallTail(const TailScene& scene, const std::string& staged, int k) {
    const auto end = zg::test::runInOwnProcess("PowerLoss.installTailCutAtAStep",
                                               {scene.dir.path().string(), staged, std::to_string(k)}, std::chrono::minutes(3));
    return end.exitCode().value_or(-1);
}

void sweep(std::optional<TestBuild> installed, TestBuild staged, const std::string& stagedName) {
    for (int k = 0;; ++k) {
        SCOPED_TRACE("power cut before swap step " + std::to_string(k));
        TailScene scene(installed, staged);
        const int status = runInstallTail(scene, stagedName, k);
        ASSERT_TRUE(status == 42 || status == 0) << "status " << status;
        scene.recover();
        scene.expectConsistent();
        if (status == 0) {
            EXPECT_EQ(filesOf(scene.gameDir), filesOf(staged)) << "a finished install is lost at a power cut after it";
            EXPECT_GT(k, 5);
            return;
        }
        ASSERT_LT(k, 200);
    }
}

TEST(PowerLoss, FreshInstallIsAbsentOrWholeAtACutBeforeEveryStep) { sweep(std::nullopt, buildA(), "A"); }
TEST(PowerLoss, UpdateIsTheOldOrTheNewBuildWithARowThatAgrees) { sweep(buildA(), buildB(), "B"); }

// Notes, at the rename that moves a new build into the game folder, each file in it whose bytes
// no sync made durable since the note-taking began. The installed build's files count as
// durable (they were synced when it was installed), so files linked from them do too.
class SyncsBeforeTheSwap final : public zg::services::detail::FileOps {
public:
    explicit SyncsBeforeTheSwap(fs::path gameDir) : gameDir_(std::move(gameDir)) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(gameDir_, ec), end; !ec && it != end; it.increment(ec))
            if (const auto id = idOf(it->path().c_str(), 0)) synced_.insert(*id);
        zg::services::detail::setFileOps(this);
    }
    ~SyncsBeforeTheSwap() override { zg::services::detail::setFileOps(nullptr); }
    SyncsBeforeTheSwap(const SyncsBeforeTheSwap&) = delete;
    SyncsBeforeTheSwap& operator=(const SyncsBeforeTheSwap&) = delete;

    bool syncFile(int fd, const fs::path& path) override {
        if (!FileOps::syncFile(fd, path)) return false;
        std::lock_guard lock(mutex_);
        if (const auto id = idOf("", fd)) synced_.insert(*id);
        return true;
    }
    std::error_code rename(const fs::path& from, const fs::path& to) override {
        if (to == gameDir_) {
            std::lock_guard lock(mutex_);
            swapped = true;
            for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
                const auto id = idOf(it->path().c_str(), 0);
                if (it->is_regular_file() && (!id || !synced_.contains(*id)))
                    unsynced.push_back(fs::relative(it->path(), from).string());
            }
        }
        return FileOps::rename(from, to);
    }

    bool swapped = false;
    std::vector<std::string> unsynced;

private:
    // A file by inode and birth time, of a path or (with an empty path) an open descriptor.
    using Id = std::tuple<unsigned long long, long long, unsigned>;
    static std::optional<Id> idOf(const char* path, int fd) {
        struct statx st{};
        const int flags = *path ? AT_SYMLINK_NOFOLLOW : AT_EMPTY_PATH;
        if (::statx(*path ? AT_FDCWD : fd, path, flags, STATX_INO | STATX_BTIME, &st) != 0) return std::nullopt;
        return Id{st.stx_ino, st.stx_btime.tv_sec, st.stx_btime.tv_nsec};
    }
    fs::path gameDir_;
    std::mutex mutex_; // syncs arrive from several threads
    std::set<Id> synced_;
};

// The new build's chunks were written by an earlier run, which may have stopped before its
// syncs: this run syncs every file before the swap relies on it, not only the swap's steps.
TEST(PowerLoss, EveryFileOfTheNewBuildIsSyncedBeforeTheSwapMovesItIn) {
    struct Case {
        const char* name;
        std::optional<TestBuild> installed;
    };
    const Case cases[] = {{"first install", std::nullopt}, {"update", buildA()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TailScene scene(c.installed, buildB());
        auto start = scene.start();
        zg::services::DownloadManager::Impl::Ctx ctx;
        scene.prepare(start, ctx);
        SyncsBeforeTheSwap syncs(scene.gameDir);
        auto r = start.impl->assembleFiles(ctx);
        if (r) r = start.impl->commitInstall(ctx);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_TRUE(syncs.swapped);
        EXPECT_EQ(syncs.unsynced, std::vector<std::string>{}) << "moved into place without a sync";
    }
}

// args: the scene's folder. An uninstall whose disk loses power right after its first rename: 42.
int uninstallCutAtItsMove(const std::vector<std::string>& args) {
    const fs::path base = args.at(0);
    PowerLossDisk recorder(base / "library");
    recorder.afterRename = [&] {
        recorder.cut();
        ::_exit(42);
    };
    auto start = TailScene::startAt(base);
    (void)start.impl->uninstallBody(kGame);
    return 0;
}
const zg::test::OwnProcessEntry uninstallCutAtItsMoveEntry("PowerLoss.uninstallCutAtItsMove", uninstallCutAtItsMove);

// Uninstall loses power right after the game folder went to the trash: the row must not
// outlive the files it describes.
TEST(PowerLoss, UninstallNeverLeavesARowWithoutItsFiles) {
    TailScene scene(buildA(), buildA());
    const auto end = zg::test::runInOwnProcess("PowerLoss.uninstallCutAtItsMove", {scene.dir.path().string()},
                                               std::chrono::minutes(3));
    ASSERT_EQ(end.exitCode(), std::optional<int>(42)) << "the uninstall moved no folder";
    scene.recover();
    auto db = std::move(*zg::services::LocalDb::open(scene.dbFile));
    const auto row = *db->findInstall(kGame);
    EXPECT_FALSE(row) << "the row outlived the game's files";
    EXPECT_TRUE(!fs::exists(scene.meta / "trash") || fs::is_empty(scene.meta / "trash"));
}

} // namespace
