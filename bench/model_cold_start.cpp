// Cold start of the application model with a warm response cache, against the local
// platform server over loopback: the time from loadCached to every home-page data set
// shown (from the cache) and fresh (answered by the server), and the requests one
// home-page visit sends per data set (the goal is exactly one each).
#include "core/main_queue.h"
#include "core/thread_pool.h"
#include "features/model/app_model.h"
#include "platform/desktop/ipc.h"
#include "platform/desktop/network.h"
#include "platform/desktop/process_launcher.h"
#include "platform/desktop/secure_store.h"
#include "platform/system.h"
#include "services/api_client.h"
#include "services/auth_session.h"
#include "services/download_manager.h"
#include "services/game_runner.h"
#include "services/local_db.h"
#include "services/platform_api.h"
#include "services/realtime.h"
#include "tools/platform-server/local_platform_server.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Platform stub for the run: the four paths lie under one base directory, and the other answers
// are constants, so they do not vary with the machine.
class BenchSystem final : public zg::platform::System {
public:
    explicit BenchSystem(fs::path base) : base_(std::move(base)) {}
    zg::platform::Paths paths() const override { return {base_ / "data", base_ / "cache", base_ / "library", base_ / "res"}; }
    std::string platformId() const override { return "linux-x64"; }
    std::string deviceName() const override { return "bench"; }
    std::string locale() const override { return "en-US"; }
    std::expected<void, zg::Error> openUrl(const std::string&) const override { return {}; }
    // Answers 2^40 bytes, one TiB, for whatever path is asked about, so how full the real disk is
    // does not enter the result.
    std::expected<std::uint64_t, zg::Error> freeDiskSpace(const fs::path&) const override { return 1ull << 40; }
    std::expected<void, zg::Error> setLaunchAtLogin(bool) const override { return {}; }
    std::uint64_t memoryUsage() const override { return 0; }

private:
    fs::path base_;
};

// The paths of the home page's data sets.
const char* const kHomePaths[] = {"/v1/library",       "/v1/catalog/games",          "/v1/friends",
                                  "/v1/friends/requests", "/v1/notifications",       "/v1/catalog/announcements",
                                  "/v1/me/achievements/recent", "/v1/catalog/series"};

// Runs main-queue work on the calling thread until done() holds. The condition is tested before
// the time limit, so one that already holds returns true without draining; false means 30 seconds
// passed.
bool pump(const std::function<bool()>& done) {
    const auto limit = Clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (Clock::now() > limit) return false;
        // Sleeps only when the drain returned 0, so a busy queue is emptied at full speed and an
        // idle wait does not spin. The nap can add about 0.1 ms to a measured time.
        if (zg::mainQueue().drain() == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// Looks at ready alone, so data that came from the cache counts. The eight slots are the data sets
// whose paths kHomePaths lists.
bool homeShown(const zg::features::AppModel& m) {
    return m.library.ready && m.catalog.ready && m.friends.ready && m.friendRequests.ready &&
           m.notifications.ready && m.announcements.ready && m.recentAchievements.ready && m.seriesList.ready;
}

// A slot filled from the cache is ready too, so ready is not enough: the data must also not be
// marked as cached, and no load may still be running.
template <class Slot>
bool fresh(const Slot& slot) {
    return slot.ready && !slot.loading && !slot.fromCache;
}

bool homeFresh(const zg::features::AppModel& m) {
    return fresh(m.library) && fresh(m.catalog) && fresh(m.friends) && fresh(m.friendRequests) &&
           fresh(m.notifications) && fresh(m.announcements) && fresh(m.recentAchievements) && fresh(m.seriesList);
}

// One Rig outlives many calls of start(), so the server, the database and the secret store carry
// over from visit to visit. That is what keeps the cache warm. The client is built on *transport,
// so the transport is declared before it.
struct Rig {
    // The process id in the name keeps two benchmark processes running at once out of each other's
    // database and secrets.
    fs::path dir = fs::temp_directory_path() / ("zg-bench-model-" + std::to_string(::getpid()));
    std::unique_ptr<zg::tools::LocalPlatformServer> server;
    std::unique_ptr<zg::platform::HttpTransport> transport;
    std::unique_ptr<zg::platform::WebSocketFactory> sockets;
    std::unique_ptr<zg::platform::ProcessLauncher> launcher;
    std::unique_ptr<zg::platform::Ipc> ipc;
    std::unique_ptr<zg::platform::SecureStore> store;
    std::unique_ptr<BenchSystem> system;
    std::unique_ptr<zg::services::ApiClient> client;
    std::unique_ptr<zg::services::LocalDb> db;

    Rig() {
        zg::initThreadPools(8, 2);
        fs::create_directories(dir);
        zg::tools::ServerOptions options;
        options.passwordHashIterations = 2000;
        options.logRequests = false;
        options.buildDemoGames = false;
        server = std::make_unique<zg::tools::LocalPlatformServer>(options);
        if (!server->start()) std::abort();
        transport = zg::platform::desktop::makeHttpTransport("zg-bench/1");
        sockets = zg::platform::desktop::makeWebSocketFactory("zg-bench/1");
        launcher = zg::platform::desktop::makeProcessLauncher();
        ipc = zg::platform::desktop::makeIpc();
        zg::platform::desktop::SecureStoreOptions storeOptions;
        storeOptions.keySource = zg::platform::desktop::StoreKeySource::KeyFile;
        store = zg::platform::desktop::makeSecureStore(dir / "secrets", storeOptions);
        system = std::make_unique<BenchSystem>(dir);
        zg::services::ApiConfig config;
        // Read after start() has succeeded, so the client is pointed at the running server.
        config.baseUrl = server->baseUrl();
        client = std::make_unique<zg::services::ApiClient>(*transport, config);
        auto opened = zg::services::LocalDb::open(dir / "launcher.db");
        if (!opened) std::abort();
        db = std::move(*opened);
    }
    // Takes things down from the user to the used: the client goes before the server it talks to,
    // then the thread pools, and the directory last.
    ~Rig() {
        client.reset();
        server->stop();
        zg::shutdownThreadPools();
        std::error_code ignored;
        // The error_code overload reports a failed removal instead of throwing, which would end
        // the program inside a destructor.
        fs::remove_all(dir, ignored);
    }
};

// One program start: services, model, cache fill, restore; returns once the home page
// is fresh, with the times of both milestones.
struct Visit {
    // Stays 0 when loadCached did not fill all eight data sets by itself.
    double shownMs = 0;
    double freshMs = 0;
};

// Services and model are locals, so each call begins with new objects, as a new process would, and
// finds only what the rig has kept. With signInFirst it signs in before timing; without it the
// session is restored within the timed part.
Visit start(Rig& rig, bool signInFirst) {
    zg::services::AuthSession session(*rig.client, *rig.store);
    zg::services::PlatformApi api(*rig.client);
    zg::services::DownloadManager downloads(*rig.client, *rig.db, *rig.system, {}, {});
    zg::services::GameRunner runner(*rig.client, session, *rig.db, *rig.launcher, *rig.ipc);
    zg::services::Realtime realtime(*rig.client, session, *rig.sockets);
    zg::features::AppModel::Services services{&api, &session, rig.db.get(), &downloads, &runner, &realtime,
                                             rig.system.get(), nullptr};
    Visit visit;
    {
        zg::features::AppModel model(services, [] {});
        model.loadSettings();
        // Subscribed before sign-in or restore, so the model hears of the state changes either one
        // causes. The listener holds the model by reference and must be removed before the model
        // is destroyed.
        const int listener = session.subscribe([&](zg::services::AuthState s) { model.onAuthStateChanged(s); });
        if (signInFirst) {
            bool done = false;
            session.signIn(zg::tools::LocalPlatformServer::kDemoEmail, rig.server->demoPassword(), "",
                           [&](zg::Result<zg::model::User>) { done = true; });
            pump([&] { return done; });
        }
        // Settings, subscription and any sign-in are done by now, so neither time includes them.
        const auto began = Clock::now();
        model.loadCached();
        // Tested straight after loadCached, with no pump between, so queued work cannot help: the
        // time covers just what loadCached filled in before returning.
        if (homeShown(model)) visit.shownMs = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
        bool restored = signInFirst;
        // The model is told first and the flag set second, so the pump below cannot end on the
        // flag before onRestoreFinished has run.
        if (!signInFirst) session.restore([&] {
            model.onRestoreFinished();
            restored = true;
        });
        pump([&] { return restored && homeFresh(model); });
        // Counted from the same starting point as shownMs, so it includes the cache load and, in a
        // measured visit, the session restore.
        visit.freshMs = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
        session.unsubscribe(listener);
        realtime.stop();
    }
    return visit;
}

void BM_ModelColdStartWarmCache(benchmark::State& state) {
    Rig rig;
    start(rig, true);  // signs in and fills the response cache
    // Waits until the series list can be read back from the database, so the first measured visit
    // does not begin before that answer is stored.
    pump([&] { return rig.db->cacheGet("GET /catalog/series").has_value(); });
    double shown = 0, freshTotal = 0, requests = 0, worstPerSet = 0;
    for (auto _ : state) {
        std::vector<int> before;
        // The server's counts run on across visits, so each visit needs its own starting values: 5
        // before and 6 after means one request.
        for (const char* path : kHomePaths) before.push_back(rig.server->requestCount(path));
        const Visit visit = start(rig, false);
        state.SetIterationTime(visit.freshMs / 1000.0);
        shown += visit.shownMs;
        freshTotal += visit.freshMs;
        for (std::size_t i = 0; i < std::size(kHomePaths); ++i) {
            const int sent = rig.server->requestCount(kHomePaths[i]) - before[i];
            // Sums over paths and visits. With one request each, 20 visits to 8 paths give 160,
            // and 160 / 20 = 8 per visit, equal to home_data_sets.
            requests += sent;
            // Keeps the highest count for one path in one visit, which shows a repeated request
            // that the average would blur.
            worstPerSet = std::max(worstPerSet, static_cast<double>(sent));
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["shown_from_cache_ms"] = shown / n;
    state.counters["all_fresh_ms"] = freshTotal / n;
    state.counters["home_requests_per_visit"] = requests / n;
    state.counters["home_data_sets"] = static_cast<double>(std::size(kHomePaths));
    state.counters["max_requests_per_data_set"] = worstPerSet;
}
// Manual time takes the value given to SetIterationTime, which leaves out building and destroying
// the services and reading the request counts.
BENCHMARK(BM_ModelColdStartWarmCache)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
