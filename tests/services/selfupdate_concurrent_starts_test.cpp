// Three real launchers started at the same moment (an autostart and a click, a double click)
// over an update left unfinished: one settles it while the others wait, every start of a build
// no longer at the path hands over to the one there, and the profile's lock leaves one
// launcher running, the build on disk. A put-back is recorded and told once.
#include "tests/services/selfupdate_launcher_fixture.h"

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

TEST_F(ConcurrentStarts, ThreeStartsOverATrialWhoseWatcherIsGoneTellThePutBackOnce) {
    StartWatch watch;
    ASSERT_NO_FATAL_FAILURE(leaveATrialWhoseWatcherIsGone(watch));
    startThreeAtOnce();
    ASSERT_TRUE(allStartsSettled());
    expectOneLauncherOfTheBuildOnDisk();
    expectThePutBackToldOnce();
}

} // namespace
