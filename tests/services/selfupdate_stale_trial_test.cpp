// A trial cut off (its build and its watcher killed, a power cut), after which the player copied
// the previous build over the install folder by hand (the hidden records stay): nothing of that
// trial can run any more, so the next start settles it whatever its own version, and the version
// that was on trial is offered and installed again. Real launchers; each wait stops at the first
// line that shows the fault.
#include "tests/services/selfupdate_launcher_fixture.h"
#include "tests/support/proc_text.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace zg::services::selfupdate;

class StaleTrial : public zg::test::LauncherStarts {
protected:
    void SetUp() override {
        LauncherStarts::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        faultLines.insert(faultLines.end(), {"Z ERROR ", "update to 0.1.3 waits", "putting 0.1.2 back"});
    }

    // The previous build's files written over the install's, as a copy by hand does (into the
    // files that are there, which keep their ids).
    void copyThePreviousBuildOverTheFolder() {
        const fs::path previous = zg::test::currentLauncherDir();
        for (const auto& e : fs::recursive_directory_iterator(previous)) {
            const fs::path target = install / e.path().lexically_relative(previous);
            if (e.is_directory()) fs::create_directories(target);
            else fs::copy_file(e.path(), target, fs::copy_options::overwrite_existing);
        }
    }
};

TEST_F(StaleTrial, ALeftoverTrialOfABuildNoLongerInstalledIsSettledAndThatVersionInstalledAgain) {
    StartWatch watch;
    ASSERT_NO_FATAL_FAILURE(leaveATrialWhoseWatcherIsGone(watch));
    copyThePreviousBuildOverTheFolder();
    ASSERT_EQ(installedVersion(), "0.1.2\n");
    ASSERT_TRUE(startWatched(watch.location, "0.1.3"));

    startOne({}, {{"ZG_UPDATE_TRIAL_MS", "1"}});
    ASSERT_TRUE(waitForLog("[update] the trial of 0.1.3 is over: that build is no longer in the install"));
    ASSERT_TRUE(waitForLog("[update] installed 0.1.3; restarting"));
    ASSERT_TRUE(waitForLog("[update] updated from 0.1.2 to 0.1.3"));
    ASSERT_TRUE(waitUntilGone(startWatchFile(watch.location, "0.1.3"))) << "the new trial was not decided";
    ASSERT_TRUE(waitUntil(
        [&](const std::string&) {
            for (const pid_t pid : zg::test::descendantsOf())
                if (zg::test::procText("/proc/" + std::to_string(pid) + "/cmdline").find("--watch-start") != std::string::npos)
                    return false;
            return true;
        },
        "the watcher to end"));
    EXPECT_EQ(installedVersion(), "0.1.3\n");
    EXPECT_TRUE(asideFiles().empty());
    EXPECT_TRUE(watchedVersions(watch.location).empty());
    EXPECT_EQ(zg::test::descendantsRunning(fs::canonical(install / "zenvar-games")).size(), 1u);
}

} // namespace
