// A launcher folder that refuses writes (remounted read-only after an error, an I/O error, no
// permission) while an update is to be undone or put back: nothing is reported done, the
// record stays, and a start once the folder is writable again finishes the work.
#include "tests/services/selfupdate_trial_fixture.h"
#include "services/selfupdate/verdict_note.h"
#include "tests/support/immutable_file.h"
#include "tests/support/read_only_mount.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace zg::services::selfupdate;

// The file system as a read-only one: every step that would change it fails with EROFS.
class ReadOnlyOps final : public FileOps {
public:
    void rename(const fs::path&, const fs::path&, std::error_code& ec) override { refuse(ec); }
    void createHardLink(const fs::path&, const fs::path&, std::error_code& ec) override { refuse(ec); }
    void exchange(const fs::path&, const fs::path&, std::error_code& ec) override { refuse(ec); }
    void createDirectories(const fs::path& p, std::error_code& ec) override {
        if (!fs::is_directory(p, ec)) refuse(ec);
    }
    fs::file_status symlinkStatus(const fs::path& p, std::error_code& ec) override {
        return realFileOps().symlinkStatus(p, ec);
    }
    void remove(const fs::path&, std::error_code& ec) override { refuse(ec); }
    void removeAll(const fs::path&, std::error_code& ec) override { refuse(ec); }
    int openForWriting(const fs::path&, std::error_code& ec) override {
        refuse(ec);
        return -1;
    }
    int createNew(const fs::path&, std::error_code& ec) override {
        refuse(ec);
        return -1;
    }

private:
    static void refuse(std::error_code& ec) { ec = std::make_error_code(std::errc::read_only_file_system); }
};

enum class Unfinished { Swap, PutBack };

class ReadOnlyFolderTest : public zg::test::TrialTest {
protected:
    void TearDown() override {
        TrialTest::TearDown();
        if (mounted) ::umount2(install.c_str(), MNT_DETACH);
    }

    // What a process killed in the middle leaves: a swap stopped before its last step, or a
    // put-back stopped after its first.
    void leave(Unfinished what) {
        const fs::path staged = installBoth();
        if (what == Unfinished::Swap) {
            zg::test::FailingOps ops;
            ops.killAt = 12;  // at least two of the three files are in place
            Updater updater(*transport, *launcher, config(), ops);
            EXPECT_THROW((void)updater.applyUpdate(staged, "0.1.5"), zg::test::Killed);
            return;
        }
        auto watch = swapAndHandToWatcher(staged);
        ASSERT_TRUE(watch);
        zg::test::FailingOps ops;
        ops.killAt = 1;
        EXPECT_THROW(putBackTrial(*watch, ops), zg::test::Killed);
    }

    void writableAgain() {
        if (mounted && ::umount2(install.c_str(), MNT_DETACH) == 0) mounted = false;
    }

    // A start with the folder writable: the work is finished, the build put back whole.
    void expectFinishedByAWritableStart(Unfinished what) {
        const UndoneSwap undone = undoInterruptedSwap(location());
        EXPECT_TRUE(undone.undone);
        EXPECT_FALSE(undone.unfinished);
        EXPECT_EQ(undone.failedVersion, what == Unfinished::PutBack ? "0.1.5" : "");
        expectPreviousBuildWhole();
        EXPECT_FALSE(fs::exists(swapJournalPath(location())));
        EXPECT_FALSE(fs::exists(startWatchFile(location(), "0.1.5")));
    }

    bool mounted = false;
};

TEST_F(ReadOnlyFolderTest, WorkTheFolderRefusesKeepsItsRecordUntilAStartCanWrite) {
    for (const Unfinished what : {Unfinished::Swap, Unfinished::PutBack}) {
        SCOPED_TRACE(what == Unfinished::Swap ? "an unfinished swap" : "an unfinished put-back");
        leave(what);
        ASSERT_TRUE(fs::exists(swapJournalPath(location())));
        const std::string journal = zg::test::readBytes(swapJournalPath(location()));
        ReadOnlyOps readOnly;
        for (int start = 0; start < 3; ++start) {
            const UndoneSwap undone = undoInterruptedSwap(location(), readOnly);
            EXPECT_TRUE(undone.unfinished) << "start " << start;
            EXPECT_NE(undone.reason.find("Read-only"), std::string::npos) << undone.reason;
            EXPECT_EQ(zg::test::readBytes(swapJournalPath(location())), journal) << "the record stays as it was";
        }
        expectFinishedByAWritableStart(what);
    }
}

TEST_F(ReadOnlyFolderTest, AReadOnlyMountKeepsTheRecordUntilItIsWritableAgain) {
    for (const Unfinished what : {Unfinished::Swap, Unfinished::PutBack}) {
        SCOPED_TRACE(what == Unfinished::Swap ? "an unfinished swap" : "an unfinished put-back");
        leave(what);
        const std::string journal = zg::test::readBytes(swapJournalPath(location()));
        std::string why;
        if (!zg::test::remountReadOnly(install, mounted, why)) {
            writableAgain();
            GTEST_SKIP() << "cannot mount here (" << why << "); the seam test covers the read-only folder";
        }
        for (int start = 0; start < 3; ++start) {
            const UndoneSwap undone = undoInterruptedSwap(location());
            EXPECT_TRUE(undone.unfinished) << "start " << start;
            EXPECT_EQ(zg::test::readBytes(swapJournalPath(location())), journal);
        }
        writableAgain();
        ASSERT_FALSE(mounted);
        expectFinishedByAWritableStart(what);
    }
}

// A trial decided as failed while the folder refuses the put-back: the watch stays, and the
// start says the work is unfinished rather than starting the previous build.
TEST_F(ReadOnlyFolderTest, AnOrphanedTrialTheFolderWillNotPutBackStaysToBeDecided) {
    const fs::path staged = installBoth();
    ASSERT_TRUE(swapAndHandToWatcher(staged));
    watcherJudgedItFailed();
    ReadOnlyOps readOnly;
    EXPECT_EQ(settleOrphanedTrial(location(), "0.1.5", *launcher, readOnly), TrialOutcome::Unfinished);
    EXPECT_TRUE(fs::exists(startWatchFile(location(), "0.1.5")));
    EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data");
    // Writable again: the next start puts back and starts the previous build.
    EXPECT_FALSE(undoInterruptedSwap(location()).undone);
    EXPECT_EQ(settleOrphanedTrial(location(), "0.1.5", *launcher), TrialOutcome::PutBack);
    EXPECT_EQ(previousSaid(), putBackSays());
    expectPreviousBuildWhole();
}

// The real file system, except that every move of one install path fails as an immutable
// file's does (EPERM): the folder refuses a put-back half way, after its other files moved.
class OnePathRefusedOps final : public zg::test::ForwardingOps {
public:
    explicit OnePathRefusedOps(fs::path refused) : refused_(std::move(refused)) {}
    void rename(const fs::path& a, const fs::path& b, std::error_code& ec) override {
        if (a == refused_ || b == refused_) {
            ec = std::make_error_code(std::errc::operation_not_permitted);
            ++refusals;
            return;
        }
        if (refusals == 0) ++movedBefore;
        ForwardingOps::rename(a, b, ec);
    }
    void exchange(const fs::path& a, const fs::path& b, std::error_code& ec) override {
        if (a == refused_ || b == refused_) {
            ec = std::make_error_code(std::errc::operation_not_permitted);
            ++refusals;
            return;
        }
        ForwardingOps::exchange(a, b, ec);
    }
    int movedBefore = 0;
    int refusals = 0;

private:
    fs::path refused_;
};

// A put-back the folder refuses from its second move on, for one file, while the files moved
// before it went back: the install must not be left with files of both builds. It is the new
// build whole (its older copies kept beside it) until a start that can write puts it back.
TEST_F(ReadOnlyFolderTest, APutBackTheFolderRefusesHalfWayLeavesOneWholeBuild) {
    const fs::path staged = installBoth();
    auto watch = swapAndHandToWatcher(staged);
    ASSERT_TRUE(watch);
    ASSERT_GE(watch->files.size(), 2u);
    // The undo goes through the files last to first: the first file's moves come after the others'.
    OnePathRefusedOps refusing(install / watch->files.front().relative);
    EXPECT_EQ(putBackTrial(*watch, refusing), PutBackResult::Unwritable);
    EXPECT_GT(refusing.refusals, 0);
    EXPECT_GT(refusing.movedBefore, 0) << "the refusal did not come half way";
    EXPECT_TRUE(expectOneWholeBuild("exit 1")) << "the install is not the new build whole";
    EXPECT_TRUE(fs::exists(swapJournalPath(location())));
    // Writable again, a start puts the previous build back whole.
    const UndoneSwap undone = undoInterruptedSwap(location());
    EXPECT_TRUE(undone.undone);
    expectPreviousBuildWhole();
}

// A trial with no verdict written (its watcher ended before it decided) while the folder refuses
// writes: running it again could write neither its report nor its verdict, so nothing starts and
// the start says the work is unfinished. Writable again, the next start runs the trial again.
TEST_F(ReadOnlyFolderTest, AnUndecidedTrialIsRunAgainOnlyOnceTheFolderTakesWrites) {
    const fs::path staged = installBoth();
    ASSERT_TRUE(swapAndHandToWatcher(staged));
    ReadOnlyOps readOnly;
    EXPECT_EQ(settleOrphanedTrial(location(), "0.1.5", *launcher, readOnly), TrialOutcome::Unfinished);
    EXPECT_TRUE(fs::exists(startWatchFile(location(), "0.1.5")));
    EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data");
    EXPECT_TRUE(failedNotes(location()).empty());
    // The first start of the previous build since the swap is the watcher of the trial run again.
    EXPECT_EQ(settleOrphanedTrial(location(), "0.1.5", *launcher), TrialOutcome::Retried);
    EXPECT_EQ(previousSaid(), "--watch-start " + startWatchFile(location(), "0.1.5").string() + "\n");
    EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data");
}

// The orders two starts of the previous build can come in: the start the watcher made of what
// was there while the folder refused writes, and the next start's put-back's start.
enum class StartOrder {
    // The watcher's start runs the build that was there, which fails again.
    AsTheyWereMade,
    // The watcher's start is made before the put-back but runs only after it (a process the
    // system was slow to begin), so it runs the build put back, and says so first.
    WatchersStartRunsLate,
};

const char* orderName(StartOrder order) {
    return order == StartOrder::AsTheyWereMade ? "AsTheyWereMade" : "WatchersStartRunsLate";
}
void PrintTo(StartOrder order, std::ostream* out) { *out << orderName(order); }

// The new build reported in and then failed its trial while the folder was read-only: the
// watcher's verdict cannot take the report away, so it is noted in the user's state folder, and
// a start once the folder is writable puts back (rather than keeping the build for its report)
// and records the failure once.
class PutBackVerdictTest : public ReadOnlyFolderTest, public ::testing::WithParamInterface<StartOrder> {};

TEST_P(PutBackVerdictTest, APutBackVerdictTheFolderRefusesIsKeptOutsideIt) {
    zg::test::ScopedEnv env;
    env.set("XDG_STATE_HOME", (dir.path() / "state").string());
    std::string newBuild = "exit 1";  // the new build exits with an error
    if (GetParam() == StartOrder::WatchersStartRunsLate) {
        // Started with --handed-over, it waits for the previous build to be back at its path
        // and runs that; the put-back's start waits until that start has come.
        const std::string came = (dir.path() / "handed-over-came").string();
        newBuild = "case \" $* \" in *' --handed-over '*)\n"
                   "  i=0; while grep -qx 'exit 1' \"$0\" && [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done\n"
                   "  exec \"$0\" \"$@\";;\nesac\nexit 1";
        previousWaits = "case \" $* \" in\n"
                        "  *' --handed-over '*) : > '" + came + "';;\n"
                        "  *' --update-failed '*) i=0; while [ ! -e '" + came +
                        "' ] && [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done;;\nesac\n";
    }
    const fs::path staged = installBoth(newBuild);
    auto watch = swapAndHandToWatcher(staged);
    ASSERT_TRUE(watch);
    reportStarted(location(), "0.1.5");
    std::string why;
    if (!zg::test::remountReadOnly(install, mounted, why)) {
        writableAgain();
        GTEST_SKIP() << "cannot mount here (" << why << "); the report cannot be kept from its removal";
    }
    EXPECT_EQ(watchStart(*watch, *launcher), 1);
    EXPECT_TRUE(fs::exists(startedMarker(location(), "0.1.5"))) << "the folder kept the report";
    EXPECT_TRUE(verdictLeft(Verdict::PutBack, location(), "0.1.5"));
    EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data");
    writableAgain();
    ASSERT_FALSE(mounted);

    EXPECT_EQ(settleOrphanedTrial(location(), "0.1.5", *launcher), TrialOutcome::PutBack);
    EXPECT_EQ(previousStartSaying(putBackSays()), putBackSays());
    if (GetParam() == StartOrder::WatchersStartRunsLate) {
        const std::string handedOver = "--profile /p --handed-over --wait-pid " + std::to_string(::getpid()) + "\n";
        EXPECT_EQ(previousStartSaying(handedOver), handedOver) << "the watcher's start ran late";
    }
    expectPreviousBuildWhole();
    EXPECT_FALSE(fs::exists(startWatchFile(location(), "0.1.5")));
    EXPECT_FALSE(verdictLeft(Verdict::PutBack, location(), "0.1.5")) << "the note goes with the finished put-back";
    EXPECT_EQ(failedNotes(location()), std::vector<std::string>{"0.1.5"});
    forgetFailedNote(location(), "0.1.5");
    EXPECT_TRUE(failedNotes(location()).empty()) << "the failure is recorded once";
}

INSTANTIATE_TEST_SUITE_P(ReadOnlyFolderTest, PutBackVerdictTest,
                         ::testing::Values(StartOrder::AsTheyWereMade, StartOrder::WatchersStartRunsLate),
                         [](const ::testing::TestParamInfo<StartOrder>& info) { return orderName(info.param); });

// The install and the user's state folder both read-only while a trial ends (one file system
// remounted read-only after an error): no verdict can be written anywhere, which the watcher
// says at ERROR, and the trial stays undecided. Writable again, the next start runs the trial
// again: a build that crashes is put back and told once, a good one kept.
TEST_F(ReadOnlyFolderTest, ATrialWhoseVerdictNothingCouldKeepIsRunAgainOnceWritable) {
    zg::test::ScopedEnv env;
    const fs::path state = dir.path() / "state";
    env.set("XDG_STATE_HOME", state.string());
    // A failed redirection ends the shell on the special built-in ":", not on "true".
    const std::string report = "true > '" + startedMarker(location(), "0.1.5").string() + "' 2>/dev/null";
    const struct {
        const char* name;
        std::string body;
        bool kept;
    } cases[] = {
        {"a build that crashes", report + "; kill -SEGV $$", false},
        {"a good build", report + "; exit 0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(state);
        const fs::path staged = installBoth(c.body);
        auto watch = swapAndHandToWatcher(staged);
        ASSERT_TRUE(watch);
        reportStarted(location(), "0.1.5");
        bool stateMounted = false;
        struct Unmount {
            const fs::path& folder;
            bool& mounted;
            ~Unmount() {
                if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
            }
        } unmountState{state, stateMounted};
        std::string why;
        if (!zg::test::remountReadOnly(install, mounted, why) || !zg::test::remountReadOnly(state, stateMounted, why)) {
            writableAgain();
            GTEST_SKIP() << "cannot mount here (" << why << ")";
        }
        // The crashed build is what is there, and runs again as that; the put-back waits.
        EXPECT_EQ(watchStart(*watch, *launcher), c.kept ? 0 : 1);
        EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data");
        writableAgain();
        ASSERT_FALSE(mounted);
        ASSERT_EQ(zg::test::unmountWithin(state, std::chrono::seconds(60)), 0);
        stateMounted = false;

        const fs::path watchFile = startWatchFile(location(), "0.1.5");
        ASSERT_EQ(settleOrphanedTrial(location(), "0.1.5", *launcher), TrialOutcome::Retried);
        ASSERT_EQ(previousSaid(), "--watch-start " + watchFile.string() + "\n");
        const auto again = readStartWatch(watchFile);
        ASSERT_TRUE(again);
        EXPECT_EQ(watchStart(*again, *launcher), c.kept ? 0 : 1);
        if (c.kept) {
            EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data");
            EXPECT_TRUE(asideFiles().empty());
            EXPECT_TRUE(failedNotes(location()).empty());
        } else {
            EXPECT_EQ(previousSaid(), putBackSays());
            expectPreviousBuildWhole();
            EXPECT_EQ(failedNotes(location()), std::vector<std::string>{"0.1.5"});
            forgetFailedNote(location(), "0.1.5");
        }
        EXPECT_FALSE(fs::exists(watchFile));
        EXPECT_FALSE(verdictLeft(Verdict::Kept, location(), "0.1.5"));
        EXPECT_FALSE(verdictLeft(Verdict::PutBack, location(), "0.1.5"));
    }
}

// A keep whose work folder will not let its watch go (made immutable while the build was on
// trial, the install itself writable): the older copies go, but the verdict and the report stay
// with the watch, so the next start keeps the build again instead of running a trial whose
// way back is gone.
TEST_F(ReadOnlyFolderTest, AKeepWhoseWatchTheFolderWillNotLetGoKeepsItsVerdictForTheNextStart) {
    const fs::path work = updateTempDir(location(), "0.1.5");
    {
        const zg::test::ScopedImmutable probe(dir.path());
        if (!probe.set()) GTEST_SKIP() << "no immutable flag here";
    }
    const fs::path staged = installBoth("chattr +i '" + work.string() + "' && true > '" +
                                        startedMarker(location(), "0.1.5").string() + "'; exit 0");
    auto watch = swapAndHandToWatcher(staged);
    ASSERT_TRUE(watch);
    struct Mutable {
        fs::path folder;
        ~Mutable() { zg::test::setImmutable(folder, false); }
    } mutableAgain{work};

    EXPECT_EQ(watchStart(*watch, *launcher), 0);
    const fs::path watchFile = startWatchFile(location(), "0.1.5");
    ASSERT_TRUE(fs::exists(watchFile)) << "the folder let the watch go: nothing was tried";
    EXPECT_TRUE(verdictLeft(Verdict::Kept, location(), "0.1.5")) << "a watch left without its verdict";
    EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data");

    ASSERT_TRUE(zg::test::setImmutable(work, false));
    EXPECT_EQ(settleOrphanedTrial(location(), "0.1.5", *launcher), TrialOutcome::Kept);
    EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data");
    EXPECT_TRUE(asideFiles().empty());
    EXPECT_FALSE(fs::exists(watchFile));
    EXPECT_FALSE(fs::exists(work));
    EXPECT_FALSE(verdictLeft(Verdict::Kept, location(), "0.1.5"));
    EXPECT_FALSE(fs::exists(startedMarker(location(), "0.1.5")));
}

} // namespace
