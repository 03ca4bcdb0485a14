// The start that finds a trial whose watcher is gone runs it again: the build on trial comes up on
// that start's own profile, whichever profile the trial had, since the player asked for that one;
// and a build on trial hung while it holds the update lock does not keep a later start from it.
// Real launchers; each wait stops at the first line that shows the fault.
#include "tests/services/selfupdate_launcher_fixture.h"
#include "tests/support/bounded_fifo.h"
#include "tests/support/proc_text.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace zg::services::selfupdate;

class TrialRerun : public zg::test::LauncherStarts {
protected:
    void SetUp() override {
        LauncherStarts::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        faultLines.insert(faultLines.end(), {"Z ERROR ", "putting 0.1.2 back"});
    }

    void startOn(const fs::path& folder) {
        zg::platform::LaunchSpec spec;
        spec.executable = install / "zenvar-games";
        spec.args = {"--profile", folder.string(), "--config", (dir / "platform.json").string(), "--window", "800x600"};
        spec.environment = launcherEnvironment();
        auto started = launcher->launch(spec);
        ASSERT_TRUE(started) << started.error().message;
        starts.push_back(std::move(*started));
    }

    static fs::path profileLog(const fs::path& folder) { return folder / "data" / "logs" / "launcher.log"; }
};

TEST_F(TrialRerun, AStartOnAnotherProfileRunsTheUndecidedTrialOnItsOwnProfile) {
    StartWatch watch;
    ASSERT_NO_FATAL_FAILURE(leaveATrialWhoseWatcherIsGone(watch));
    watch.trialMs = 3000;
    ASSERT_TRUE(writeStartWatch(startWatchFile(watch.location, watch.version), watch));
    server->clearLauncherReleases();  // nothing more to offer the build kept
    const fs::path other = dir / "other-profile";

    startOn(other);
    // The build on trial comes up where the player started it, not on the trial's first profile.
    ASSERT_TRUE(waitUntil(
        [&](const std::string&) {
            return zg::test::readBytes(profileLog(other)).find("[update] updated from 0.1.2 to 0.1.3") != std::string::npos ||
                   zg::test::readBytes(profileLog(profile)).find("Zenvar Games 0.1.3 starting") != std::string::npos;
        },
        "the build on trial to come up"));
    EXPECT_EQ(zg::test::readBytes(profileLog(profile)).find("Zenvar Games 0.1.3 starting"), std::string::npos)
        << "the trial came up on the profile it had, not the one started";
    ASSERT_NE(zg::test::readBytes(profileLog(other)).find("[update] updated from 0.1.2 to 0.1.3"), std::string::npos)
        << zg::test::readBytes(profileLog(other));
    ASSERT_TRUE(waitUntilGone(startWatchFile(watch.location, watch.version))) << "the trial was not decided";
    EXPECT_EQ(installedVersion(), "0.1.3\n");
    const std::vector<pid_t> running = zg::test::descendantsRunning(fs::canonical(install / "zenvar-games"));
    ASSERT_EQ(running.size(), 1u);
    EXPECT_NE(zg::test::procText("/proc/" + std::to_string(running[0]) + "/cmdline").find(other.string()),
              std::string::npos)
        << "the launcher left does not run on the profile started";
}

// The build on trial stops (here: held) while it holds the update lock in its first step, and
// its watcher is killed: the next start, waiting for the lock, ends that build (its watcher gone,
// it never reported), takes the lock, and runs the trial again; the good build is kept.
TEST_F(TrialRerun, ABuildOnTrialHungWhileItHoldsTheUpdateLockIsEndedByTheNextStart) {
    publishRelease(zg::test::kNextVersion);
    const fs::path hold = holdPipe();
    const AppLocation location = locateApp(install / "zenvar-games");
    // Every start of this chain holds at "settle" once it holds the lock over a record: the
    // first one there is the build on trial.
    startOne({}, {{"ZG_TEST_UPDATE_HOLD", "settle:" + hold.string()}, {"ZG_UPDATE_TRIAL_MS", "1"}});
    ASSERT_EQ(zg::test::readFifo(hold, 60000), "settle\n") << "the build on trial never got there";
    ASSERT_TRUE(waitUntil([&](const std::string&) { return fs::exists(trialProcessFile(location, "0.1.3")); },
                          "the watcher to note the build on trial"));
    for (const pid_t pid : zg::test::descendantsOf())
        if (zg::test::procText("/proc/" + std::to_string(pid) + "/cmdline").find("--watch-start") != std::string::npos)
            ::kill(pid, SIGKILL);
    server->clearLauncherReleases();

    startOne();
    ASSERT_TRUE(waitForLog("[update] ending 0.1.3 (process"));
    ASSERT_TRUE(waitForLog("[update] the trial of 0.1.3 was not decided; trying it again"));
    ASSERT_TRUE(waitUntilGone(startWatchFile(location, "0.1.3"))) << "the trial was not decided";
    EXPECT_EQ(installedVersion(), "0.1.3\n");
    EXPECT_TRUE(asideFiles().empty());
    EXPECT_TRUE(failedNotes(location).empty());
}

} // namespace
