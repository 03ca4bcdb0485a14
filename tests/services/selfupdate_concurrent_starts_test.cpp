// Three real launchers started at the same moment (an autostart and a click, a double click)
// over an update left unfinished: one settles it while the others wait, every start of a build
// no longer at the path hands over to the one there, and the profile's lock leaves one
// launcher running, the build on disk. A put-back is recorded and told once; a trial left
// undecided is run once more.
#include "tests/services/selfupdate_launcher_fixture.h"
#include "services/selfupdate/put_back.h"
#include "services/selfupdate/verdict_note.h"
#include "tests/support/proc_text.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace zg::services::selfupdate;

// Nothing goes wrong on the way: a start that logs an error (a build it could not start, a
// record it could not write) has shown the fault, and the waits stop there.
class ConcurrentStarts : public zg::test::LauncherStarts {
protected:
    void SetUp() override {
        LauncherStarts::SetUp();
        faultLines.push_back("Z ERROR ");
        // Of three starts, the two that do not run the trial again may leave the profile to it.
        leftToTrialAtMost = 2;
    }
};

TEST_F(ConcurrentStarts, ThreeStartsOverAnUnfinishedSwapLeaveOneLauncherOfTheBuildOnDisk) {
    {
        auto updater = makeUpdater();
        const fs::path prepared = prepareNext(*updater);
        ASSERT_FALSE(prepared.empty());
        ASSERT_TRUE(updater->applyUpdate(prepared, zg::test::kNextVersion));
    }  // ended before its relaunch
    server->clearLauncherReleases();
    startThreeAtOnce();
    ASSERT_TRUE(allStartsSettled());
    expectOneLauncherOfTheBuildOnDisk();
}

TEST_F(ConcurrentStarts, ThreeStartsOverAnUnfinishedPutBackTellItOnce) {
    leaveAnUnfinishedPutBack();
    startThreeAtOnce();
    ASSERT_TRUE(allStartsSettled());
    expectOneLauncherOfTheBuildOnDisk();
    expectThePutBackToldOnce();
}

// The watcher judged the trial failed and was ended before it put back.
TEST_F(ConcurrentStarts, ThreeStartsOverATrialJudgedFailedWhoseWatcherIsGoneTellThePutBackOnce) {
    StartWatch watch;
    ASSERT_NO_FATAL_FAILURE(leaveATrialWhoseWatcherIsGone(watch));
    ASSERT_TRUE(recordVerdict(Verdict::PutBack, watch));
    startThreeAtOnce();
    ASSERT_TRUE(allStartsSettled());
    expectOneLauncherOfTheBuildOnDisk();
    expectThePutBackToldOnce();
}

// The watcher ended before it decided (a log-out, a power cut): one start has the previous
// build watch the trial again, the others leave the profile to the build on trial, and the good
// build reports and is kept: nothing counted against it, one launcher of it left running.
TEST_F(ConcurrentStarts, ThreeStartsOverAnUndecidedTrialRunItOnceMoreAndTheGoodBuildIsKept) {
    StartWatch watch;
    ASSERT_NO_FATAL_FAILURE(leaveATrialWhoseWatcherIsGone(watch));
    watch.trialMs = 3000;
    ASSERT_TRUE(writeStartWatch(startWatchFile(watch.location, watch.version), watch));
    server->clearLauncherReleases();  // nothing more to offer the build kept
    startThreeAtOnce();
    ASSERT_TRUE(waitForLog("[update] the trial of 0.1.3 was not decided; trying it again"));
    ASSERT_TRUE(waitUntilGone(startWatchFile(watch.location, watch.version))) << "the trial was not decided";
    // Every start has gone its way: the one that had the trial run again ended, the two others
    // gave the profile to the build on trial.
    ASSERT_TRUE(waitForLog("a launcher is already running on this profile", 2));
    EXPECT_EQ(installedVersion(), std::string(zg::test::kNextVersion) + "\n");
    EXPECT_TRUE(failedNotes(watch.location).empty());
    EXPECT_FALSE(verdictLeft(Verdict::Kept, watch.location, watch.version));
    const std::vector<pid_t> running = zg::test::descendantsRunning(fs::canonical(install / "zenvar-games"));
    ASSERT_EQ(running.size(), 1u);
    EXPECT_NE(zg::test::procText("/proc/" + std::to_string(running[0]) + "/cmdline").find("--updated-from"), std::string::npos)
        << "the launcher left is not the build on trial";
    const std::string text = zg::test::readBytes(log);
    EXPECT_EQ(zg::test::occurrences(text, "the trial of 0.1.3 was not decided; trying it again"), 1u);
    EXPECT_EQ(text.find("did not start"), std::string::npos);
    auto db = zg::services::LocalDb::open(profile / "data" / "launcher.db");
    ASSERT_TRUE(db);
    EXPECT_EQ(attemptCount(loadUpdateState(**db), zg::test::kNextVersion), 0);
}

} // namespace
