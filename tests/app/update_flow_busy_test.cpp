// The update flow while another process holds the update lock (a start still settling, or one
// hung while it held it): each install moves nothing and is no failed attempt, so the version
// is not given up on, and the first check after the lock is free installs it.
#include "app/update_flow.h"
#include "core/encoding.h"
#include "core/trace.h"
#include "platform/desktop/network.h"
#include "platform/desktop/process_launcher.h"
#include "services/local_db.h"
#include "services/selfupdate/staged_update.h"
#include "tests/support/bounded_fifo.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_dir.h"
#include "tools/launcher-release/zip_writer.h"
#include "tools/platform-server/local_platform_server.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using zg::app::UpdateFlow;
using Phase = zg::app::UpdateFlow::Phase;

// Runs the real updater and flow against a local platform server, a database and an install folder
// in a temporary directory. A start of the program is played by makeFlow() followed by runCheck();
// what one start leaves for the next is in the database and the install folder.
class UpdateFlowBusyLock : public ::testing::Test {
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
        // The known content shows later whether an install replaced the file.
        std::ofstream(install / "zenvar-games") << "old";
    }

    void TearDown() override {
        // Set only while a test still has the lock held elsewhere. That process sleeps for up to
        // 600 seconds, so it is ended here if the test did not get that far.
        if (holder) {
            holder->terminate();
            holder->wait(10000);
        }
    }

    // Called again, it replaces both updater and flow, so state kept only in memory is lost, as in
    // a new start. The database is the same one, so recorded attempts carry over.
    void makeFlow() {
        zg::services::selfupdate::UpdaterConfig config;
        config.apiBase = server->baseUrl();
        // Lower than the 0.2.0 that the test publishes, so that release counts as an update.
        config.currentVersion = "0.1.2";
        config.platform = "linux-x64";
        config.appPath = install / "zenvar-games";
        zg::services::TrustedKey key;
        key.keyId = server->keyId();
        // The one trusted key is that of the server being asked. The copy checks no length: the
        // decoded key must fit into publicKey.
        auto bytes = zg::base64Decode(server->publicKeyBase64());
        std::copy(bytes->begin(), bytes->end(), key.publicKey.begin());
        config.trustedKeys = {key};
        updater = std::make_unique<zg::services::selfupdate::Updater>(*transport, *launcher, config);
        UpdateFlow::Hooks hooks;
        hooks.updater = updater.get();
        hooks.db = db.get();
        hooks.redraw = [] {};
        hooks.anyGameRunning = [] { return false; };
        hooks.toast = [](const std::string&, const std::string&, bool) {};
        // Timers are only recorded, never run, so a flow does not check again by itself;
        // runCheck() uses the growing list as a sign that a check has ended.
        hooks.after = [this](double s, std::function<void()> f) { timers.push_back({s, std::move(f)}); };
        hooks.quit = [] {};
        flow = std::make_unique<UpdateFlow>(std::move(hooks));
    }

    void runCheck() {
        // The list is kept across flows, so from the second check on it is not empty, and only
        // growth beyond this size means that the present check scheduled something.
        const std::size_t before = timers.size();
        flow->check(true);
        // A check ends in one of two ways: the flow schedules a later try, or it has installed and
        // asks for a restart. The main loop has to be pumped meanwhile, for up to 60 seconds.
        ASSERT_TRUE(zg::test::pumpUntil([&] { return timers.size() > before || flow->restartRequested(); },
                                        std::chrono::seconds(60)));
    }

    // Another process takes the lock on the install folder and says so once it has it.
    void holdTheLockElsewhere() {
        const fs::path locked = dir / "locked.fifo";
        ASSERT_EQ(::mkfifo(locked.c_str(), 0600), 0);
        zg::platform::LaunchSpec spec;
        spec.executable = "/usr/bin/flock";
        // flock runs the command only once it has the lock on the folder, so "held" cannot be
        // written too early. The sleep then keeps the process going, and the lock with it, through
        // the checks.
        spec.args = {"--exclusive", install.string(), "-c", "echo held > '" + locked.string() + "'; exec sleep 600"};
        auto started = launcher->launch(spec);
        ASSERT_TRUE(started);
        holder = std::move(*started);
        // Reading waits for the other process, so on return the lock is known to be taken. If no
        // answer comes, the replacement text makes the failure readable.
        ASSERT_EQ(zg::test::readFifo(locked).value_or("(the lock was not taken)"), "held\n");
    }

    // Members are destroyed in reverse order: the flow goes before the updater and database it
    // points to, and the updater before the transport and launcher it was built with.
    zg::test::Pools pools;
    zg::test::TempDir dir;
    fs::path install;
    std::unique_ptr<zg::tools::LocalPlatformServer> server;
    std::unique_ptr<zg::platform::HttpTransport> transport;
    std::unique_ptr<zg::platform::ProcessLauncher> launcher;
    std::unique_ptr<zg::services::LocalDb> db;
    std::unique_ptr<zg::services::selfupdate::Updater> updater;
    std::unique_ptr<UpdateFlow> flow;
    std::unique_ptr<zg::platform::Process> holder;
    std::vector<std::pair<double, std::function<void()>>> timers;
};

TEST_F(UpdateFlowBusyLock, InstallsRefusedByAHeldLockAreNoAttemptsAndTheNextCheckInstalls) {
    zg::tools::ZipWriterEntry exe;
    exe.name = "zenvar-games";
    // The new program is a shell script that writes its version to the path given as its second
    // argument.
    exe.data = "#!/bin/sh\nprintf '0.2.0\\n' > \"$2\"\n";
    // A regular file with mode 755, so the unpacked program can be run.
    exe.unixMode = 0100755;
    zg::tools::LauncherReleaseSpec spec;
    spec.version = "0.2.0";
    spec.archive = zg::tools::writeZip({exe});
    server->publishLauncherRelease(spec);
    holdTheLockElsewhere();
    // Each round is a new start against the same database. If a refused install were counted as an
    // attempt, the count would grow from round to round and not stay at 0.
    for (int check = 0; check < 4; ++check) {
        SCOPED_TRACE("check " + std::to_string(check));
        makeFlow();
        runCheck();
        EXPECT_FALSE(flow->restartRequested());
        EXPECT_EQ(zg::services::selfupdate::attemptCount(zg::services::selfupdate::loadUpdateState(*db), "0.2.0"), 0);
        std::ifstream in(install / "zenvar-games");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old") << "nothing moved";
    }
    holder->terminate();
    holder->wait(10000);
    // Cleared so that TearDown does not end the same process a second time.
    holder.reset();
    makeFlow();
    runCheck();
    EXPECT_TRUE(flow->restartRequested()) << flow->lastError();
    // The count is 1 and not 5, so the four refused installs left no trace in the database.
    EXPECT_EQ(zg::services::selfupdate::attemptCount(zg::services::selfupdate::loadUpdateState(*db), "0.2.0"), 1);
}

} // namespace
