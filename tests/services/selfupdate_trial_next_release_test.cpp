// A build on trial is offered a newer release (0.1.2 installs 0.1.3, and 0.1.4 is out by the time
// 0.1.3 checks): nothing of 0.1.4 is downloaded or installed while 0.1.3's trial is undecided,
// since its swap would set 0.1.3 aside in place of the copies of 0.1.2 the trial's put-back
// needs. Once 0.1.3 is kept it is offered 0.1.4 again and prepares it, and the next start
// installs it. Real launchers, each wait stopping at the first line that shows the fault.
#include "tests/services/selfupdate_launcher_fixture.h"
#include "tests/support/bounded_fifo.h"
#include "tests/support/proc_text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace zg::services::selfupdate;

class TrialNextRelease : public zg::test::LauncherStarts {
protected:
    void SetUp() override {
        LauncherStarts::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        location = locateApp(install / "zenvar-games");
        faultLines.insert(faultLines.end(), {"Z ERROR ", "putting 0.1.2 back", "installed 0.1.4; restarting"});
    }

    // No watcher runs and no watch of `version` is left: its trial is decided.
    bool trialDecided(const std::string& version, const std::function<void()>& whileOn = {}) {
        return waitUntil(
            [&](const std::string&) {
                bool watching = false;
                for (const pid_t pid : zg::test::descendantsOf())
                    watching = watching || zg::test::procText("/proc/" + std::to_string(pid) + "/cmdline")
                                                   .find("--watch-start") != std::string::npos;
                std::error_code ec;
                const bool decided =
                    !watching && fs::symlink_status(startWatchFile(location, version), ec).type() == fs::file_type::not_found;
                if (!decided && whileOn) whileOn();
                return decided;
            },
            "the trial of " + version + " to be decided");
    }

    AppLocation location;
};

TEST_F(TrialNextRelease, ABuildOnTrialInstallsANewerReleaseOnlyOnceItIsKept) {
    const std::string nextArchive = zg::test::nextBuildArchiveAs("0.1.4");
    const std::string download = "/downloads/launcher/zenvar-games-0.1.4-linux-x64.zip";
    publishRelease(zg::test::kNextVersion);
    const fs::path hold = holdPipe();
    // A trial long enough for 0.1.3's first check to be answered within it.
    startOne({}, {{"ZG_TEST_UPDATE_HOLD", "relaunch:" + hold.string()}, {"ZG_UPDATE_TRIAL_MS", "8000"}});
    ASSERT_EQ(zg::test::readFifo(hold, 60000), "relaunch\n") << "the install never got there";
    // 0.1.3 is in place, not yet started: by its first check 0.1.4 is out.
    publishRelease("0.1.4", nextArchive);
    ASSERT_TRUE(zg::test::writeFifo(hold, "go"));
    ASSERT_TRUE(waitForLog("[update] updated from 0.1.2 to 0.1.3"));

    bool touchedDuringTrial = false;
    ASSERT_TRUE(trialDecided(zg::test::kNextVersion, [&] {
        if (server->requestCount(download) > 0 && !touchedDuringTrial) {
            touchedDuringTrial = true;
            ADD_FAILURE() << "0.1.4 was downloaded while 0.1.3 was on trial";
        }
    }));
    EXPECT_FALSE(touchedDuringTrial);
    EXPECT_EQ(installedVersion(), "0.1.3\n");
    EXPECT_TRUE(asideFiles().empty()) << "the keep left the copies of 0.1.2";

    // Kept: offered 0.1.4 again, it prepares it for the next start.
    ASSERT_TRUE(waitForLog("[update] 0.1.4 is prepared; it is installed the next time the launcher starts"));
    const auto running = zg::test::descendantsRunning(fs::canonical(install / "zenvar-games"));
    ASSERT_EQ(running.size(), 1u);
    ::kill(running[0], SIGTERM);
    ASSERT_TRUE(waitUntil([&](const std::string&) { return !zg::test::stillRuns(running[0]); }, "0.1.3 to end"));

    startOne({}, {{"ZG_UPDATE_TRIAL_MS", "1"}});
    ASSERT_TRUE(waitForLog("[update] installed prepared 0.1.4; restarting"));
    ASSERT_TRUE(waitForLog("[update] updated from 0.1.3 to 0.1.4"));
    ASSERT_TRUE(trialDecided("0.1.4"));
    EXPECT_EQ(installedVersion(), "0.1.4\n");
    EXPECT_TRUE(asideFiles().empty());
    EXPECT_EQ(zg::test::descendantsRunning(fs::canonical(install / "zenvar-games")).size(), 1u);
}

} // namespace
