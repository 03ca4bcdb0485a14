/*
 * Gives each test a complete stack of its own and the steps to drive it. SetUp() builds from the
 * server up to the services but makes no model; a test then calls buildModel(), restore(),
 * signIn() and settled(), in that order. Answers reach the model on the test's own thread while
 * the main queue is pumped, so state can be checked between a call and its answer. Resetting the
 * model and calling stopServices() and startServices() imitates a program restart, because
 * database, server and secure store stay in place.
 */
#pragma once
// The application model over real services: the local platform server in-process,
// the libcurl transport and WebSocket, a session over an in-memory secure store, a
// real database file, the download manager, game runner and realtime channel.
#include "core/main_queue.h"
#include "core/thread_pool.h"
#include "features/model/app_model.h"
#include "platform/desktop/ipc.h"
#include "platform/desktop/network.h"
#include "platform/desktop/process_launcher.h"
#include "platform/system.h"
#include "services/api_client.h"
#include "services/auth_session.h"
#include "services/download_manager.h"
#include "services/game_runner.h"
#include "services/local_db.h"
#include "services/platform_api.h"
#include "services/realtime.h"
#include "tests/services/memory_store.h"
#include "tests/support/local_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_dir.h"
#include "tools/platform-server/local_platform_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zg::test {

// Fixed answers in place of the real machine: opening a URL or setting launch at login reports
// success and does nothing, and each path lies under the given base directory.
class ModelTestSystem final : public platform::System {
public:
    explicit ModelTestSystem(std::filesystem::path base) : base_(std::move(base)) {}
    platform::Paths paths() const override { return {base_ / "data", base_ / "cache", base_ / "library", base_ / "res"}; }
    std::string platformId() const override { return "linux-x64"; }
    std::string deviceName() const override { return "model test"; }
    std::string locale() const override { return "en-US"; }
    std::expected<void, Error> openUrl(const std::string&) const override { return {}; }
    std::expected<std::uint64_t, Error> freeDiskSpace(const std::filesystem::path&) const override {
        // 2 to the power 40 bytes is 1 TiB, ample for a test download. The ull suffix is needed,
        // since shifting a 32-bit int by 40 is undefined.
        return 1ull << 40;
    }
    std::expected<void, Error> setLaunchAtLogin(bool) const override { return {}; }
    std::uint64_t memoryUsage() const override { return 0; }

private:
    std::filesystem::path base_;
};

class ModelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<tools::LocalPlatformServer>(quietServerOptions());
        auto started = server->start();
        ASSERT_TRUE(started) << started.error().message;
        transport = platform::desktop::makeHttpTransport("zg-model-tests/1");
        sockets = platform::desktop::makeWebSocketFactory("zg-model-tests/1");
        launcher = platform::desktop::makeProcessLauncher();
        ipc = platform::desktop::makeIpc();
        system = std::make_unique<ModelTestSystem>(dir.path());
        services::ApiConfig config;
        // The address is read after start() has succeeded, and the client is built from this
        // config, so the server has to come first.
        config.baseUrl = server->baseUrl();
        client = std::make_unique<services::ApiClient>(*transport, config);
        auto opened = services::LocalDb::open(dir / "launcher.db");
        ASSERT_TRUE(opened) << opened.error().message;
        db = std::move(*opened);
        startServices();
    }

    // GoogleTest calls this even when SetUp() stopped at a failed assertion, so the services may
    // be null here. The model goes first because it holds plain pointers to them, and the client
    // outlives the services built on it.
    void TearDown() override {
        model.reset();
        stopServices();
        client.reset();
        if (server) server->stop();
    }

    // A program start: the services over the same database, server and secure store.
    void startServices() {
        // The session comes first because the runner and the realtime channel take a reference to
        // it. It reads the same store as before, which is how a later start can restore a sign-in.
        session = std::make_unique<services::AuthSession>(*client, store);
        api = std::make_unique<services::PlatformApi>(*client);
        services::DownloadSettings downloadSettings;
        downloadSettings.libraryDir = dir / "library";
        downloads = std::make_unique<services::DownloadManager>(*client, *db, *system, downloadSettings,
                                                                std::vector<services::TrustedKey>{});
        runner = std::make_unique<services::GameRunner>(*client, *session, *db, *launcher, *ipc);
        realtime = std::make_unique<services::Realtime>(*client, *session, *sockets);
    }
    // Services go in the reverse order of their making. The listener is unsubscribed while the
    // session still exists, and its id is cleared so that a second call does nothing.
    void stopServices() {
        if (session && listener) session->unsubscribe(*listener);
        listener.reset();
        if (realtime) realtime->stop();
        realtime.reset();
        runner.reset();
        downloads.reset();
        api.reset();
        session.reset();
    }

    // These are borrowed pointers. After stopServices() they dangle, so a model must be gone by
    // then and a new one built after the next start.
    features::AppModel::Services modelServices() {
        features::AppModel::Services s;
        s.platformApi = api.get();
        s.authSession = session.get();
        s.localDb = db.get();
        s.downloadManager = downloads.get();
        s.gameRunner = runner.get();
        s.realtime = realtime.get();
        s.system = system.get();
        return s;
    }

    // The model as main builds it: settings loaded, listeners wired, cache shown.
    void buildModel() {
        model = std::make_unique<features::AppModel>(modelServices(), [this] { ++redraws; });
        model->loadSettings();
        model->toastSink = [this](std::string title, std::string body, int kind, std::string) {
            toasts.push_back({std::move(title), std::move(body), kind});
        };
        // The subscription id is kept for stopServices(). Both listeners are wired before a test
        // can call restore() or signIn(), so no state change of those is missed.
        listener = session->subscribe([this](services::AuthState state) { model->onAuthStateChanged(state); });
        realtime->setEventListener(
            [this](const std::string& type, const nlohmann::json& data) { model->handleEvent(type, data); });
        model->loadCached();
    }

    // The session finishing its sign-in is not enough: the model learns of it through the
    // listener, so this also waits for isSignedIn(). On failure the error is recorded and the wait
    // is skipped.
    bool signIn(const std::string& login) {
        auto user = signInAndWait(*session, login, server->demoPassword());
        if (!user) ADD_FAILURE() << user.error().message;
        return user && pumpUntil([&] { return model->isSignedIn(); });
    }

    // True means the restore callback ran, not that a user was found. The model must be built
    // first, as the callback uses it.
    bool restore() {
        bool done = false;
        session->restore([&] {
            model->onRestoreFinished();
            done = true;
        });
        return pumpUntil([&] { return done; });
    }

    // Every data set the sign-in reaction loads has its answer.
    bool settled() {
        // A failed load also counts as settled, since the flags alone are read. Slots keyed by id,
        // sessions and privacy are not covered and need their own pumpUntil().
        return pumpUntil([&] {
            const auto& m = *model;
            return !m.library.loading && !m.catalog.loading && !m.categories.loading && !m.seriesList.loading &&
                   !m.friends.loading && !m.friendRequests.loading && !m.blocked.loading &&
                   !m.notifications.loading && !m.announcements.loading && !m.recentAchievements.loading &&
                   !m.wishlist.loading && !m.orders.loading;
        });
    }

    // Finishes every request and cache write still under way and delivers their answers:
    // the io pool runs what it holds and stops. The last step of a test.
    void finishBackgroundWork() {
        ioPool()->shutdown();
        // A delivered answer may queue further work on the main queue, so draining repeats until a
        // pass runs nothing.
        while (mainQueue().drain() > 0) {
        }
    }

    // Cache keys are the method and the path without the server's version prefix: "/library" is
    // looked up as "GET /library", while the server counts it under "/v1/library".
    bool cached(const std::string& path) { return db->cacheGet("GET " + path).has_value(); }

    struct Toast {
        std::string title;
        std::string body;
        int kind = 0;
        friend bool operator==(const Toast&, const Toast&) = default;
    };

    // Members are destroyed in reverse order, so the pools outlast everything below them. The
    // directory likewise outlasts the database, which TearDown() leaves open.
    Pools pools;
    TempDir dir;
    std::unique_ptr<tools::LocalPlatformServer> server;
    std::unique_ptr<platform::HttpTransport> transport;
    std::unique_ptr<platform::WebSocketFactory> sockets;
    std::unique_ptr<platform::ProcessLauncher> launcher;
    std::unique_ptr<platform::Ipc> ipc;
    std::unique_ptr<platform::System> system;
    MemoryStore store;
    std::unique_ptr<services::ApiClient> client;
    std::unique_ptr<services::LocalDb> db;
    std::unique_ptr<services::AuthSession> session;
    std::unique_ptr<services::PlatformApi> api;
    std::unique_ptr<services::DownloadManager> downloads;
    std::unique_ptr<services::GameRunner> runner;
    std::unique_ptr<services::Realtime> realtime;
    std::optional<int> listener;
    std::unique_ptr<features::AppModel> model;
    int redraws = 0;
    std::vector<Toast> toasts;
};

} // namespace zg::test
