// The real launcher updates itself from the local platform server: version 0.1.2 installed in
// a folder of its own ends running 0.1.3, and a release whose new build fails its probe run
// leaves 0.1.2 running and installed.
#include "tests/services/selfupdate_installed_launcher.h"
#include "services/local_db.h"
#include "services/selfupdate/staged_update.h"
#include "services/selfupdate/start_watch.h"
#include "services/selfupdate/swap_journal.h"
#include "tests/support/bounded_fifo.h"
#include "tests/support/proc_text.h"
#include "tests/support/process_tree.h"
#include "tests/support/run_process.h"
#include "tools/launcher-release/zip_writer.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <utility>
#include <vector>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

using zg::test::procText;
using zg::test::kLeftToItself;

// Processes below this one (orphans come back to it as the subreaper), each with its executable.
std::vector<std::pair<pid_t, fs::path>> descendants() {
    std::vector<std::pair<pid_t, fs::path>> found;
    for (const pid_t pid : zg::test::descendantsOf()) {
        std::error_code linkError;
        found.emplace_back(pid, fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", linkError));
    }
    return found;
}

// The launcher's log, read until `text` appears (true) or, sooner, until one of `faults` shows
// that it never will, or until no process this test started is left to write it (false). The
// bound keeps a fault that shows nothing from holding the test for long; each line waited for
// comes within seconds of the one before, so half a minute means never.
bool waitForLog(const fs::path& log, const std::string& text, const std::vector<std::string>& faults = {},
                std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::string now = zg::test::readBytes(log);
        if (now.find(text) != std::string::npos) return true;
        for (const std::string& fault : faults)
            if (now.find(fault) != std::string::npos) return false;
        // Each launcher starts the next before it ends, so an empty tree stays empty.
        if (descendants().empty()) return zg::test::readBytes(log).find(text) != std::string::npos;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
}

// Descendants of this process running `executable`.
std::vector<pid_t> descendantsRunning(const fs::path& executable) {
    std::vector<pid_t> found;
    for (const auto& [pid, exe] : descendants())
        if (exe == executable) found.push_back(pid);
    return found;
}

// Collects every process that comes back to this one (as the subreaper) until none is left, or
// until `faultShown` says that one runs on that should not. False when some still ran then; all
// of them are ended and collected, so a build that was wrongly put back does not hold the test.
bool reapAll(std::chrono::seconds limit = 60s, const std::function<bool()>& faultShown = {}) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const pid_t reaped = ::waitpid(-1, nullptr, WNOHANG);
        if (reaped < 0) return true;  // no child left
        if (reaped > 0) continue;
        if (std::chrono::steady_clock::now() >= deadline || (faultShown && faultShown())) break;
        std::this_thread::sleep_for(50ms);
    }
    // In rounds, for what one of them started meanwhile.
    for (int round = 0; round < 50; ++round) {
        const auto left = descendants();
        if (left.empty()) break;
        for (const auto& [pid, exe] : left) ::kill(pid, SIGKILL);
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        std::this_thread::sleep_for(20ms);
    }
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    return false;
}

// A stand-in for a new build: it answers the probe run with its version and fails any real start.
std::string buildThatFailsAtStart(const std::string& version) {
    zg::tools::ZipWriterEntry exe;
    exe.name = "zenvar-games";
    exe.data = "#!/bin/sh\nif [ \"$1\" = --version-file ]; then printf '" + version +
               "\\n' > \"$2\"; exit 0; fi\nexit 1\n";
    exe.unixMode = 0100755;
    return zg::tools::writeZip({exe});
}

class SelfUpdateEndToEnd : public zg::test::InstalledLauncher {
protected:
    void TearDown() override {
        // A test that stopped at a failed assertion still ends everything it started; what a
        // passing test left is only on its way out.
        reapAll(5s);
        endStartedProcesses();
        if (savedStderr < 0) return;
        ::dup2(savedStderr, 2);
        ::close(savedStderr);
        if (HasFailure()) std::fprintf(stderr, "%s", zg::test::readBytes(log).c_str());
    }

    std::unique_ptr<zg::platform::Process> startInstalled(const decltype(zg::platform::LaunchSpec::environment)& extra = {}) {
        zg::platform::LaunchSpec spec;
        spec.executable = install / "zenvar-games";
        spec.args = {"--profile", profile.string(), "--config", (dir / "platform.json").string(), "--window", "800x600"};
        spec.environment = launcherEnvironment();
        spec.environment.insert(spec.environment.end(), extra.begin(), extra.end());
        auto started = launcher->launch(spec);
        EXPECT_TRUE(started) << (started ? "" : started.error().message);
        return started ? std::move(*started) : nullptr;
    }

    void publish(const std::string& version) { publish(version, zg::test::readBytes(zg::test::nextReleaseArchive())); }
    void publish(const std::string& version, std::string archive) {
        zg::tools::LauncherReleaseSpec spec;
        spec.version = version;
        spec.archive = std::move(archive);
        server->publishLauncherRelease(spec);
    }

    // Starts the installed launcher, which installs an update and ends by itself.
    void runUntilItRestarts() {
        auto old = startInstalled();
        ASSERT_TRUE(old);
        const auto exitCode = old->wait(60000);
        ASSERT_TRUE(exitCode);
        EXPECT_EQ(*exitCode, 0);
    }

    // After a new build that did not start: the previous one is back, running, says so, and
    // does not take that version again.
    void expectPutBack(const std::string& version, bool newBuildNeverRan = true) {
        ASSERT_TRUE(waitForLog(log, "[update] " + version + " did not start; putting 0.1.2 back"));
        ASSERT_TRUE(waitForLog(log, "[update] " + version + " did not start; version 0.1.2 was put back"));
        // The watcher's decision is in the profile's log too, where a player looks for it: it had
        // logged it before it started the build put back, which has just said so.
        EXPECT_NE(zg::test::readBytes(profile / "data" / "logs" / "launcher.log")
                      .find("[update] " + version + " did not start; putting 0.1.2 back"),
                  std::string::npos)
            << "the watcher's decision is missing from the profile's log";
        ASSERT_TRUE(waitForLog(log, "[update] skipping " + version + ": it was put back after it did not start"));
        // The put-back launcher, told why (its supervisor runs the same file).
        std::vector<pid_t> putBack;
        for (pid_t pid : descendantsRunning(fs::canonical(install / "zenvar-games")))
            if (procText("/proc/" + std::to_string(pid) + "/cmdline").find("--update-failed") != std::string::npos)
                putBack.push_back(pid);
        ASSERT_EQ(putBack.size(), 1u);
        ::kill(putBack[0], SIGTERM);
        EXPECT_TRUE(reapAll()) << "a launcher ran on after the put-back one ended";
        EXPECT_EQ(installedVersion(), "0.1.2\n");
        EXPECT_TRUE(asideFiles().empty());
        EXPECT_FALSE(fs::exists(install / (".zg-update-" + version)));
        if (newBuildNeverRan) {
            EXPECT_EQ(zg::test::readBytes(log).find("Zenvar Games " + version + " starting"), std::string::npos);
        }
    }

    void updateThenQuitTheNewBuildWith(int quitSignal);

    // The trial decided: its watcher, which removes the watch as its last step, has ended. Of the
    // starts beside the build on trial, each may leave the profile to it; one more is that build
    // leaving the profile to itself, which would wait out the watcher's whole bound.
    bool trialDecided(std::size_t startsBesideTheTrial = 0) {
        const fs::path watch =
            zg::services::selfupdate::startWatchFile(zg::services::selfupdate::locateApp(install / "zenvar-games"),
                                                     zg::test::kNextVersion);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            bool watching = false;
            for (const auto& [pid, exe] : descendants())
                watching = watching ||
                           procText("/proc/" + std::to_string(pid) + "/cmdline").find("--watch-start") != std::string::npos;
            std::error_code ec;
            if (!watching && fs::symlink_status(watch, ec).type() == fs::file_type::not_found) return true;
            if (occurrences(zg::test::readBytes(log), kLeftToItself) > startsBesideTheTrial) {
                ADD_FAILURE() << "the build on trial left the profile to itself";
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // The new build on trial has reported that it started (or, false, nothing runs to report).
    bool newBuildReported() {
        const fs::path reported = zg::services::selfupdate::startedMarker(
            zg::services::selfupdate::locateApp(install / "zenvar-games"), zg::test::kNextVersion);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!fs::exists(reported) && std::chrono::steady_clock::now() < deadline && !descendants().empty())
            std::this_thread::sleep_for(50ms);
        return fs::exists(reported);
    }

    // Processes below this one that run the file `id` names, under its name or deleted.
    static std::vector<pid_t> descendantsOfFile(const struct stat& id) {
        std::vector<pid_t> found;
        for (const auto& [pid, exe] : descendants()) {
            struct stat st {};
            if (::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &st) == 0 && st.st_dev == id.st_dev &&
                st.st_ino == id.st_ino)
                found.push_back(pid);
        }
        return found;
    }

    // On a fresh install, profile and log: `archive` published as the next version, the
    // launcher started to install it and held at `step` (through the pipe `hold`) while `count`
    // more starts come, then let go to install and relaunch; it has ended when this returns.
    void startDuringAnUpdate(const std::string& step, int count, std::string archive, const fs::path& hold,
                             std::vector<std::unique_ptr<zg::platform::Process>>& starts) {
        EXPECT_TRUE(reapAll(5s));
        fs::remove_all(install);
        fs::copy(zg::test::currentLauncherDir(), install, fs::copy_options::recursive);
        fs::remove_all(profile);
        ASSERT_EQ(::truncate(log.c_str(), 0), 0);
        server->clearLauncherReleases();
        publish(zg::test::kNextVersion, std::move(archive));
        auto installing = startInstalled({{"ZG_TEST_UPDATE_HOLD", step + ":" + hold.string()}, {"ZG_UPDATE_TRIAL_MS", "1"}});
        ASSERT_TRUE(installing);
        ASSERT_EQ(zg::test::readFifo(hold, 60000), step + "\n") << "the install never got there";
        for (int i = 0; i < count; ++i) starts.push_back(startInstalled());
        ASSERT_TRUE(zg::test::writeFifo(hold, "go"));
        const auto exitCode = installing->wait(60000);
        ASSERT_TRUE(exitCode);
        EXPECT_EQ(*exitCode, 0);
    }

    // Every launcher that was started has gone its way: all but the one holding the profile
    // gave way to it, each after handing over or not. Each line is an event the launchers log.
    bool allStartsSettled(std::size_t starts) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string text = zg::test::readBytes(log);
            const std::size_t started = occurrences(text, "[app] Zenvar Games 0.1.");
            const std::size_t handedOver = occurrences(text, "[update] handed over to the build at");
            const std::size_t gaveWay = occurrences(text, "a launcher is already running on this profile");
            // The installing launcher, the starts, each hand-over, and the build on trial.
            if (started == 1 + starts + handedOver + 1 && gaveWay == starts) return true;
            if (occurrences(text, kLeftToItself) > starts) {
                ADD_FAILURE() << "the build on trial left the profile to itself";
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
};

// The new build ends by `quitSignal` during its trial, after its own first release check: a
// quit asked for from outside (a closed terminal, a logout) keeps it, and it is not skipped.
void SelfUpdateEndToEnd::updateThenQuitTheNewBuildWith(int quitSignal) {
    publish(zg::test::kNextVersion);
    auto old = startInstalled();
    ASSERT_TRUE(old);
    // The old launcher installs the update in the foreground, quits and starts the new one.
    const auto exitCode = old->wait(60000);
    ASSERT_TRUE(exitCode);
    EXPECT_EQ(*exitCode, 0);
    // A put-back (by a watcher, or by a start that found no watcher holding its watch) shows at once.
    const std::vector<std::string> putBack = {"putting 0.1.2 back", kLeftToItself};
    ASSERT_TRUE(waitForLog(log, "[update] updated from 0.1.2 to 0.1.3", putBack));
    // The new version's own first check comes after its clean-up.
    ASSERT_TRUE(waitForLog(log, "[app] Zenvar Games 0.1.3 starting", putBack));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (server->requestCount("/v1/site/state") < 2 && std::chrono::steady_clock::now() < deadline &&
           !waitForLog(log, putBack[0], {}, 0s))
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(server->requestCount("/v1/site/state"), 2);

    const auto running = descendantsRunning(fs::canonical(install / "zenvar-games"));
    ASSERT_EQ(running.size(), 1u);
    ::kill(running[0], quitSignal);
    // Whatever ran it comes back to us once it ends; collect all of them.
    EXPECT_TRUE(reapAll(60s, [&] { return waitForLog(log, putBack[0], {}, 0s); }))
        << "a launcher still runs: the previous one, put back";

    const std::string text = zg::test::readBytes(log);
    EXPECT_NE(text.find("[update] version 0.1.3 is available (linux-x64)"), std::string::npos);
    EXPECT_NE(text.find("[update] installed 0.1.3; restarting"), std::string::npos);
    EXPECT_EQ(text.find("putting 0.1.2 back"), std::string::npos);
    EXPECT_EQ(installedVersion(), "0.1.3\n");
    EXPECT_FALSE(fs::exists(install / "zenvar-games.zg-old"));
    EXPECT_FALSE(fs::exists(install / ".zg-update-0.1.3"));
}

TEST_F(SelfUpdateEndToEnd, LauncherOfferedANewerReleaseEndsRunningIt) { updateThenQuitTheNewBuildWith(SIGTERM); }

TEST_F(SelfUpdateEndToEnd, ANewBuildHungUpDuringItsTrialIsKept) { updateThenQuitTheNewBuildWith(SIGHUP); }

TEST_F(SelfUpdateEndToEnd, ANewBuildInterruptedDuringItsTrialIsKept) { updateThenQuitTheNewBuildWith(SIGINT); }

// Killed from outside (a session that ends hard, a task manager): no sign of a broken build.
TEST_F(SelfUpdateEndToEnd, ANewBuildKilledDuringItsTrialIsKept) { updateThenQuitTheNewBuildWith(SIGKILL); }

// Started as `zenvar-games 2>&1 | cat` with the reader gone before its first line, or with a
// reader that stopped reading (a pager not scrolled, a stuck session log reader) and a full
// pipe: the launcher installs the update and restarts, its watcher tries the new build, and
// the new build runs its trial and is kept, all of them with their lines in the profile's log,
// each line once.
TEST_F(SelfUpdateEndToEnd, AnUpdateWhoseOutputsReaderIsGoneOrStoppedIsInstalledTriedAndKept) {
    const struct {
        const char* name;
        bool readerStays;  // the read end stays open, never read, and the pipe is full
    } cases[] = {{"the reader gone", false}, {"the reader stopped", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(reapAll(5s));
        fs::remove_all(install);
        fs::copy(zg::test::currentLauncherDir(), install, fs::copy_options::recursive);
        fs::remove_all(profile);
        server->clearLauncherReleases();
        publish(zg::test::kNextVersion);
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        if (c.readerStays) {
            ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
            const std::string block(4096, 'x');
            while (::write(ends[1], block.data(), block.size()) > 0) {
            }
            ::fcntl(ends[1], F_SETFL, 0);
        } else {
            ::close(ends[0]);
            ends[0] = -1;
        }
        const int testsLog = ::dup(2);
        ASSERT_GE(testsLog, 0);
        ::dup2(ends[1], 2);
        ::close(ends[1]);
        auto old = startInstalled();
        ::dup2(testsLog, 2);
        ::close(testsLog);
        ASSERT_TRUE(old);
        const fs::path launcherLog = profile / "data" / "logs" / "launcher.log";
        const std::vector<std::string> putBack = {"putting 0.1.2 back", kLeftToItself};
        // Its first line comes at once; a start that waits on its output never writes it.
        ASSERT_TRUE(waitForLog(launcherLog, "[app] Zenvar Games 0.1.2 starting", putBack, 30s))
            << "the start waits on its output";
        const auto exitCode = old->wait(60000);
        ASSERT_TRUE(exitCode);
        EXPECT_EQ(*exitCode, 0) << "the installing launcher did not end as usual";
        ASSERT_TRUE(waitForLog(launcherLog, "[update] installed 0.1.3; restarting", putBack))
            << zg::test::readBytes(launcherLog);
        ASSERT_TRUE(waitForLog(launcherLog, "[update] updated from 0.1.2 to 0.1.3", putBack))
            << zg::test::readBytes(launcherLog);
        ASSERT_TRUE(waitForLog(launcherLog, "[app] Zenvar Games 0.1.3 starting", putBack))
            << zg::test::readBytes(launcherLog);
        const auto running = descendantsRunning(fs::canonical(install / "zenvar-games"));
        ASSERT_EQ(running.size(), 1u);
        // Ended once it has reported in: before its window system is up, SIGTERM ends a build at
        // once, which is a trial that did not start (its log line may reach the file only later).
        ASSERT_TRUE(newBuildReported()) << "the new build never reported in";
        ::kill(running[0], SIGTERM);
        EXPECT_TRUE(reapAll(60s, [&] { return waitForLog(launcherLog, putBack[0], {}, 0s); }))
            << "a launcher still runs: the previous one, put back";
        if (ends[0] >= 0) ::close(ends[0]);
        const std::string text = zg::test::readBytes(launcherLog);
        EXPECT_EQ(text.find("putting 0.1.2 back"), std::string::npos) << text;
        EXPECT_EQ(occurrences(text, "[update] updated from 0.1.2 to 0.1.3"), 1u) << text;
        EXPECT_NE(text.find("[app] shut-down: worker pools joined", text.find("[app] Zenvar Games 0.1.3 starting")),
                  std::string::npos)
            << "the new build died on its way to its end";
        EXPECT_EQ(installedVersion(), "0.1.3\n");
    }
}

// While the new build runs its trial on its profile, a start of it on another profile goes its
// way at once; a start on the trial's own profile still leaves it to the build on trial.
TEST_F(SelfUpdateEndToEnd, DuringATrialOnlyAStartOnItsProfileLeavesTheProfileToIt) {
    publish(zg::test::kNextVersion);
    runUntilItRestarts();
    const std::vector<std::string> putBack = {"putting 0.1.2 back", kLeftToItself};
    ASSERT_TRUE(waitForLog(log, "[update] updated from 0.1.2 to 0.1.3", putBack));
    ASSERT_TRUE(waitForLog(log, "[app] Zenvar Games 0.1.3 starting", putBack));
    const auto onTrial = descendantsRunning(fs::canonical(install / "zenvar-games"));
    ASSERT_EQ(onTrial.size(), 1u);
    // The trial's report comes once its window is up and it listens on its profile.
    ASSERT_TRUE(newBuildReported()) << "the new build never reported in";

    const auto startOn = [&](const fs::path& folder) {
        zg::platform::LaunchSpec spec;
        spec.executable = install / "zenvar-games";
        spec.args = {"--profile", folder.string(), "--config", (dir / "platform.json").string(), "--window", "800x600"};
        spec.environment = launcherEnvironment();
        auto started = launcher->launch(spec);
        EXPECT_TRUE(started) << (started ? "" : started.error().message);
        return started ? std::move(*started) : nullptr;
    };
    // Another profile: its own launcher comes up there, with nothing to wait for.
    const fs::path other = dir / "other-profile";
    auto elsewhere = startOn(other);
    ASSERT_TRUE(elsewhere);
    const fs::path otherLog = other / "data" / "logs" / "launcher.log";
    EXPECT_TRUE(waitForLog(otherLog, "[app] platform API at", {"is on trial; leaving this profile to it"}))
        << zg::test::readBytes(otherLog);
    EXPECT_EQ(zg::test::readBytes(otherLog).find("leaving this profile to it"), std::string::npos)
        << "a start on another profile waited for the trial";
    elsewhere->terminate();
    elsewhere->wait(20000);
    // The trial's own profile: the start asks the build on trial to show its window and ends.
    auto here = startOn(profile);
    ASSERT_TRUE(here);
    const auto ended = here->wait(30000);
    EXPECT_EQ(ended, 0);
    const std::string text = zg::test::readBytes(profile / "data" / "logs" / "launcher.log");
    EXPECT_NE(text.find("0.1.3 is on trial; leaving this profile to it"), std::string::npos) << text;
    EXPECT_NE(text.find("a launcher is already running on this profile; it was asked to show its window"),
              std::string::npos)
        << text;

    ::kill(onTrial[0], SIGTERM);
    EXPECT_TRUE(reapAll(60s, [&] { return waitForLog(log, putBack[0], {}, 0s); }));
    EXPECT_EQ(installedVersion(), "0.1.3\n");
}

// True while `signal` waits to be taken by the process `pid` (a handled one until its handler
// runs; an ignored one never waits).
bool signalPending(pid_t pid, int signal) {
    const std::string status = procText("/proc/" + std::to_string(pid) + "/status");
    for (const std::string field : {"SigPnd:", "ShdPnd:"}) {
        const auto at = status.find(field);
        if (at != std::string::npos &&
            (std::stoull(status.substr(at + field.size()), nullptr, 16) >> (signal - 1) & 1u) != 0)
            return true;
    }
    return false;
}

// The schema version of the profile's database, read beside whoever holds it open; -1 when it
// does not read.
int schemaVersionOf(const fs::path& file) {
    sqlite3* db = nullptr;
    int version = -1;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        version = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return version;
}

// The watcher is hung up (its terminal closed, a session ended) during the trial, and the new
// build then crashes: the watcher, which has no window to close, watches on, puts the previous
// build back and starts it. The new build had moved the profile's database on (a migration of
// its own): the previous build finds its profile as it was before the trial.
TEST_F(SelfUpdateEndToEnd, AWatcherHungUpDuringTheTrialStillPutsBackABuildThatCrashes) {
    publish(zg::test::kNextVersion);
    runUntilItRestarts();
    const std::vector<std::string> putBack = {"putting 0.1.2 back", kLeftToItself};
    ASSERT_TRUE(waitForLog(log, "[update] updated from 0.1.2 to 0.1.3", putBack));
    ASSERT_TRUE(newBuildReported()) << "the new build never reported in";
    std::vector<pid_t> watchers, onTrial;
    for (const auto& [pid, exe] : descendants()) {
        const std::string cmdline = procText("/proc/" + std::to_string(pid) + "/cmdline");
        if (cmdline.find("--watch-start") != std::string::npos) watchers.push_back(pid);
        if (cmdline.find("--updated-from") != std::string::npos && exe == fs::canonical(install / "zenvar-games"))
            onTrial.push_back(pid);
    }
    ASSERT_EQ(watchers.size(), 1u);
    ASSERT_EQ(onTrial.size(), 1u);
    const fs::path database = profile / "data" / "launcher.db";
    EXPECT_TRUE(fs::exists(database.string() + ".before-0.1.3")) << "no copy of the database of before the trial";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 30000);
        EXPECT_EQ(sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    ASSERT_EQ(::kill(watchers[0], SIGHUP), 0);
    // Taken (or never queued): a watcher that ends on it has begun to end by now.
    const auto taken = std::chrono::steady_clock::now() + 30s;
    while (signalPending(watchers[0], SIGHUP) && std::chrono::steady_clock::now() < taken)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(zg::test::stillRuns(watchers[0])) << "the watcher ended on a hang-up";
    ::kill(onTrial[0], SIGSEGV);

    // Ended by the signal, or (with a sanitizer's handler) by the abort it turns it into.
    ASSERT_TRUE(waitForLog(log, "during its trial; putting 0.1.2 back"));
    ASSERT_TRUE(waitForLog(log, "version 0.1.2 was put back"));
    EXPECT_EQ(installedVersion(), "0.1.2\n");
    EXPECT_EQ(schemaVersionOf(database), zg::services::LocalDb::kSchemaVersion) << "the trial's database stayed";
    EXPECT_FALSE(fs::exists(database.string() + ".before-0.1.3"));
    // The watcher ran from the set-aside copy that is now the install's file, so until it has
    // ended it counts as a second launcher of 0.1.2; it ends once the build it started is up.
    const auto ended = std::chrono::steady_clock::now() + 60s;
    while (zg::test::stillRuns(watchers[0]) && std::chrono::steady_clock::now() < ended)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(zg::test::stillRuns(watchers[0])) << "the watcher stays after its trial ended";
    const auto running = descendantsRunning(fs::canonical(install / "zenvar-games"));
    ASSERT_EQ(running.size(), 1u) << "the previous build, started again";
    ::kill(running[0], SIGTERM);
    EXPECT_TRUE(reapAll());
}

TEST_F(SelfUpdateEndToEnd, ReleaseWhoseNewBuildFailsItsProbeLeavesTheOldLauncherRunning) {
    publish("0.1.4");  // the archive's launcher reports 0.1.3
    auto old = startInstalled();
    ASSERT_TRUE(old);
    ASSERT_TRUE(waitForLog(log, "[update] update to 0.1.4 failed: the new build reports version 0.1.3"));
    EXPECT_TRUE(old->running());
    EXPECT_EQ(installedVersion(), "0.1.2\n");
    EXPECT_FALSE(fs::exists(install / ".zg-update-0.1.4"));
    EXPECT_FALSE(fs::exists(install / "zenvar-games.zg-old"));
    old->terminate();
    old->wait(10000);
}

TEST_F(SelfUpdateEndToEnd, ANewBuildThatFailsAtItsRestartIsPutBackAndNotOfferedAgain) {
    publish("0.1.5", buildThatFailsAtStart("0.1.5"));
    // Installed in the foreground, then the restart after the run loop fails.
    runUntilItRestarts();
    ASSERT_TRUE(waitForLog(log, "[update] installed 0.1.5; restarting"));
    expectPutBack("0.1.5");
}

TEST_F(SelfUpdateEndToEnd, AStagedBuildThatFailsAtTheStartAfterItsInstallIsPutBack) {
    publish("0.1.5", buildThatFailsAtStart("0.1.5"));
    // An earlier run prepared 0.1.5 and left it for this start.
    auto updater = makeUpdater();
    auto release = updater->checkForRelease();
    ASSERT_TRUE(release && *release);
    auto prepared = updater->prepare(**release, {}, zg::CancelToken());
    ASSERT_TRUE(prepared) << prepared.error().message;
    {
        auto db = zg::services::LocalDb::open(profile / "data" / "launcher.db");
        ASSERT_TRUE(db);
        zg::services::selfupdate::saveUpdateState(
            **db, {{"staged_version", "0.1.5"}, {"staged_root", prepared->string()}});
    }
    runUntilItRestarts();
    ASSERT_TRUE(waitForLog(log, "[update] installed prepared 0.1.5; restarting"));
    expectPutBack("0.1.5");
}

// The watcher killed during its window (a log-out, a power cut) leaves the new build in place
// undecided. The player's next start has the trial run again, by a watcher of the previous
// build, and ends: the new build reports and is kept, nothing counted against it, and once the
// trial is decided the one launcher left is the build kept, with no process of the previous build.
TEST_F(SelfUpdateEndToEnd, ANewBuildWhoseWatcherIsGoneIsTriedAgainByItsNextStartAndKept) {
    using namespace zg::services::selfupdate;
    publish(zg::test::kNextVersion);
    auto updater = makeUpdater();
    auto release = updater->checkForRelease();
    ASSERT_TRUE(release && *release);
    auto prepared = updater->prepare(**release, {}, zg::CancelToken());
    ASSERT_TRUE(prepared) << prepared.error().message;
    // What a relaunch writes for its watcher, here with no watcher ever reading it.
    StartWatch watch;
    watch.version = zg::test::kNextVersion;
    watch.previousVersion = "0.1.2";
    watch.location = updater->location();
    watch.stagedRoot = *prepared;
    for (const auto& e : fs::recursive_directory_iterator(*prepared))
        if (e.is_regular_file()) {
            const fs::path relative = e.path().lexically_relative(*prepared);
            watch.files.push_back({relative, fs::exists(install / relative), true});
        }
    watch.previousArgs = {"--profile", profile.string(), "--config", (dir / "platform.json").string(), "--window",
                          "800x600"};
    watch.newArgs = watch.previousArgs;
    watch.newArgs.insert(watch.newArgs.end(), {"--updated-from", "0.1.2"});
    watch.boundMs = 90000;
    watch.trialMs = 3000;
    struct stat previous {};
    ASSERT_EQ(::stat((install / "zenvar-games").c_str(), &previous), 0);
    ASSERT_TRUE(updater->applyUpdate(*prepared, zg::test::kNextVersion));
    ASSERT_TRUE(writeStartWatch(startWatchFile(watch.location, watch.version), watch));
    // The watch takes over as the update's record, and the installing process ends.
    removeSwapJournal(watch.location);
    updater.reset();
    ASSERT_EQ(installedVersion(), std::string(zg::test::kNextVersion) + "\n");
    server->clearLauncherReleases();  // nothing more to offer the build kept

    auto next = startInstalled();
    ASSERT_TRUE(next);
    const auto exitCode = next->wait(30000);
    ASSERT_TRUE(exitCode);
    EXPECT_EQ(*exitCode, 0) << "the start that had the trial run again";
    ASSERT_TRUE(waitForLog(log, "[update] the trial of " + std::string(zg::test::kNextVersion) +
                                    " was not decided; trying it again"));
    ASSERT_TRUE(trialDecided());
    EXPECT_EQ(installedVersion(), std::string(zg::test::kNextVersion) + "\n");
    EXPECT_TRUE(failedNotes(watch.location).empty());
    EXPECT_TRUE(asideFiles().empty());
    const std::vector<pid_t> running = descendantsRunning(fs::canonical(install / "zenvar-games"));
    ASSERT_EQ(running.size(), 1u);
    EXPECT_NE(procText("/proc/" + std::to_string(running[0]) + "/cmdline").find("--updated-from"), std::string::npos)
        << "the launcher left is not the build that was on trial";
    EXPECT_TRUE(descendantsOfFile(previous).empty()) << "a process of the previous build runs on";
    EXPECT_EQ(zg::test::readBytes(log).find("did not start"), std::string::npos);
    ::kill(running[0], SIGTERM);
    EXPECT_TRUE(reapAll()) << "a launcher ran on after the kept one ended";
    auto db = zg::services::LocalDb::open(profile / "data" / "launcher.db");
    ASSERT_TRUE(db);
    EXPECT_EQ(attemptCount(loadUpdateState(**db), zg::test::kNextVersion), 0);
}

// A process that swapped in the new build and ended before its relaunch (killed, a power cut)
// leaves the swap's record. The next start, here of the new build now at the path, puts the
// previous files back and hands over to the previous build, which runs once, from the path.
TEST_F(SelfUpdateEndToEnd, AStartOverAnUnfinishedSwapRunsThePreviousBuildOnce) {
    publish(zg::test::kNextVersion);
    {
        auto updater = makeUpdater();
        auto release = updater->checkForRelease();
        ASSERT_TRUE(release && *release);
        auto prepared = updater->prepare(**release, {}, zg::CancelToken());
        ASSERT_TRUE(prepared) << prepared.error().message;
        ASSERT_TRUE(updater->applyUpdate(*prepared, zg::test::kNextVersion));
    }
    ASSERT_EQ(installedVersion(), std::string(zg::test::kNextVersion) + "\n");
    struct stat swappedIn {};
    ASSERT_EQ(::stat((install / "zenvar-games").c_str(), &swappedIn), 0);
    server->clearLauncherReleases();  // nothing more to offer the build that comes back

    auto next = startInstalled();
    ASSERT_TRUE(next);
    // It hands over as its first step, before its window or its database. Every launcher that
    // goes on past its first step says where its platform is; one more of those lines than
    // starts of the previous build is a launcher gone on as the build the swap left.
    const std::string wentOn = "[app] platform API at";
    const std::string previousStarts = "Zenvar Games 0.1.2 starting";
    std::optional<int> exitCode;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!(exitCode = next->wait(50)) && std::chrono::steady_clock::now() < deadline) {
        const std::string text = zg::test::readBytes(log);
        if (occurrences(text, wentOn) > occurrences(text, previousStarts)) break;
    }
    ASSERT_TRUE(exitCode) << "it went on as the build the swap left at the path";
    EXPECT_EQ(*exitCode, 0);
    ASSERT_TRUE(waitForLog(log, "[update] an update was interrupted; putting the previous files back"));
    ASSERT_TRUE(waitForLog(log, wentOn));
    EXPECT_EQ(installedVersion(), "0.1.2\n");
    const std::vector<pid_t> running = descendantsRunning(fs::canonical(install / "zenvar-games"));
    ASSERT_EQ(running.size(), 1u);
    // The start that handed over left nothing of its build behind to run with the previous one.
    EXPECT_TRUE(descendantsOfFile(swappedIn).empty()) << "a process of the build that handed over runs on";
    ::kill(running[0], SIGTERM);
    EXPECT_TRUE(reapAll()) << "a launcher ran on after the previous build ended";
    const std::string text = zg::test::readBytes(log);
    EXPECT_EQ(occurrences(text, previousStarts), 1u);
    EXPECT_EQ(occurrences(text, wentOn), 1u);
    // Undone before its trial, the new build never failed one: nothing says it did not start.
    EXPECT_EQ(text.find("did not start"), std::string::npos);
    EXPECT_TRUE(asideFiles().empty());
    EXPECT_FALSE(fs::exists(install / ".zg-swap.json"));
}

// Once a new build is kept, nothing of the previous build runs on for the new session's sake:
// neither a supervisor forked from the installing launcher nor one forked from the watcher.
TEST_F(SelfUpdateEndToEnd, OnceANewBuildIsKeptNoProcessOfThePreviousBuildRuns) {
    struct stat previous {};
    ASSERT_EQ(::stat((install / "zenvar-games").c_str(), &previous), 0);
    publish(zg::test::kNextVersion);
    // A trial over as soon as the new build has reported in.
    auto old = startInstalled({{"ZG_UPDATE_TRIAL_MS", "1"}});
    ASSERT_TRUE(old);
    const auto exitCode = old->wait(60000);
    ASSERT_TRUE(exitCode);
    EXPECT_EQ(*exitCode, 0);
    ASSERT_TRUE(waitForLog(log, "[update] updated from 0.1.2 to 0.1.3", {"putting 0.1.2 back", kLeftToItself}));
    ASSERT_TRUE(trialDecided());
    EXPECT_EQ(installedVersion(), "0.1.3\n");
    EXPECT_TRUE(descendantsOfFile(previous).empty()) << "a process of 0.1.2 runs on under the new build";
    const auto running = descendantsRunning(fs::canonical(install / "zenvar-games"));
    ASSERT_EQ(running.size(), 1u);
    ::kill(running[0], SIGTERM);
    EXPECT_TRUE(reapAll());
}

// Starts of the launcher while an update swaps its files or relaunches it (the player clicks
// again while the window is gone) give way to the new build on trial: it is kept whole, with
// no failure noted or counted, and it alone runs, with its window.
TEST_F(SelfUpdateEndToEnd, StartsDuringTheSwapOrTheRelaunchLeaveTheGoodUpdateKept) {
    using namespace zg::services::selfupdate;
    const struct {
        const char* step;  // where the installing launcher is held while the starts come
        int starts;
    } cases[] = {{"swap", 1}, {"relaunch", 5}, {"relaunch", 10}};
    const fs::path hold = dir / "hold.fifo";
    ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.step) + ", " + std::to_string(c.starts) + " starts");
        std::vector<std::unique_ptr<zg::platform::Process>> starts;
        ASSERT_NO_FATAL_FAILURE(startDuringAnUpdate(c.step, c.starts, zg::test::readBytes(zg::test::nextReleaseArchive()),
                                                    hold, starts));

        ASSERT_TRUE(allStartsSettled(static_cast<std::size_t>(c.starts)));
        ASSERT_TRUE(trialDecided(static_cast<std::size_t>(c.starts)));
        const std::string text = zg::test::readBytes(log);
        EXPECT_EQ(text.find("did not start"), std::string::npos);
        EXPECT_EQ(text.find("putting 0.1.2 back"), std::string::npos);
        EXPECT_EQ(installedVersion(), "0.1.3\n");
        const AppLocation location = locateApp(install / "zenvar-games");
        EXPECT_FALSE(fs::exists(failedNote(location, zg::test::kNextVersion)));
        EXPECT_TRUE(asideFiles().empty());
        {
            auto db = zg::services::LocalDb::open(profile / "data" / "launcher.db");
            ASSERT_TRUE(db);
            EXPECT_LT(attemptCount(loadUpdateState(**db), zg::test::kNextVersion), kAttemptLimit);
        }
        const auto running = descendantsRunning(fs::canonical(install / "zenvar-games"));
        ASSERT_EQ(running.size(), 1u) << "one launcher of 0.1.3";
        EXPECT_NE(procText("/proc/" + std::to_string(running[0]) + "/cmdline").find("--updated-from"), std::string::npos)
            << "the launcher left running is the build on trial";
        EXPECT_GE(occurrences(text, "[render] renderer ready"), 1u);
        ::kill(running[0], SIGTERM);
        EXPECT_TRUE(reapAll());
        if (HasFailure()) std::fprintf(stderr, "%s", text.c_str());
    }
}

// A start that asks the installing launcher to show its window once that launcher has decided
// to restart into the update it installed (its window about to close) is told nothing: the
// installer is killed there, on its way to its restart, so a window it promised would never
// come. The start waits for the profile, takes it once the installer has gone, and through the
// build the swap left at the path (which puts the previous files back) comes up with a window.
// The start is let past its settlement before the swap and held at its ask (its update check
// stalled meanwhile keeps the installer from swapping early), then let go once the installer
// has decided.
TEST_F(SelfUpdateEndToEnd, AStartAskingOnceTheInstallerRestartsEndsWithAWindowWhenTheRestartNeverComes) {
    const fs::path installerHold = dir / "installer.fifo";
    const fs::path startHold = dir / "start.fifo";
    ASSERT_EQ(::mkfifo(installerHold.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(startHold.c_str(), 0600), 0);
    publish(zg::test::kNextVersion);
    server->stall("/v1/site/state", 1);
    auto installing = startInstalled({{"ZG_TEST_UPDATE_HOLD", "quit:" + installerHold.string()}});
    ASSERT_TRUE(installing);
    // Its check comes once it holds the profile and answers on it.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (server->requestCount("/v1/site/state") < 1 && std::chrono::steady_clock::now() < deadline &&
           installing->running())
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(server->requestCount("/v1/site/state"), 1) << "the installing launcher never checked";
    auto asking = startInstalled({{"ZG_TEST_UPDATE_HOLD", "asking:" + startHold.string()}});
    ASSERT_TRUE(asking);
    ASSERT_EQ(zg::test::readFifo(startHold, 60000), "asking\n") << "the second start never found the profile held";
    server->releaseStalls();
    ASSERT_EQ(zg::test::readFifo(installerHold, 60000), "quit\n") << "the installer never decided to restart";
    server->clearLauncherReleases();  // nothing more to offer the build that comes back
    ASSERT_TRUE(zg::test::writeFifo(startHold, "go"));
    ASSERT_TRUE(waitForLog(log, "another launcher holds this profile; asking it to show its window"));
    ASSERT_EQ(::kill(static_cast<pid_t>(installing->pid()), SIGKILL), 0);
    ASSERT_TRUE(installing->wait(60000));

    const auto ended = asking->wait(60000);
    ASSERT_TRUE(ended) << "the second start runs on";
    EXPECT_EQ(*ended, 0);
    EXPECT_EQ(zg::test::readBytes(log).find("it was asked to show its window"), std::string::npos)
        << "the installer, on its way to its restart, told the start it shows its window";
    ASSERT_TRUE(waitForLog(log, "[update] an update was interrupted; putting the previous files back"));
    // The installer's window, then the one of the build put back.
    const auto windowDeadline = std::chrono::steady_clock::now() + 60s;
    while (occurrences(zg::test::readBytes(log), "[render] renderer ready") < 2 &&
           std::chrono::steady_clock::now() < windowDeadline && !descendants().empty())
        std::this_thread::sleep_for(50ms);
    const std::string text = zg::test::readBytes(log);
    EXPECT_EQ(occurrences(text, "[render] renderer ready"), 2u) << "no window came after the installer was killed";
    EXPECT_EQ(installedVersion(), "0.1.2\n");
    EXPECT_FALSE(fs::exists(install / ".zg-swap.json"));
    const auto running = descendantsRunning(fs::canonical(install / "zenvar-games"));
    ASSERT_EQ(running.size(), 1u) << "one launcher of 0.1.2";
    ::kill(running[0], SIGTERM);
    EXPECT_TRUE(reapAll());
}

// The same starts over a new build that fails as it starts: each runs the build at the path by
// then, which fails at once, and none of them counts as the trial or decides it. The watcher's
// trial fails once, the previous build is put back once and tells it once, and one launcher of
// the previous build is left running.
TEST_F(SelfUpdateEndToEnd, StartsDuringTheSwapOrTheRelaunchOfABuildThatFailsSeeItPutBackOnce) {
    using namespace zg::services::selfupdate;
    const struct {
        const char* step;
        int starts;
    } cases[] = {{"swap", 1}, {"relaunch", 5}};
    const fs::path hold = dir / "hold.fifo";
    ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
    const std::string told = "[update] 0.1.3 did not start; version 0.1.2 was put back";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.step) + ", " + std::to_string(c.starts) + " starts");
        std::vector<std::unique_ptr<zg::platform::Process>> starts;
        ASSERT_NO_FATAL_FAILURE(
            startDuringAnUpdate(c.step, c.starts, buildThatFailsAtStart(zg::test::kNextVersion), hold, starts));
        const AppLocation location = locateApp(install / "zenvar-games");
        for (const auto& start : starts) EXPECT_TRUE(start->wait(60000)) << "a start runs on";

        // Settled: the failure told and recorded (its note goes once it is), the trial over, and
        // every start but the one holding the profile gone.
        ASSERT_TRUE(waitForLog(log, told));
        ASSERT_TRUE(trialDecided(static_cast<std::size_t>(c.starts)));
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while ((fs::exists(failedNote(location, zg::test::kNextVersion)) ||
                descendantsRunning(fs::canonical(install / "zenvar-games")).size() > 1) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        const std::string text = zg::test::readBytes(log);
        EXPECT_EQ(occurrences(text, "[update] 0.1.3 did not start; putting 0.1.2 back"), 1u) << "put back once";
        EXPECT_EQ(occurrences(text, told), 1u) << "told once";
        EXPECT_FALSE(fs::exists(failedNote(location, zg::test::kNextVersion))) << "the failure was never recorded";
        EXPECT_EQ(installedVersion(), "0.1.2\n");
        EXPECT_TRUE(asideFiles().empty());
        {
            auto db = zg::services::LocalDb::open(profile / "data" / "launcher.db");
            ASSERT_TRUE(db);
            EXPECT_GE(attemptCount(loadUpdateState(**db), zg::test::kNextVersion), kAttemptLimit);
        }
        const auto running = descendantsRunning(fs::canonical(install / "zenvar-games"));
        ASSERT_EQ(running.size(), 1u) << "one launcher of 0.1.2";
        ::kill(running[0], SIGTERM);
        EXPECT_TRUE(reapAll());
        if (HasFailure()) std::fprintf(stderr, "%s", text.c_str());
    }
}

} // namespace
