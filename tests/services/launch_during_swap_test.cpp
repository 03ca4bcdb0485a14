// A game and an update of it over the local platform server, wired as the launcher wires them
// (the runner asks the download manager before a launch, the manager asks the runner before a
// swap): a launch while the swap replaces the folder is refused, and a game started after the
// update's first running check but before its swap makes the swap refuse, keeping the folder
// the game runs from and the downloaded build for the next run. An uninstall and the next
// start's recovery of a cut-off swap hold launches off the same way while they move the
// folder, and a game already running keeps its folder from recovery.
#include "platform/desktop/ipc.h"
#include "platform/desktop/network.h"
#include "platform/desktop/process_launcher.h"
#include "platform/desktop/system.h"
#include "services/api_client.h"
#include "services/auth_session.h"
#include "services/download_manager.h"
#include "services/game_runner.h"
#include "services/local_db.h"
#include "tests/services/memory_store.h"
#include "tests/support/held_file_op.h"
#include "tests/support/local_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/process_tree.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using namespace zg;
using services::JobSnapshot;
using services::JobState;
using services::RunningGame;

constexpr char kGame[] = "g_starter";

class LaunchDuringSwap : public ::testing::Test {
protected:
    void SetUp() override {
        // The game's job outlives the call that started it; as its subreaper the test finds all
        // of it at its end.
        ASSERT_TRUE(test::adoptOrphans());
        ASSERT_TRUE(server.start());
        system = platform::desktop::makeSystemWithOptions(test::profileIn(dir.path()));
        fs::create_directories(dir / "data");
        db = std::move(*services::LocalDb::open(dir / "data" / "launcher.db"));
        api = std::make_unique<services::ApiClient>(*http, test::apiConfigFor(server));
        auth = std::make_unique<services::AuthSession>(*api, secrets);
        auto user = test::signInAndWait(*auth, tools::LocalPlatformServer::kDemoEmail, server.demoPassword());
        ASSERT_TRUE(user) << user.error().message;
        db->setUser(user->id);
        downloads = std::make_unique<services::DownloadManager>(*api, *db, *system, services::DownloadSettings{},
                                                                test::trustedKeysOf(server));
        runner = std::make_unique<services::GameRunner>(*api, *auth, *db, *launcher, *ipc);
        runner->setExitListener([this](const std::string&, int, long long) { ++exits; });
        downloads->setRunningGames(runner.get());
        runner->setLaunchGate(downloads.get());

        ASSERT_EQ(install().state, JobState::Installed);
        auto record = db->install(kGame);
        ASSERT_TRUE(record);
        keepTheGameUp();
        gameDir = record->install_dir;
        executable = gameDir / record->executable;
    }
    void TearDown() override {
        if (runner && runner->isRunning(kGame)) {
            runner->stop(kGame);
            test::pumpUntil([&] { return exits > 0; });
        }
        if (downloads) downloads->setRunningGames(nullptr);
        if (runner) runner->setLaunchGate(nullptr);
        runner.reset();
        downloads.reset();
        auth.reset();
        api.reset();
        server.stop();
        const std::vector<pid_t> left = test::endAllDescendants();
        EXPECT_TRUE(left.empty()) << "still running after being killed:\n" << test::describeProcesses(left);
    }

    // The demo game stays up until it is stopped; an update writes the manifest's arguments
    // into the record again, so a test that launches after one calls this again.
    void keepTheGameUp() {
        auto record = db->install(kGame);
        ASSERT_TRUE(record);
        record->args = {"--idle", "30"};
        ASSERT_TRUE(db->saveInstall(*record));
    }
    std::optional<JobSnapshot> job() const {
        for (const auto& s : downloads->jobs())
            if (s.gameId == kGame) return s;
        return std::nullopt;
    }
    bool finished() const {
        auto s = job();
        return s && services::isFinished(s->state);
    }
    // Queues an install (an update once the game is installed) and waits for its end.
    JobSnapshot install() {
        downloads->install(kGame, "Starter Sprint");
        EXPECT_TRUE(test::pumpUntil([&] { return finished(); }, std::chrono::seconds(60)));
        return job().value_or(JobSnapshot{});
    }
    Result<RunningGame> launch() {
        std::optional<Result<RunningGame>> started;
        runner->launch(kGame, [&](Result<RunningGame> r) { started = std::move(r); });
        EXPECT_TRUE(test::pumpUntil([&] { return started.has_value(); }));
        return started ? *started : fail(Error::Kind::Internal, "no_answer", "the launch was not answered");
    }
    fs::path meta() const { return dir / "Library" / ".zg"; }
    // What a swap cut off after the installed folder went aside leaves (here the previous
    // version is a copy of the installed one); returns its journal.
    fs::path cutOffSwap() const {
        const fs::path rollback = meta() / "rollback" / kGame;
        fs::create_directories(rollback.parent_path());
        fs::copy(gameDir, rollback, fs::copy_options::recursive);
        const fs::path journal = services::journalPath(dir / "Library", kGame);
        fs::create_directories(journal.parent_path());
        std::ofstream(journal) << nlohmann::json{{"v", 1},
                                                 {"game_id", kGame},
                                                 {"build_id", "b-cut-off"},
                                                 {"step", "old_moved"},
                                                 {"had_old", true},
                                                 {"game_dir", gameDir.string()},
                                                 {"staging_dir", (meta() / "staging" / kGame).string()},
                                                 {"rollback_dir", rollback.string()}}
                                      .dump();
        return journal;
    }

    test::Pools pools;
    test::TempDir dir;
    tools::LocalPlatformServer server{test::quietServerOptions(true)};
    std::unique_ptr<platform::System> system;
    std::unique_ptr<services::LocalDb> db;
    std::unique_ptr<platform::HttpTransport> http = platform::desktop::makeHttpTransport("zg-tests/1");
    test::MemoryStore secrets;
    std::unique_ptr<platform::ProcessLauncher> launcher = platform::desktop::makeProcessLauncher();
    std::unique_ptr<platform::Ipc> ipc = platform::desktop::makeIpc();
    std::unique_ptr<services::ApiClient> api;
    std::unique_ptr<services::AuthSession> auth;
    std::unique_ptr<services::DownloadManager> downloads;
    std::unique_ptr<services::GameRunner> runner;
    int exits = 0;
    fs::path gameDir, executable;
};

TEST_F(LaunchDuringSwap, APlayPressedWhileTheSwapRunsIsRefusedAndWorksOnceItEnds) {
    {
        // The swap's first step: the installed folder is about to be moved aside.
        test::HeldFileOp hold(meta() / "rollback" / kGame, test::HeldFileOp::Match::RenameOnto);
        downloads->install(kGame, "Starter Sprint");
        ASSERT_TRUE(test::pumpUntil([&] { return hold.held(); }, std::chrono::seconds(60)));
        EXPECT_EQ(job()->state, JobState::Installing);
        EXPECT_TRUE(job()->isUpdate);

        auto refused = launch();
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, "update_in_progress");
        EXPECT_EQ(refused.error().message, "The game is being updated; you can play it as soon as the update is done");
        EXPECT_FALSE(runner->isRunning(kGame));
        EXPECT_TRUE(runner->running().empty());

        hold.release();
        ASSERT_TRUE(test::pumpUntil([&] { return finished(); }, std::chrono::seconds(60)));
    }
    ASSERT_EQ(job()->state, JobState::Installed) << job()->error.message;
    EXPECT_FALSE(fs::exists(meta() / "rollback" / kGame));

    keepTheGameUp();
    auto started = launch();
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_TRUE(runner->isRunning(kGame));
}

TEST_F(LaunchDuringSwap, AGameStartedBeforeTheSwapMakesTheSwapRefuseAndKeepsItsFolder) {
    const auto recordBefore = db->install(kGame);
    ASSERT_TRUE(recordBefore);
    {
        // After the update's first running check, before its swap: the new build is moved
        // to its staging place, and the game is not running yet.
        test::HeldFileOp hold(meta() / "staging" / kGame, test::HeldFileOp::Match::RenameOnto);
        downloads->install(kGame, "Starter Sprint");
        ASSERT_TRUE(test::pumpUntil([&] { return hold.held(); }, std::chrono::seconds(60)));

        auto started = launch();
        ASSERT_TRUE(started) << started.error().message;
        ASSERT_TRUE(runner->isRunning(kGame));

        hold.release();
        ASSERT_TRUE(test::pumpUntil([&] { return finished(); }, std::chrono::seconds(60)));
    }
    const JobSnapshot refused = *job();
    EXPECT_EQ(refused.state, JobState::Failed);
    EXPECT_EQ(refused.error.code, "in_use");
    // The game's folder was never moved: the running process still has its executable where
    // it started it, and no swap is left half done.
    EXPECT_TRUE(runner->isRunning(kGame));
    EXPECT_TRUE(fs::exists(executable));
    EXPECT_FALSE(fs::exists(meta() / "rollback" / kGame));
    EXPECT_FALSE(fs::exists(services::journalPath(dir / "Library", kGame)));
    EXPECT_EQ(db->install(kGame)->install_dir, recordBefore->install_dir);

    // Once the game has ended, the update goes through without fetching again what it had.
    runner->stop(kGame);
    ASSERT_TRUE(test::pumpUntil([&] { return exits > 0; }, std::chrono::seconds(30)));
    const int chunksBefore = server.requestCount("/v1/content/chunks/*");
    EXPECT_EQ(install().state, JobState::Installed) << job()->error.message;
    EXPECT_EQ(server.requestCount("/v1/content/chunks/*"), chunksBefore);
}

TEST_F(LaunchDuringSwap, APlayPressedWhileAnUninstallRunsIsRefused) {
    std::optional<Result<bool>> removed;
    {
        // After the uninstall's running check, before the row and the folder go: its journal
        // is being written.
        fs::path journalDraft = services::uninstallJournalPath(dir / "Library", kGame);
        journalDraft += ".tmp";
        test::HeldFileOp hold(journalDraft);
        downloads->uninstall(kGame, [&](Result<bool> r) { removed = std::move(r); });
        ASSERT_TRUE(test::pumpUntil([&] { return hold.held(); }));

        auto refused = launch();
        ASSERT_FALSE(refused) << "a game started from a folder its uninstall is taking away";
        EXPECT_EQ(refused.error().code, "uninstall_in_progress");
        EXPECT_EQ(refused.error().message, "The game is being uninstalled");
        EXPECT_FALSE(runner->isRunning(kGame));

        hold.release();
        ASSERT_TRUE(test::pumpUntil([&] { return removed.has_value(); }));
    }
    ASSERT_TRUE(*removed) << removed->error().message;
    EXPECT_FALSE(fs::exists(gameDir));
    EXPECT_FALSE(db->install(kGame));
    auto afterwards = launch();
    ASSERT_FALSE(afterwards);
    EXPECT_EQ(afterwards.error().code, "not_installed");
}

// A swap cut off after the installed folder went aside: the next start's recovery puts the
// previous version back, and no game starts from the folder while it does.
TEST_F(LaunchDuringSwap, APlayPressedWhileRecoveryRestoresTheFolderIsRefusedAndWorksOnceItEnds) {
    const fs::path rollback = meta() / "rollback" / kGame;
    const fs::path journal = cutOffSwap();
    {
        // Recovery's first step: the folder in place goes to the trash.
        test::HeldFileOp hold(gameDir);
        downloads->restoreQueue();
        ASSERT_TRUE(test::pumpUntil([&] { return hold.held(); }, std::chrono::seconds(60)));

        auto refused = launch();
        ASSERT_FALSE(refused) << "a game started from a folder recovery is replacing";
        EXPECT_EQ(refused.error().code, "update_in_progress");
        EXPECT_FALSE(runner->isRunning(kGame));

        hold.release();
        // The journal goes last, then the mark.
        ASSERT_TRUE(test::pumpUntil([&] { return !fs::exists(journal) && downloads->launchAllowed(kGame); },
                                    std::chrono::seconds(60)));
    }
    EXPECT_FALSE(fs::exists(rollback));
    EXPECT_TRUE(fs::exists(executable));
    auto started = launch();
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_TRUE(runner->isRunning(kGame));
}

TEST_F(LaunchDuringSwap, AGameRunningWhenRecoveryComesKeepsItsFolderAndTheJournalWaits) {
    auto started = launch();
    ASSERT_TRUE(started) << started.error().message;
    const auto inode = [](const fs::path& p) {
        struct stat st{};
        return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const auto runningFrom = inode(executable);
    const fs::path journal = cutOffSwap();

    // Recovery runs before the worker's first job; the update queued after it is refused
    // because the game runs, and by then recovery has looked at the journal.
    downloads->restoreQueue();
    const JobSnapshot update = install();
    EXPECT_EQ(update.state, JobState::Failed);
    EXPECT_EQ(update.error.code, "in_use");

    EXPECT_TRUE(runner->isRunning(kGame));
    EXPECT_EQ(inode(executable), runningFrom) << "the running game's folder was replaced";
    EXPECT_TRUE(fs::exists(journal));
    EXPECT_TRUE(fs::exists(meta() / "rollback" / kGame));
}

} // namespace
