// The update flow against the local platform server: what it checks, downloads, installs or
// stages, what the update screen and the toasts say, and when it checks again; and while another
// process holds the update lock (a start still settling, or one hung while it held it), each
// install moves nothing and is no failed attempt, so the version is not given up on, and the
// first check after the lock is free installs it.
#include "app/update_flow.h"
#include "core/encoding.h"
#include "core/trace.h"
#include "platform/desktop/network.h"
#include "platform/desktop/process_launcher.h"
#include "services/local_db.h"
#include "services/selfupdate/staged_update.h"
#include "services/selfupdate/swap_journal.h"
#include "services/selfupdate/watch_record.h"
#include "tests/services/failing_file_ops.h"
#include "tests/support/bounded_fifo.h"
#include "tests/support/folder_lock.h"
#include "tests/support/log_capture.h"
#include "tests/support/main_loop.h"
#include "tests/support/process_tree.h"
#include "tests/support/temp_dir.h"
#include "tools/launcher-release/zip_writer.h"
#include "tools/platform-server/local_platform_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zg::app::UpdateFlow;
using Phase = zg::app::UpdateFlow::Phase;

std::string newLauncherArchive(const std::string& version) {
    zg::tools::ZipWriterEntry exe;
    exe.name = "zenvar-games";
    exe.data = "#!/bin/sh\nprintf '" + version + "\\n' > \"$2\"\n";
    exe.unixMode = 0100755;
    return zg::tools::writeZip({exe});
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Toast {
    std::string title, body;
    bool error;
};

class UpdateFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        zg::traceRestart();
        zg::tools::ServerOptions options;
        options.passwordHashIterations = 2000;
        options.logRequests = false;
        options.buildDemoGames = false;
        server = std::make_unique<zg::tools::LocalPlatformServer>(options);
        ASSERT_TRUE(server->start());
        transport = zg::platform::desktop::makeHttpTransport("test");
        launcher = zg::platform::desktop::makeProcessLauncher();
        auto opened = zg::services::LocalDb::open(dir / "launcher.db");
        ASSERT_TRUE(opened);
        db = std::move(*opened);
        install = dir / "install";
        fs::create_directories(install);
        std::ofstream(install / "zenvar-games") << "old";
    }

    void makeFlow(fs::path appPath = {}) {
        zg::services::selfupdate::UpdaterConfig config;
        config.apiBase = server->baseUrl();
        config.currentVersion = "0.1.2";
        config.platform = "linux-x64";
        config.appPath = appPath.empty() ? install / "zenvar-games" : appPath;
        zg::services::TrustedKey key;
        key.keyId = server->keyId();
        auto bytes = zg::base64Decode(server->publicKeyBase64());
        std::copy(bytes->begin(), bytes->end(), key.publicKey.begin());
        config.trustedKeys = {key};
        updater = std::make_unique<zg::services::selfupdate::Updater>(
            *transport, *launcher, config, files ? *files : zg::services::selfupdate::realFileOps());
        UpdateFlow::Hooks hooks;
        hooks.updater = updater.get();
        hooks.db = db.get();
        hooks.redraw = [this] {
            ++redraws;
            if (auto o = flow->overlay()) screens.push_back(o->detail);
            if (duringRedraw) duringRedraw();
        };
        hooks.anyGameRunning = [this] { return gameRunning; };
        hooks.toast = [this](const std::string& t, const std::string& b, bool e) { toasts.push_back({t, b, e}); };
        hooks.after = [this](double s, std::function<void()> f) { timers.push_back({s, std::move(f)}); };
        hooks.quit = [this] { ++quits; };
        hooks.quitting = [this] { ++quittings; };
        flow = std::make_unique<UpdateFlow>(std::move(hooks));
    }

    void publish(const std::string& version, std::string archive, std::string wrongDigest = {}) {
        zg::tools::LauncherReleaseSpec spec;
        spec.version = version;
        spec.archive = std::move(archive);
        spec.announcedSha256 = std::move(wrongDigest);
        server->publishLauncherRelease(spec);
    }

    // The watch of a trial of the running build (0.1.2), with the older copy its put-back needs.
    zg::services::selfupdate::AppLocation plantWatchOfThisBuild(const std::string& olderCopy) {
        namespace su = zg::services::selfupdate;
        const su::AppLocation location = su::locateApp(install / "zenvar-games");
        std::ofstream(install / "zenvar-games.zg-old") << olderCopy;
        fs::create_directories(su::updateTempDir(location, "0.1.2"));
        std::ofstream(su::startWatchFile(location, "0.1.2")) << "{}";
        return location;
    }

    // Runs one check cycle to its end: the next armed timer or the restart.
    void runCheck(bool atStart) {
        const std::size_t before = timers.size();
        flow->check(atStart);
        ASSERT_TRUE(zg::test::pumpUntil([&] { return timers.size() > before || flow->restartRequested(); },
                                        std::chrono::seconds(60)));
    }

    zg::test::Pools pools;
    zg::test::TempDir dir;
    fs::path install;
    std::unique_ptr<zg::tools::LocalPlatformServer> server;
    std::unique_ptr<zg::platform::HttpTransport> transport;
    std::unique_ptr<zg::platform::ProcessLauncher> launcher;
    std::unique_ptr<zg::services::LocalDb> db;
    // The updater's file system, when a test changes what it does.
    zg::services::selfupdate::FileOps* files = nullptr;
    std::unique_ptr<zg::services::selfupdate::Updater> updater;
    std::unique_ptr<UpdateFlow> flow;
    int redraws = 0, quits = 0, quittings = 0;
    bool gameRunning = false;
    std::vector<std::string> screens;
    std::vector<Toast> toasts;
    std::vector<std::pair<double, std::function<void()>>> timers;
    // What another process does while the flow redraws (the first redraw of a download comes
    // once its check has passed).
    std::function<void()> duringRedraw;
};

TEST_F(UpdateFlowTest, NothingNewOrAFailedCheckWaitsSixHoursSilently) {
    makeFlow();
    runCheck(true);
    EXPECT_EQ(flow->phase(), Phase::UpToDate);
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].first, 21600.0);

    server->failNext("/v1/site/state", 1, 503);
    auto timer = std::move(timers[0].second);
    const std::size_t before = timers.size();
    timer();  // the periodic check
    ASSERT_TRUE(zg::test::pumpUntil([&] { return timers.size() > before; }));
    EXPECT_EQ(flow->phase(), Phase::Idle);
    EXPECT_TRUE(toasts.empty());
    EXPECT_FALSE(flow->overlay());
}

TEST_F(UpdateFlowTest, ForegroundUpdateShowsItsScreenInstallsAndAsksToRestart) {
    publish("0.2.0", newLauncherArchive("0.2.0"));
    makeFlow();
    runCheck(true);
    ASSERT_TRUE(flow->restartRequested()) << flow->lastError();
    EXPECT_EQ(flow->phase(), Phase::Restarting);
    ASSERT_GE(screens.size(), 4u);
    EXPECT_EQ(screens.front(), "Downloading version 0.2.0\u2026");
    EXPECT_NE(std::find(screens.begin(), screens.end(), "Checking version 0.2.0\u2026"), screens.end());
    EXPECT_EQ(screens[screens.size() - 2], "Installing version 0.2.0\u2026");
    EXPECT_EQ(screens.back(), "Restarting\u2026");
    EXPECT_EQ(flow->overlay()->title, "Updating Zenvar Games");
    EXPECT_LT(flow->overlay()->progress, 0);
    // Installed: the new launcher is in place, the old one aside; quit follows 0.3 s later.
    std::ifstream in(install / "zenvar-games.zg-old");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].first, 0.3);
    // The window is as good as gone once the restart is decided: its launcher says so at once.
    EXPECT_EQ(quittings, 1);
    EXPECT_EQ(quits, 0);
    timers[0].second();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(zg::services::selfupdate::attemptCount(zg::services::selfupdate::loadUpdateState(*db), "0.2.0"), 1);
    // Nothing starts once a restart is due.
    flow->check(false);
    EXPECT_EQ(flow->phase(), Phase::Restarting);
    EXPECT_TRUE(toasts.empty());
}

TEST_F(UpdateFlowTest, BackgroundOrGameRunningStagesTheBuildForTheNextStart) {
    for (bool periodic : {true, false}) {
        SCOPED_TRACE(periodic ? "periodic check" : "start-up check with a game running");
        server->clearLauncherReleases();
        const std::string version = periodic ? "0.2.0" : "0.3.0";
        publish(version, newLauncherArchive(version));
        gameRunning = !periodic;
        toasts.clear();
        screens.clear();
        makeFlow();
        runCheck(!periodic);
        EXPECT_FALSE(flow->restartRequested());
        EXPECT_EQ(quittings, 0) << "a launcher that stays stopped answering later starts";
        EXPECT_EQ(flow->phase(), Phase::Staged);
        EXPECT_TRUE(screens.empty());  // the update screen never showed
        ASSERT_EQ(toasts.size(), 1u);
        EXPECT_EQ(toasts[0].title, "Update ready");
        EXPECT_EQ(toasts[0].body, "Zenvar Games " + version + " is installed the next time you start the launcher.");
        const auto state = zg::services::selfupdate::loadUpdateState(*db);
        EXPECT_EQ(state["staged_version"], version);
        EXPECT_EQ(state["staged_root"], (install / (".zg-update-" + version) / "files").string());
    }
    // Found again while staged: not downloaded a second time.
    const int downloads = server->requestCount("/downloads/launcher/zenvar-games-0.3.0-linux-x64.zip");
    toasts.clear();
    runCheck(false);
    EXPECT_EQ(flow->phase(), Phase::Staged);
    EXPECT_TRUE(toasts.empty());
    EXPECT_EQ(server->requestCount("/downloads/launcher/zenvar-games-0.3.0-linux-x64.zip"), downloads);
}

TEST_F(UpdateFlowTest, FailuresAreToldOnlyInTheForegroundAndEachVersionIsTriedThreeTimes) {
    publish("0.2.0", newLauncherArchive("0.2.0"), std::string(64, '0'));
    makeFlow();
    runCheck(true);
    EXPECT_EQ(flow->phase(), Phase::Failed);
    EXPECT_EQ(flow->lastError(), "the download does not match its SHA-256");
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].title, "Update not installed");
    EXPECT_EQ(toasts[0].body,
              "Zenvar Games 0.2.0 couldn't be installed (the download does not match its SHA-256). You can keep using "
              "this version.");
    EXPECT_TRUE(toasts[0].error);
    EXPECT_FALSE(flow->overlay());
    EXPECT_FALSE(fs::exists(install / ".zg-update-0.2.0"));

    runCheck(false);  // second attempt, in the background: silent
    runCheck(false);  // third
    EXPECT_EQ(toasts.size(), 1u);
    const int downloads = server->requestCount("/downloads/launcher/zenvar-games-0.2.0-linux-x64.zip");
    EXPECT_EQ(downloads, 3);
    runCheck(false);  // skipped from now on
    EXPECT_EQ(flow->phase(), Phase::Failed);
    EXPECT_EQ(server->requestCount("/downloads/launcher/zenvar-games-0.2.0-linux-x64.zip"), 3);
    EXPECT_EQ(zg::services::selfupdate::attemptCount(zg::services::selfupdate::loadUpdateState(*db), "0.2.0"), 3);
}

// The real file system, except that the second older copy the swap sets aside is refused once
// (as a file made immutable for a moment), and at the undo's first change the first copy set
// aside is deleted (a cleaner at work): the swap can no longer be undone.
class SecondCopyRefusedFirstLost final : public zg::test::ChangeHookOps {
public:
    explicit SecondCopyRefusedFirstLost(fs::path install) : install_(std::move(install)) {}
    void createHardLink(const fs::path& a, const fs::path& b, std::error_code& ec) override {
        if (b.string().ends_with(".zg-old") && !first_.empty() && !refused_) {
            refused_ = true;
            ec = std::make_error_code(std::errc::operation_not_permitted);
            return;
        }
        if (b.string().ends_with(".zg-old") && first_.empty()) first_ = b;
        ChangeHookOps::createHardLink(a, b, ec);
    }
    bool lost = false;

private:
    void beforeChange() override {
        if (refused_ && !lost) lost = fs::remove(first_);
    }
    fs::path install_;
    fs::path first_;
    bool refused_ = false;
};

// A swap that fails half way and whose undo finds an older copy gone is finished instead: the
// new build is the one installed. The running build says nothing failed and restarts into it,
// as after any install, instead of telling the player it kept a version that is no longer there.
TEST_F(UpdateFlowTest, ASwapFinishedForwardAfterItsFailureRestartsIntoTheNewBuild) {
    std::ofstream(install / "data.txt") << "old data";
    zg::tools::ZipWriterEntry exe;
    exe.name = "zenvar-games";
    exe.data = "#!/bin/sh\nprintf '0.2.0\\n' > \"$2\"\n";
    exe.unixMode = 0100755;
    zg::tools::ZipWriterEntry data;
    data.name = "data.txt";
    data.data = "new data";
    data.unixMode = 0100644;
    publish("0.2.0", zg::tools::writeZip({exe, data}));
    SecondCopyRefusedFirstLost ops(install);
    files = &ops;
    makeFlow();
    runCheck(true);
    ASSERT_TRUE(ops.lost) << "the undo never began";
    EXPECT_TRUE(flow->restartRequested()) << flow->lastError();
    EXPECT_EQ(flow->phase(), Phase::Restarting);
    EXPECT_TRUE(toasts.empty()) << toasts.front().title << ": " << toasts.front().body;
    EXPECT_EQ(contents(install / "zenvar-games"), exe.data);
    EXPECT_EQ(contents(install / "data.txt"), "new data");
    EXPECT_FALSE(fs::exists(zg::services::selfupdate::swapJournalPath(zg::services::selfupdate::locateApp(
        install / "zenvar-games"))));
}

// A put-back the folder refused half way is still the install's record (its journal, and the
// failed build's files in the version's work folder): a check that finds the same version
// again neither downloads it over that folder nor installs it, and counts no attempt; once the
// record is gone, the next check installs.
TEST_F(UpdateFlowTest, AnUnfinishedUpdateIsLeftAsItIsAndTheNextCheckAfterItInstalls) {
    namespace su = zg::services::selfupdate;
    publish("0.2.0", newLauncherArchive("0.2.0"));
    makeFlow();
    const su::AppLocation location = su::locateApp(install / "zenvar-games");
    const fs::path work = su::updateTempDir(location, "0.2.0");
    fs::create_directories(work / "files");
    std::ofstream(work / "files" / "zenvar-games") << "the failed build, put halfway back";
    std::ofstream(su::swapJournalPath(location)) << R"({"step":"putting_back","version":"0.2.0"})";

    runCheck(true);
    EXPECT_FALSE(flow->restartRequested());
    EXPECT_EQ(flow->phase(), Phase::Idle);
    EXPECT_TRUE(toasts.empty());
    EXPECT_EQ(server->requestCount("/downloads/launcher/zenvar-games-0.2.0-linux-x64.zip"), 0);
    std::ifstream left(work / "files" / "zenvar-games");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(left), {}), "the failed build, put halfway back")
        << "the unfinished update's files were touched";
    EXPECT_EQ(su::attemptCount(su::loadUpdateState(*db), "0.2.0"), 0);

    fs::remove(su::swapJournalPath(location));
    fs::remove_all(work);
    runCheck(true);
    EXPECT_TRUE(flow->restartRequested()) << flow->lastError();
}

// The build that runs is itself on trial (its watcher holds its watch): a newer release is neither
// downloaded nor installed over the trial, whose put-back needs the copies a swap would set
// aside. It waits until the trial is decided, looked at again within moments rather than six
// hours later, and is then offered again: here in the background, so it is staged.
TEST_F(UpdateFlowTest, ABuildOnTrialLeavesANewerReleaseUntilItsTrialIsDecidedAndThenStagesIt) {
    namespace su = zg::services::selfupdate;
    publish("0.2.0", newLauncherArchive("0.2.0"));
    makeFlow();
    const su::AppLocation location = plantWatchOfThisBuild("the copy the trial's put-back needs");
    // The watcher holds its watch for as long as it decides the trial.
    const int watcherHold = ::open(su::startWatchFile(location, "0.1.2").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(watcherHold, 0);
    ASSERT_EQ(::flock(watcherHold, LOCK_EX | LOCK_NB), 0);
    const std::string download = "/downloads/launcher/zenvar-games-0.2.0-linux-x64.zip";

    runCheck(true);
    for (int look = 0; look < 3; ++look) {
        SCOPED_TRACE("look " + std::to_string(look));
        EXPECT_FALSE(flow->restartRequested());
        EXPECT_EQ(server->requestCount(download), 0) << "downloaded during the trial";
        EXPECT_EQ(su::attemptCount(su::loadUpdateState(*db), "0.2.0"), 0);
        EXPECT_EQ(contents(install / "zenvar-games"), "old");
        EXPECT_EQ(contents(install / "zenvar-games.zg-old"), "the copy the trial's put-back needs");
        ASSERT_EQ(timers.size(), 1u);
        EXPECT_LT(timers.back().first, 60.0) << "the trial's end is looked for only hours later";
        // Still on trial: the look finds the watch and looks again later, without a check.
        const int checks = server->requestCount("/v1/site/state");
        auto again = std::move(timers.back().second);
        timers.clear();
        again();
        EXPECT_EQ(server->requestCount("/v1/site/state"), checks);
    }
    // Decided (kept): the next look offers the release again.
    ::close(watcherHold);
    fs::remove_all(su::updateTempDir(location, "0.1.2"));
    fs::remove(install / "zenvar-games.zg-old");
    ASSERT_EQ(timers.size(), 1u);
    auto look = std::move(timers.back().second);
    timers.clear();
    look();
    ASSERT_TRUE(zg::test::pumpUntil([&] { return !timers.empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(flow->phase(), Phase::Staged) << flow->lastError();
    EXPECT_EQ(server->requestCount(download), 1);
    EXPECT_EQ(su::loadUpdateState(*db)["staged_version"], "0.2.0");
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].title, "Update ready");
    EXPECT_EQ(timers.back().first, 21600.0);
}

// A watch of this build that no watcher holds: its trial was decided but the folder refused
// the put-back or the keep's clean-up, or its watcher died. Only a start settles it, so while
// this build runs the release waits for the next check, untouched, instead of a look every
// few seconds that would never end.
TEST_F(UpdateFlowTest, AWatchOfThisBuildThatNoWatcherHoldsLeavesTheReleaseToTheNextCheck) {
    namespace su = zg::services::selfupdate;
    publish("0.2.0", newLauncherArchive("0.2.0"));
    makeFlow();
    const su::AppLocation location = plantWatchOfThisBuild("the copy the put-back needs");
    zg::test::LogCapture logs;

    runCheck(true);
    EXPECT_FALSE(flow->restartRequested());
    EXPECT_EQ(server->requestCount("/downloads/launcher/zenvar-games-0.2.0-linux-x64.zip"), 0);
    EXPECT_EQ(contents(install / "zenvar-games.zg-old"), "the copy the put-back needs");
    EXPECT_TRUE(fs::exists(su::startWatchFile(location, "0.1.2")));
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers.back().first, 21600.0);
    const std::string text = logs.text();
    EXPECT_NE(text.find("update to 0.2.0 waits (an earlier update of the launcher is not finished)"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("is decided"), std::string::npos) << text;
}

// An update of another process begun after this one's check passed (its journal names the same
// version, whose work folder holds its files now): the install moves nothing, and the
// version's work folder stays for that update's own start to finish with.
TEST_F(UpdateFlowTest, AnInstallRefusedOverAnUpdateBegunSinceItsCheckKeepsThatVersionsWorkFolder) {
    namespace su = zg::services::selfupdate;
    publish("0.2.0", newLauncherArchive("0.2.0"));
    makeFlow();
    const su::AppLocation location = su::locateApp(install / "zenvar-games");
    bool begun = false;
    duringRedraw = [&] {
        if (begun || flow->phase() != Phase::Downloading) return;
        begun = true;
        std::ofstream(su::swapJournalPath(location)) << R"({"step":"putting_back","version":"0.2.0"})";
    };
    runCheck(true);
    ASSERT_TRUE(begun);
    EXPECT_FALSE(flow->restartRequested());
    EXPECT_EQ(contents(install / "zenvar-games"), "old") << "installed over the unfinished update";
    EXPECT_TRUE(fs::exists(su::updateTempDir(location, "0.2.0") / "files" / "zenvar-games"))
        << "the unfinished update's work folder was removed";
    EXPECT_TRUE(std::ranges::none_of(toasts, [](const auto& t) { return t.error; }));
}

TEST_F(UpdateFlowTest, ACopyThatCannotUpdateItselfSaysSoOncePerRun) {
    publish("0.2.0", newLauncherArchive("0.2.0"));
    makeFlow("/proc/no-such-folder/zenvar-games");
    runCheck(true);
    runCheck(false);
    EXPECT_EQ(flow->phase(), Phase::Unavailable);
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].title, "Zenvar Games 0.2.0 is available");
    EXPECT_EQ(toasts[0].body, "This copy can't update itself here. Get the new version at https://zenvar.games/launcher.");
    EXPECT_FALSE(toasts[0].error);
}

// The update flow while another process holds the lock on the install folder.
class UpdateFlowBusyLock : public UpdateFlowTest {
protected:
    void SetUp() override {
        UpdateFlowTest::SetUp();
        // The holder's job outlives the launch call; as its subreaper the test finds all of it.
        ASSERT_TRUE(zg::test::adoptOrphans());
    }

    void TearDown() override {
        if (holder) holder->terminate();
        const std::vector<pid_t> left = zg::test::endAllDescendants();
        EXPECT_TRUE(left.empty()) << "still running after being killed:\n" << zg::test::describeProcesses(left);
    }

    // Another process takes the lock on the install folder and says so once it has it.
    void holdTheLockElsewhere() {
        const fs::path locked = dir / "locked.fifo";
        ASSERT_EQ(::mkfifo(locked.c_str(), 0600), 0);
        zg::platform::LaunchSpec spec;
        spec.executable = "/usr/bin/flock";
        spec.args = {"--exclusive", install.string(), "-c", "echo held > '" + locked.string() + "'; exec sleep 600"};
        auto started = launcher->launch(spec);
        ASSERT_TRUE(started);
        holder = std::move(*started);
        ASSERT_EQ(zg::test::readFifo(locked).value_or("(the lock was not taken)"), "held\n");
    }

    std::unique_ptr<zg::platform::Process> holder;
};

TEST_F(UpdateFlowBusyLock, InstallsRefusedByAHeldLockAreNoAttemptsAndTheNextCheckInstalls) {
    publish("0.2.0", newLauncherArchive("0.2.0"));
    holdTheLockElsewhere();
    for (int check = 0; check < 4; ++check) {
        SCOPED_TRACE("check " + std::to_string(check));
        makeFlow();
        std::string logged;
        {
            const zg::test::LogCapture log;
            runCheck(true);
            logged = log.text();
        }
        EXPECT_FALSE(flow->restartRequested());
        EXPECT_EQ(zg::services::selfupdate::attemptCount(zg::services::selfupdate::loadUpdateState(*db), "0.2.0"), 0);
        // A wait for the lock, not a failed update.
        EXPECT_NE(logged.find("update to 0.2.0 waits (another process is moving the launcher's files)"),
                  std::string::npos)
            << logged;
        EXPECT_EQ(logged.find("failed"), std::string::npos) << logged;
        EXPECT_TRUE(std::ranges::none_of(toasts, [](const auto& t) { return t.error; })) << "no error was shown";
        std::ifstream in(install / "zenvar-games");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old") << "nothing moved";
    }
    // Free once the last process holding it let go, whichever process that was.
    holder->terminate();
    ASSERT_TRUE(zg::test::folderLockFreeWithin(install, 60s)) << "the holder ended but the lock stays taken";
    holder.reset();
    makeFlow();
    runCheck(true);
    EXPECT_TRUE(flow->restartRequested()) << flow->lastError();
    EXPECT_EQ(zg::services::selfupdate::attemptCount(zg::services::selfupdate::loadUpdateState(*db), "0.2.0"), 1);
}

} // namespace
