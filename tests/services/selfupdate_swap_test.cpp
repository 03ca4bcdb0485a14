// Swap, rollback, relaunch and clean-up, with a file-operations seam that fails any one call.
#include "tests/services/selfupdate_fixture.h"
#include "tests/services/failing_file_ops.h"
#include "core/random.h"
#include "services/selfupdate/swap_journal.h"
#include "tests/support/run_process.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using zg::services::selfupdate::FileOps;
using zg::services::selfupdate::Updater;
using zg::test::FailingOps;
using zg::test::Killed;

// Regular files below `root` with their contents (big ones, the launcher, by file identity).
std::map<std::string, std::string> files(const fs::path& root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root)) return out;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        out[e.path().lexically_relative(root).generic_string()] =
            e.file_size() > (1u << 20) ? "inode " + std::to_string(st.st_ino) : zg::test::readBytes(e.path());
    }
    return out;
}

std::string versionOf(const fs::path& launcher, const fs::path& scratch) {
    const fs::path file = scratch / "reported.txt";
    fs::remove(file);
    auto run = zg::test::runProcess({launcher.string(), "--version-file", file.string()});
    return run.exitCode == 0 ? zg::test::readBytes(file) : "exit " + std::to_string(run.exitCode);
}

// The install's folders turn immutable at the swap's `refuseFrom`-th rename: that move and every
// change after it are refused, its own rollback's too.
class FolderTurnsImmutable final : public zg::test::ForwardingOps {
public:
    explicit FolderTurnsImmutable(int refuseFrom) : refuseFrom_(refuseFrom) {}
    void rename(const fs::path& a, const fs::path& b, std::error_code& ec) override {
        refusing_ = refusing_ || ++renames_ >= refuseFrom_;
        if (!refused(ec)) real().rename(a, b, ec);
    }
    void createHardLink(const fs::path& a, const fs::path& b, std::error_code& ec) override {
        if (!refused(ec)) real().createHardLink(a, b, ec);
    }
    void exchange(const fs::path& a, const fs::path& b, std::error_code& ec) override {
        if (!refused(ec)) real().exchange(a, b, ec);
    }
    void remove(const fs::path& p, std::error_code& ec) override {
        if (!refused(ec)) real().remove(p, ec);
    }
    void removeAll(const fs::path& p, std::error_code& ec) override {
        if (!refused(ec)) real().removeAll(p, ec);
    }

private:
    bool refused(std::error_code& ec) const {
        if (refusing_) ec = std::make_error_code(std::errc::operation_not_permitted);
        return refusing_;
    }
    int refuseFrom_;
    int renames_ = 0;
    bool refusing_ = false;
};

class Swap : public zg::test::SelfUpdateTest {
protected:
    // On the build's own file system, so the installed launcher can be a hard link of the built
    // one instead of a copy of it.
    void SetUp() override {
        SelfUpdateTest::SetUp();
        sameVolume = zg::test::binaryDir() / ("selfupdate-swap-" + zg::randomHex(6));
        fs::create_directories(sameVolume);
        install = sameVolume / "install";
        builtLauncher = zg::test::currentLauncherDir() / "zenvar-games";
    }
    void TearDown() override {
        SelfUpdateTest::TearDown();
        std::error_code ignored;
        fs::remove_all(sameVolume, ignored);
    }

    // A fresh install of the current launcher and a staged copy with a new launcher, changed
    // and new files, and a new folder.
    void makeTrees() {
        fs::remove_all(install);
        fs::remove_all(staged());
        fs::create_directories(install / "resources");
        fs::create_hard_link(builtLauncher, install / "zenvar-games");
        zg::test::writeBytes(install / "resources" / "a.txt", "old a");
        zg::test::writeBytes(install / "resources" / "a.txt.zg-old", "left over from an earlier update");
        zg::test::writeBytes(install / "only-old.txt", "stays");
        zg::test::writeBytes(staged() / "zenvar-games", "#!/bin/sh\nprintf '9.9.9\\n' > \"$2\"\n");
        fs::permissions(staged() / "zenvar-games", fs::perms::owner_all);
        zg::test::writeBytes(staged() / "resources" / "a.txt", "new a");
        zg::test::writeBytes(staged() / "new" / "deep" / "b.txt", "new b");
        zg::test::writeBytes(staged() / "z.txt", "new z");
    }
    fs::path staged() const { return install / ".zg-update-9.9.9" / "files"; }

    fs::path sameVolume, builtLauncher;
};

TEST_F(Swap, FailingAnyOneStepRollsEverythingBackAndTheOldLauncherStillStarts) {
    makeTrees();
    const auto installedBefore = files(install);
    int failAt = 1;
    for (;; ++failAt) {
        SCOPED_TRACE("failing call " + std::to_string(failAt));
        makeTrees();
        const auto stagedBefore = files(staged());
        FailingOps ops;
        ops.failAt = failAt;
        Updater updater(*transport, *launcher, config(), ops);
        auto applied = updater.applyUpdate(staged());
        if (applied && ops.calls < failAt) break;  // every call has had its turn
        if (applied) continue;                     // a failed removal of an old leftover is ignored
        EXPECT_EQ(applied.error().kind, zg::Error::Kind::Io);
        EXPECT_NE(applied.error().message.find(": "), std::string::npos) << applied.error().message;
        // Nothing of the installed copy lost or changed (a removed leftover aside file aside).
        auto now = files(install);
        for (const auto& [path, bytes] : installedBefore) {
            if (path.ends_with(".zg-old") || path.starts_with(".zg-update-")) continue;
            EXPECT_EQ(now[path], bytes) << path;
        }
        EXPECT_EQ(files(staged()), stagedBefore);
        // The very file of the old launcher is back in place; now and then it is started too.
        EXPECT_TRUE(fs::equivalent(install / "zenvar-games", builtLauncher));
        if (failAt % 5 == 1) {
            EXPECT_EQ(versionOf(install / "zenvar-games", dir.path()), "0.1.2\n");
        }
        ASSERT_LT(failAt, 100);
    }
    EXPECT_GT(failAt, 8);  // every step of four files was failed once

    // The last run succeeded: new files in, old ones aside, the old launcher still runnable.
    EXPECT_EQ(versionOf(install / "zenvar-games", dir.path()), "9.9.9\n");
    EXPECT_EQ(versionOf(install / "zenvar-games.zg-old", dir.path()), "0.1.2\n");
    EXPECT_EQ(zg::test::readBytes(install / "resources" / "a.txt"), "new a");
    EXPECT_EQ(zg::test::readBytes(install / "resources" / "a.txt.zg-old"), "old a");
    EXPECT_EQ(zg::test::readBytes(install / "new" / "deep" / "b.txt"), "new b");
    EXPECT_EQ(zg::test::readBytes(install / "only-old.txt"), "stays");

    makeUpdater()->cleanupUpdate();
    EXPECT_FALSE(fs::exists(install / "zenvar-games.zg-old"));
    EXPECT_FALSE(fs::exists(install / "resources" / "a.txt.zg-old"));
    EXPECT_FALSE(fs::exists(install / ".zg-update-9.9.9"));
    EXPECT_EQ(versionOf(install / "zenvar-games", dir.path()), "9.9.9\n");
}

// A swap the folder stops half way, refusing its rollback too, leaves its journal and the new
// files still staged: the next start, with the folder writable again, puts the old build back.
TEST_F(Swap, ARollbackTheFolderRefusesStaysForTheNextStartToUndo) {
    makeTrees();
    const auto stagedBefore = files(staged());
    FolderTurnsImmutable ops(2);  // the first file moves in, the second is refused
    Updater updater(*transport, *launcher, config(), ops);
    auto applied = updater.applyUpdate(staged(), "9.9.9");
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().code, zg::services::selfupdate::kUpdateLeftToUndo) << applied.error().message;
    ASSERT_TRUE(fs::exists(install / ".zg-swap.json")) << "the record of which files are whose is gone";

    EXPECT_TRUE(zg::services::selfupdate::undoInterruptedSwap(zg::services::selfupdate::locateApp(install / "zenvar-games")));
    EXPECT_TRUE(fs::equivalent(install / "zenvar-games", builtLauncher));
    EXPECT_EQ(zg::test::readBytes(install / "resources" / "a.txt"), "old a");
    EXPECT_EQ(zg::test::readBytes(install / "only-old.txt"), "stays");
    EXPECT_FALSE(fs::exists(install / "new" / "deep" / "b.txt"));
    EXPECT_FALSE(fs::exists(install / "z.txt"));
    EXPECT_EQ(files(staged()), stagedBefore);
    EXPECT_FALSE(fs::exists(install / ".zg-swap.json"));
}

// Killed at any step of the swap (a power cut, an out-of-memory kill), the install still holds
// a launcher that starts, every file old or new and whole; the next start puts the old ones back.
TEST_F(Swap, AKillAtAnyStepLeavesAWorkingLauncherAndTheNextStartPutsTheOldBuildBack) {
    makeTrees();
    const auto location = zg::services::selfupdate::locateApp(install / "zenvar-games");
    const auto installedBefore = files(install);
    int killAt = 1;
    for (;; ++killAt) {
        SCOPED_TRACE("killed at call " + std::to_string(killAt));
        makeTrees();
        const auto stagedBefore = files(staged());
        FailingOps ops;
        ops.killAt = killAt;
        Updater updater(*transport, *launcher, config(), ops);
        try {
            ASSERT_TRUE(updater.applyUpdate(staged()));
            break;  // every call has had its turn
        } catch (const Killed&) {
        }
        // Between the kill and the next start: a launcher at its path, old or new.
        const std::string running = versionOf(install / "zenvar-games", dir.path());
        EXPECT_TRUE(running == "0.1.2\n" || running == "9.9.9\n") << running;

        EXPECT_TRUE(zg::services::selfupdate::undoInterruptedSwap(location));
        auto now = files(install);
        for (const auto& [path, bytes] : installedBefore) {
            if (path.ends_with(".zg-old") || path.starts_with(".zg-update-")) continue;
            EXPECT_EQ(now[path], bytes) << path;
        }
        for (const auto& [path, bytes] : now)
            EXPECT_TRUE(installedBefore.contains(path) || path.starts_with(".zg-update-")) << path << " stayed";
        EXPECT_EQ(files(staged()), stagedBefore);
        EXPECT_TRUE(fs::equivalent(install / "zenvar-games", builtLauncher));
        EXPECT_FALSE(fs::exists(install / ".zg-swap.json"));
        ASSERT_LT(killAt, 100);
    }
    EXPECT_GT(killAt, 12);  // every step of four files was a kill once
    EXPECT_FALSE(zg::services::selfupdate::undoInterruptedSwap(location)) << "a finished swap is not undone";
    EXPECT_EQ(versionOf(install / "zenvar-games", dir.path()), "9.9.9\n");
}

// The bundle form trades the staged bundle for the installed one in one step, then gives the
// old one its set-aside name. A failure of either is undone; a kill at either leaves a whole
// bundle in place, and the next start puts the old one back.
class BundleSwap : public Swap {
protected:
    void SetUp() override {
        Swap::SetUp();
        bundle = sameVolume / "Zenvar Games.app";
        stagedBundle = sameVolume / ".zg-update-9.9.9" / "files" / "Zenvar Games.app";
    }
    void makeBundles() {
        fs::remove_all(bundle);
        fs::remove_all(sameVolume / ".zg-update-9.9.9");
        fs::remove_all(sameVolume / ".Zenvar Games.app.zg-old");
        fs::create_directories((bundle / exe).parent_path());
        fs::create_hard_link(builtLauncher, bundle / exe);
        zg::test::writeBytes(bundle / "Contents" / "Resources" / "a.txt", "old a");
        zg::test::writeBytes(stagedBundle / exe, "#!/bin/sh\nprintf '9.9.9\\n' > \"$2\"\n");
        fs::permissions(stagedBundle / exe, fs::perms::owner_all);
        zg::test::writeBytes(stagedBundle / "Contents" / "Resources" / "a.txt", "new a");
    }
    zg::services::selfupdate::UpdaterConfig bundleConfig() const {
        auto c = config();
        c.appPath = bundle / exe;
        return c;
    }

    fs::path bundle, stagedBundle;
    fs::path exe = fs::path("Contents") / "MacOS" / "zenvar-games";
};

TEST_F(BundleSwap, AFailedStepIsPutBackAndTheOldBundleStillStarts) {
    makeBundles();
    const auto before = files(bundle);
    const auto stagedBefore = files(stagedBundle);
    // The calls: remove an old aside copy, trade the bundles, rename the old one aside.
    const struct {
        int failAt;
        int calls;
        const char* step;
    } cases[] = {{2, 2, "move the new app into place: "}, {3, 4, "move the current app aside: "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        makeBundles();
        FailingOps ops;
        ops.failAt = c.failAt;
        Updater updater(*transport, *launcher, bundleConfig(), ops);
        auto applied = updater.applyUpdate(stagedBundle);
        ASSERT_FALSE(applied);
        EXPECT_EQ(ops.calls, c.calls);
        EXPECT_EQ(applied.error().kind, zg::Error::Kind::Io);
        EXPECT_TRUE(applied.error().message.starts_with(c.step)) << applied.error().message;
        EXPECT_EQ(files(bundle), before);
        EXPECT_TRUE(fs::equivalent(bundle / exe, builtLauncher));
        EXPECT_EQ(versionOf(bundle / exe, dir.path()), "0.1.2\n");
        EXPECT_EQ(files(stagedBundle), stagedBefore) << "the staged bundle waits for the next try";
        EXPECT_FALSE(fs::exists(sameVolume / ".Zenvar Games.app.zg-old"));
    }

    // Unhindered, the staged bundle takes the place and the old one waits aside.
    makeBundles();
    FailingOps none;
    Updater clean(*transport, *launcher, bundleConfig(), none);
    ASSERT_TRUE(clean.applyUpdate(stagedBundle));
    EXPECT_EQ(versionOf(bundle / exe, dir.path()), "9.9.9\n");
    EXPECT_TRUE(fs::equivalent(sameVolume / ".Zenvar Games.app.zg-old" / exe, builtLauncher));
    EXPECT_FALSE(fs::exists(sameVolume / ".zg-swap.json"));
}

TEST_F(BundleSwap, AKillAtAnyStepLeavesAWholeBundleAndTheNextStartPutsTheOldOneBack) {
    makeBundles();
    const auto before = files(bundle);
    const auto stagedBefore = files(stagedBundle);
    const auto location = zg::services::selfupdate::locateApp(bundle / exe);
    for (int killAt = 1; killAt <= 3; ++killAt) {
        SCOPED_TRACE("killed at call " + std::to_string(killAt));
        makeBundles();
        FailingOps ops;
        ops.killAt = killAt;
        Updater updater(*transport, *launcher, bundleConfig(), ops);
        EXPECT_THROW((void)updater.applyUpdate(stagedBundle), Killed);
        const std::string running = versionOf(bundle / exe, dir.path());
        EXPECT_TRUE(running == "0.1.2\n" || running == "9.9.9\n") << running;

        EXPECT_TRUE(zg::services::selfupdate::undoInterruptedSwap(location));
        EXPECT_EQ(files(bundle), before);
        EXPECT_TRUE(fs::equivalent(bundle / exe, builtLauncher));
        EXPECT_EQ(files(stagedBundle), stagedBefore);
        EXPECT_FALSE(fs::exists(sameVolume / ".zg-swap.json"));
        EXPECT_FALSE(zg::services::selfupdate::undoInterruptedSwap(location)) << "a second start finds nothing to do";
    }
}

// The old bundle, traded into the staged root, cannot get its set-aside name nor trade back: it
// waits there under the journal, and the next start puts it back.
TEST_F(BundleSwap, ATradeBackTheFolderRefusesStaysForTheNextStartToUndo) {
    makeBundles();
    const auto before = files(bundle);
    const auto stagedBefore = files(stagedBundle);
    FolderTurnsImmutable ops(1);
    Updater updater(*transport, *launcher, bundleConfig(), ops);
    auto applied = updater.applyUpdate(stagedBundle, "9.9.9");
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().code, zg::services::selfupdate::kUpdateLeftToUndo) << applied.error().message;
    ASSERT_TRUE(fs::exists(sameVolume / ".zg-swap.json"));

    EXPECT_TRUE(zg::services::selfupdate::undoInterruptedSwap(zg::services::selfupdate::locateApp(bundle / exe)));
    EXPECT_EQ(files(bundle), before);
    EXPECT_TRUE(fs::equivalent(bundle / exe, builtLauncher));
    EXPECT_EQ(files(stagedBundle), stagedBefore);
    EXPECT_FALSE(fs::exists(sameVolume / ".zg-swap.json"));
}

TEST_F(Swap, RunningLauncherIsRenamedNotOverwritten) {
    makeTrees();
    ASSERT_TRUE(makeUpdater()->applyUpdate(staged()));
    // The old file itself moved aside: the same file as the built one, never written to.
    EXPECT_TRUE(fs::equivalent(install / "zenvar-games.zg-old", builtLauncher));
}

TEST_F(Swap, EmptyOrMissingStagedUpdateChangesNothing) {
    makeTrees();
    auto missing = makeUpdater()->applyUpdate(dir / "nothing-here");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with("read the staged update: ")) << missing.error().message;
    fs::create_directories(dir / "empty" / "sub");
    auto empty = makeUpdater()->applyUpdate(dir / "empty");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), zg::Error(zg::Error::Kind::Integrity, "bad_update", "the staged update is empty"));
    EXPECT_EQ(versionOf(install / "zenvar-games", dir.path()), "0.1.2\n");
}

TEST_F(Swap, RelaunchStartsTheInstalledProgramWithItsArgumentsAndThisProcessId) {
    const fs::path seen = dir / "args.fifo";
    ASSERT_EQ(::mkfifo(seen.c_str(), 0600), 0);
    zg::test::writeBytes(install / "zenvar-games", "#!/bin/sh\n{ echo \"$@\"; pwd; } > '" + seen.string() + "'\n");
    fs::permissions(install / "zenvar-games", fs::perms::owner_all);
    ASSERT_TRUE(makeUpdater()->relaunch({"--profile", "p q", "--updated-from", "0.1.2"}));
    // The started program is not ours to wait for: reading its answer waits until it wrote it.
    EXPECT_EQ(zg::test::readBytes(seen), "--profile p q --updated-from 0.1.2 --wait-pid " + std::to_string(::getpid()) +
                                             "\n" + fs::canonical(install).string() + "\n");

    fs::remove(install / "zenvar-games");
    auto failed = makeUpdater()->relaunch({});
    ASSERT_FALSE(failed);
}

TEST_F(Swap, CleanupRemovesWorkFoldersAndAsideFilesOnly) {
    fs::create_directories(install / ".zg-update-1.2.3" / "files");
    zg::test::writeBytes(install / ".zg-update-", "x");
    zg::test::writeBytes(install / ".zg-old", "kept: no name before the suffix");
    fs::create_directories(install / "x.zg-old");
    fs::path depth7 = install, depth8;
    for (int i = 0; i < 7; ++i) depth7 /= "d" + std::to_string(i);
    depth8 = depth7 / "d7";
    zg::test::writeBytes(depth7 / "y.zg-old", "found");
    zg::test::writeBytes(depth8 / "y.zg-old", "too deep");
    makeUpdater()->cleanupUpdate();
    EXPECT_FALSE(fs::exists(install / ".zg-update-1.2.3"));
    EXPECT_FALSE(fs::exists(install / ".zg-update-"));
    EXPECT_TRUE(fs::exists(install / ".zg-old"));
    EXPECT_TRUE(fs::exists(install / "x.zg-old"));
    EXPECT_FALSE(fs::exists(depth7 / "y.zg-old"));
    EXPECT_TRUE(fs::exists(depth8 / "y.zg-old"));
}

} // namespace
