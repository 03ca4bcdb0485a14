// A game and an update of it over the local platform server, wired as the launcher wires them
// (the runner asks the download manager before a launch, the manager asks the runner before a
// swap): a launch while the swap replaces the folder is refused, and a game started after the
// update's first running check but before its swap makes the swap refuse, keeping the folder
// the game runs from and the downloaded build for the next run.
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
#include "tests/support/held_rename.h"
#include "tests/support/local_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>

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
        // The demo game stays up until it is stopped.
        auto record = db->install(kGame);
        ASSERT_TRUE(record);
        record->args = {"--idle", "30"};
        ASSERT_TRUE(db->saveInstall(*record));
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
        test::HeldRename hold(meta() / "rollback" / kGame);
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
        test::HeldRename hold(meta() / "staging" / kGame);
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

} // namespace
