#pragma once
// Real launchers (the build the project made, installed in a temporary folder) started by a
// test over a record an update left, with their log lines in one file and every process they
// start collected by the test (as the subreaper) and ended when it ends, however it ends.
#include "tests/services/selfupdate_installed_launcher.h"
#include "services/local_db.h"
#include "services/selfupdate/staged_update.h"
#include "services/selfupdate/start_watch.h"
#include "services/selfupdate/swap_journal.h"
#include "tests/services/failing_file_ops.h"
#include "tests/support/proc_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zg::test {

using namespace std::chrono_literals;
using namespace services::selfupdate;

inline std::string quoted(const std::string& text) { return "\"" + text + "\""; }

inline std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Descendants of this process (orphans come back to it as the subreaper) running `executable`.
inline std::vector<pid_t> descendantsRunning(const fs::path& executable) {
    std::vector<pid_t> found;
    for (const pid_t pid : zg::test::descendantsOf()) {
        std::error_code linkError;
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", linkError) == executable) found.push_back(pid);
    }
    return found;
}

class LauncherStarts : public InstalledLauncher {
protected:
    // Every launcher the test started (and all they started) ends, however the test ended.
    void TearDown() override {
        if (savedStderr < 0) return InstalledLauncher::TearDown();
        for (const fs::path& exe : {install / "zenvar-games", newBuildExe})
            if (!exe.empty())
                for (pid_t pid : descendantsRunning(exe)) ::kill(pid, SIGKILL);
        for (auto& started : starts) started->terminate();
        // The job supervisors and whatever else the launchers started go too.
        InstalledLauncher::TearDown();
        ::dup2(savedStderr, 2);
        ::close(savedStderr);
        if (HasFailure()) std::fprintf(stderr, "%s", zg::test::readBytes(log).c_str());
    }

    // `extra` arguments go after the profile's, such as a UI script's; `environment` is added
    // to the launchers' own.
    void startOne(const std::vector<std::string>& extra = {},
                  const decltype(zg::platform::LaunchSpec::environment)& environment = {}) {
        zg::platform::LaunchSpec spec;
        spec.executable = install / "zenvar-games";
        spec.args = {"--profile", profile.string(), "--config", (dir / "platform.json").string(), "--window", "800x600"};
        spec.args.insert(spec.args.end(), extra.begin(), extra.end());
        spec.environment = launcherEnvironment();
        spec.environment.insert(spec.environment.end(), environment.begin(), environment.end());
        auto started = launcher->launch(spec);
        ASSERT_TRUE(started) << started.error().message;
        starts.push_back(std::move(*started));
    }

    void startThreeAtOnce() {
        for (int i = 0; i < 3; ++i) startOne();
    }

    // Lines no start of these tests may log: settling takes well under a second, so a start
    // that gives up the update lock (whose bound is half a minute) has gone wrong already.
    std::vector<std::string> faultLines = {"another process keeps the launcher's files busy",
                                           "another process is moving the launcher's files"};

    // How many starts may leave the profile to a build on trial: the starts a test makes beside
    // the build on trial. One more is that build leaving the profile to itself, which would wait
    // out the watcher's whole bound.
    std::size_t leftToTrialAtMost = 0;

    // The first line of the log that shows a fault, or nothing.
    std::optional<std::string> faultShown(const std::string& text) const {
        if (occurrences(text, kLeftToItself) > leftToTrialAtMost)
            return std::string("\"") + kLeftToItself + "\", once more than the starts beside the build on trial";
        for (const std::string& fault : faultLines)
            if (const auto at = text.find(fault); at != std::string::npos) {
                const auto begin = text.rfind('\n', at);
                return text.substr(begin == std::string::npos ? 0 : begin + 1,
                                   text.find('\n', at) - (begin == std::string::npos ? 0 : begin + 1));
            }
        return std::nullopt;
    }

    // Waits until `done` holds, for at most `limit` (each thing waited for comes within seconds of
    // the one before, so half a minute means never), but no longer than the wait can end well: it
    // stops (and says why) at the first line that shows a fault, and once no process the test
    // started runs, so nothing can change any more.
    bool waitUntil(const std::function<bool(const std::string& log)>& done, const std::string& what,
                   std::chrono::seconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Asked before the look, so what the last process wrote as it ended is seen.
            const bool anyRunning = !zg::test::descendantsOf().empty();
            const std::string text = zg::test::readBytes(log);
            if (done(text)) return true;
            if (const auto fault = faultShown(text)) {
                ADD_FAILURE() << "stopped waiting for " << what << " at the line: " << *fault;
                return false;
            }
            if (!anyRunning) {
                ADD_FAILURE() << "stopped waiting for " << what << ": nothing the test started runs any more";
                return false;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                ADD_FAILURE() << "stopped waiting for " << what << " after " << limit.count() << " s";
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
    }

    // Waits until the log holds `text` `times` times (a line the launchers log as they go).
    bool waitForLog(const std::string& text, std::size_t times = 1, std::chrono::seconds limit = 30s) {
        return waitUntil([&](const std::string& log) { return occurrences(log, text) >= times; }, quoted(text), limit);
    }

    bool waitUntilGone(const fs::path& path) {
        return waitUntil(
            [&](const std::string&) {
                std::error_code ec;
                return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
            },
            path.string() + " to go");
    }

    // The next build swapped in and its trial begun, with the watcher gone before it decided:
    // the build in place, its watch record left (in `watch`), the swap's journal removed.
    void leaveATrialWhoseWatcherIsGone(StartWatch& watch) {
        auto updater = makeUpdater();
        const fs::path prepared = prepareNext(*updater);
        ASSERT_FALSE(prepared.empty());
        watch = watchFor(*updater, prepared);
        ASSERT_TRUE(updater->applyUpdate(prepared, zg::test::kNextVersion));
        ASSERT_TRUE(writeStartWatch(startWatchFile(watch.location, watch.version), watch));
        removeSwapJournal(watch.location);
    }

    // The put-back the watcher decided on and was killed at its first move: its journal left.
    void leaveAnUnfinishedPutBack() {
        StartWatch watch;
        leaveATrialWhoseWatcherIsGone(watch);
        if (HasFatalFailure()) return;
        zg::test::FailingOps ops;
        ops.killAt = 1;
        EXPECT_THROW(putBackTrial(watch, ops), zg::test::Killed);
        ASSERT_TRUE(fs::exists(swapJournalPath(watch.location)));
    }

    // Waits until every start has gone its way: each hand-over and each put-back started one
    // more launcher, each of those has started, and all but one of the launchers that reached
    // the profile gave way to the one holding it. Each line is an event the launchers log.
    bool allStartsSettled() {
        return waitUntil(
            [](const std::string& text) {
                const std::size_t started = occurrences(text, "[app] Zenvar Games 0.1.");
                const std::size_t handedOver = occurrences(text, "[update] handed over to the build at");
                const std::size_t putBack = occurrences(text, "[update] 0.1.3 did not start; putting 0.1.2 back");
                const std::size_t gaveWay = occurrences(text, "a launcher is already running on this profile");
                return started == 3 + handedOver + putBack && started - handedOver - putBack >= 1 &&
                       gaveWay == started - handedOver - putBack - 1;
            },
            "every start to settle");
    }

    // `version` offered by the server, its archive the next build's unless given.
    void publishRelease(const std::string& version, std::string archive = {}) {
        zg::tools::LauncherReleaseSpec spec;
        spec.version = version;
        spec.archive = archive.empty() ? zg::test::readBytes(zg::test::nextReleaseArchive()) : std::move(archive);
        server->publishLauncherRelease(spec);
    }

    // The named pipe a launcher is held through at a step (ZG_TEST_UPDATE_HOLD=STEP:PIPE).
    fs::path holdPipe() {
        const fs::path hold = dir / "hold.fifo";
        EXPECT_EQ(::mkfifo(hold.c_str(), 0600), 0);
        return hold;
    }

    fs::path prepareNext(Updater& updater) {
        zg::tools::LauncherReleaseSpec spec;
        spec.version = zg::test::kNextVersion;
        spec.archive = zg::test::readBytes(zg::test::nextReleaseArchive());
        server->publishLauncherRelease(spec);
        auto release = updater.checkForRelease();
        EXPECT_TRUE(release && *release);
        if (!release || !*release) return {};
        auto prepared = updater.prepare(**release, {}, zg::CancelToken());
        EXPECT_TRUE(prepared) << (prepared ? "" : prepared.error().message);
        if (!prepared) return {};
        newBuildExe = *prepared / "zenvar-games";
        return *prepared;
    }

    StartWatch watchFor(const Updater& updater, const fs::path& prepared) {
        StartWatch watch;
        watch.version = zg::test::kNextVersion;
        watch.previousVersion = "0.1.2";
        watch.location = updater.location();
        watch.stagedRoot = prepared;
        for (const auto& e : fs::recursive_directory_iterator(prepared))
            if (e.is_regular_file()) {
                const fs::path relative = e.path().lexically_relative(prepared);
                watch.files.push_back({relative, fs::exists(install / relative), true});
            }
        watch.previousArgs = {"--profile", profile.string(), "--config", (dir / "platform.json").string(), "--window",
                              "800x600"};
        watch.newArgs = watch.previousArgs;
        watch.newArgs.insert(watch.newArgs.end(), {"--updated-from", "0.1.2"});
        watch.boundMs = 90000;
        watch.trialMs = 60000;
        return watch;
    }

    // In the end: the previous build whole on disk, one launcher running, and it is that build.
    void expectOneLauncherOfTheBuildOnDisk() {
        EXPECT_EQ(installedVersion(), "0.1.2\n");
        EXPECT_FALSE(fs::exists(swapJournalPath(locateApp(install / "zenvar-games"))));
        EXPECT_EQ(descendantsRunning(fs::canonical(install / "zenvar-games")).size(), 1u);
        if (!newBuildExe.empty()) {
            EXPECT_TRUE(descendantsRunning(newBuildExe).empty()) << "a start runs on as the build put back";
        }
    }

    // The launcher holding the profile records the failure only after the others gave way: the
    // events waited for are its telling and its note removed, which comes after the record.
    void expectThePutBackToldOnce() {
        ASSERT_TRUE(waitForLog("[update] 0.1.3 did not start; version 0.1.2 was put back"));
        const fs::path note = failedNote(locateApp(install / "zenvar-games"), zg::test::kNextVersion);
        EXPECT_TRUE(waitUntilGone(note)) << "the failure was told but its note stays";
        const std::string text = zg::test::readBytes(log);
        EXPECT_EQ(occurrences(text, "[update] 0.1.3 did not start; version 0.1.2 was put back"), 1u);
        auto db = zg::services::LocalDb::open(profile / "data" / "launcher.db");
        ASSERT_TRUE(db);
        EXPECT_GE(attemptCount(loadUpdateState(**db), zg::test::kNextVersion), kAttemptLimit);
    }

    fs::path newBuildExe;
    std::vector<std::unique_ptr<zg::platform::Process>> starts;
};

} // namespace zg::test
