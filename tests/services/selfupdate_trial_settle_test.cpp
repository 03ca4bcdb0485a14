// A start deciding a trial whose watcher is gone, checked at once on what it must have done by
// the time it returns: the hung build ended, a build kept on its report alone kept again by the
// next start however the keep was cut off.
#include "platform/desktop/pidfd.h"
#include "services/selfupdate/trial_process.h"
#include "tests/services/no_watcher_launcher.h"
#include "tests/services/selfupdate_trial_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace zg::services::selfupdate;

using zg::test::LogCapture;
using zg::test::NoWatcher;

class TrialSettle : public zg::test::TrialTest {
protected:
    void TearDown() override {
        if (hungFd >= 0) {
            zg::platform::desktop::pidfdSendSignal(hungFd, SIGKILL);
            ::close(hungFd);
        }
        TrialTest::TearDown();
    }

    // The new build in place, hung before its report (a copy of sleep), and noted as the
    // watcher notes the build it starts; `hungFd` refers to that process.
    std::optional<StartWatch> swapInAHungBuild() {
        const fs::path staged = installBoth("exit 1");
        fs::remove(staged / "zenvar-games");
        fs::copy_file("/bin/sleep", staged / "zenvar-games");
        auto watch = swapAndHandToWatcher(staged);
        if (!watch) return std::nullopt;
        zg::platform::LaunchSpec spec;
        spec.executable = install / "zenvar-games";
        spec.args = {"600"};
        auto hung = launcher->launch(spec);
        EXPECT_TRUE(hung);
        if (!hung) return std::nullopt;
        const pid_t pid = static_cast<pid_t>((*hung)->pid());
        hungFd = zg::platform::desktop::pidfdOpen(pid);
        EXPECT_GE(hungFd, 0);
        const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::error_code ec;
        while (!fs::equivalent(exe, install / "zenvar-games", ec) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(fs::equivalent(exe, install / "zenvar-games", ec)) << "the hung build did not start";
        recordTrialProcess(*watch, static_cast<std::uint32_t>(pid));
        started.push_back(std::move(*hung));
        return watch;
    }

    // Asked of the process itself: a start that ends it returns only once it has ended.
    bool hungBuildEnded() const {
        pollfd p{hungFd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }

    int hungFd = -1;
    std::vector<std::unique_ptr<zg::platform::Process>> started;
};

// Whether the trial is run again or the previous build is put back, the build that hangs
// before its report holds the profile the next build needs: the start ends it before it
// returns, so the build that comes finds its profile free at once.
TEST_F(TrialSettle, AHungBuildIsEndedByTheTimeTheStartHasDecided) {
    const AppLocation at = location();
    const struct {
        const char* name;
        bool judgedFailed;
        TrialOutcome outcome;
    } cases[] = {
        {"no verdict written: the trial is run again", false, TrialOutcome::Retried},
        {"judged failed: the previous build is put back", true, TrialOutcome::PutBack},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<StartWatch> watch = swapInAHungBuild();
        ASSERT_TRUE(watch);
        if (c.judgedFailed) watcherJudgedItFailed();

        EXPECT_EQ(settleOrphanedTrial(at, "0.1.5", *launcher), c.outcome);
        // Stops at the first case that shows it: nothing later would end the build.
        ASSERT_TRUE(hungBuildEnded()) << "the hung build still runs once the start has decided";
        EXPECT_EQ(previousSaid(), c.outcome == TrialOutcome::Retried
                                      ? "--watch-start " + startWatchFile(at, "0.1.5").string() + "\n"
                                      : putBackSays());
        ::close(hungFd);
        hungFd = -1;
        forgetFailedNote(at, "0.1.5");
    }
}

// A build that reported in and whose trial cannot be run again (no watcher can start) is kept
// on its report. Cut off at any step of that keep (a kill, a power cut), the next start keeps
// it again: the report goes only after the previous build's copies and the watch, so no start
// finds the watch without the report and puts back a build whose copies to put back are gone.
TEST_F(TrialSettle, AKeepOnAReportAloneCutOffAtAnyStepIsKeptAgainByTheNextStart) {
    const AppLocation at = location();
    NoWatcher noWatcher(*launcher);
    int killAt = 1;
    for (;; ++killAt) {
        SCOPED_TRACE("killed at call " + std::to_string(killAt));
        ASSERT_LT(killAt, 100);
        const fs::path staged = installBoth("exit 1");
        ASSERT_TRUE(swapAndHandToWatcher(staged));
        zg::test::writeBytes(startedMarker(at, "0.1.5"), "");  // what the watcher saw before it was ended
        zg::test::FailingOps ops;
        ops.killAt = killAt;
        bool finished = false;
        try {
            EXPECT_EQ(settleOrphanedTrial(at, "0.1.5", noWatcher, ops), TrialOutcome::Kept);
            finished = true;
        } catch (const zg::test::Killed&) {
            // The next start, with nothing failing.
            const TrialOutcome next = settleOrphanedTrial(at, "0.1.5", noWatcher);
            EXPECT_TRUE(next == TrialOutcome::Kept || next == TrialOutcome::NoTrial)
                << "the next start decided " << static_cast<int>(next);
            if (next == TrialOutcome::PutBack) previousSaid();  // the previous build it started
        }
        EXPECT_EQ(zg::test::readBytes(install / "zenvar-games"), "#!/bin/sh\nexit 1\n");
        EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data");
        EXPECT_TRUE(fs::exists(install / "extra" / "added.txt"));
        EXPECT_TRUE(asideFiles().empty());
        EXPECT_FALSE(fs::exists(startWatchFile(at, "0.1.5")));
        EXPECT_FALSE(fs::exists(startedMarker(at, "0.1.5")));
        EXPECT_TRUE(failedNotes(at).empty()) << "a kept build counted as failed";
        if (HasFailure()) return;  // one cut that shows it is enough
        if (finished) break;       // every step of the keep had its turn
    }
    EXPECT_GT(killAt, 2) << "the keep removes the copies and the work folder";
}

// A start that runs an undecided trial again leaves the player's window to the build its
// watcher starts. A watcher that ends before it is seen holding its watch runs nothing that
// brings one: the start says so at ERROR, and the trial stays for the next start to run again.
// One that holds its watch is the trial run again, and the start ends with no word.
TEST_F(TrialSettle, AStartWhoseWatcherEndsBeforeItHoldsItsWatchSaysWhy) {
    const AppLocation at = location();
    const fs::path holding = dir / "watcher-holds", released = dir / "watcher-released";
    const fs::path holder = dir / "hold-the-watch";
    // Once the test asks for it, a watcher holds its watch (the lock its starter looks for)
    // until the test lets it go, then notes that it ended.
    writeScript(holder, previousStarts.noteStart() + "\ni=0; while [ ! -e '" + released.string() +
                            "' ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done\necho ended >> '" +
                            previousSays.string() + "'");
    previousWaits = "[ -e '" + holding.string() + "' ] && [ \"$1\" = --watch-start ] && exec flock \"$2\" '" +
                    holder.string() + "' \"$@\"\n";
    const struct {
        const char* name;
        bool holds;
    } cases[] = {
        {"the watcher ends at once", false},
        {"the watcher holds its watch", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(holding);
        fs::remove(released);
        const std::optional<StartWatch> watch = swapAndHandToWatcher(installBoth());
        ASSERT_TRUE(watch);
        if (c.holds) zg::test::writeBytes(holding, "");
        std::string logged;
        {
            const LogCapture log;
            EXPECT_EQ(settleOrphanedTrial(at, "0.1.5", *launcher), TrialOutcome::Retried);
            logged = log.text();
        }
        EXPECT_EQ(previousSaid(), "--watch-start " + startWatchFile(at, "0.1.5").string() + "\n");
        const bool saidWhy =
            logged.find(" ERROR ") != std::string::npos &&
            logged.find("the watcher of 0.1.5 ended before it could run its trial again") != std::string::npos;
        EXPECT_EQ(saidWhy, !c.holds) << logged;
        if (c.holds) {
            zg::test::writeBytes(released, "");
            EXPECT_EQ(previousSaid(), "ended\n");
            continue;
        }
        // Nothing was run: the next start runs the trial again.
        EXPECT_TRUE(fs::exists(startWatchFile(at, "0.1.5")));
        EXPECT_EQ(settleOrphanedTrial(at, "0.1.5", *launcher), TrialOutcome::Retried);
        EXPECT_EQ(previousSaid(), "--watch-start " + startWatchFile(at, "0.1.5").string() + "\n");
    }
}

} // namespace
