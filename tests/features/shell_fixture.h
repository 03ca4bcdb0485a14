#pragma once
// The Shell over the real stack, without a display: the local platform server
// in-process, the real API client, session, facade, database file, download manager,
// game runner and realtime channel, the application model, and a zui::App whose
// window is a stand-in and whose renderer draws nothing. The test thread plays the
// main thread: frame() builds and lays out one frame at the test's own clock.
#include "core/main_queue.h"
#include "core/thread_pool.h"
#include "features/model/app_model.h"
#include "features/shell/shell.h"
#include "platform/desktop/ipc.h"
#include "platform/desktop/network.h"
#include "platform/desktop/process_launcher.h"
#include "platform/desktop/system.h"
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
#include "tests/support/stand_in_window.h"
#include "tests/support/temp_dir.h"
#include "tools/platform-server/local_platform_server.h"
#include "ui/app.h"
#include "ui/sdl/sdl_window.h"
#include "ui/ui.h"
#include "ui/window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zg::test {

// The real system object, except that links are recorded instead of opened in a browser.
class RecordingSystem final : public platform::System {
public:
    explicit RecordingSystem(std::unique_ptr<platform::System> real) : real_(std::move(real)) {}
    platform::Paths paths() const override { return real_->paths(); }
    std::string platformId() const override { return real_->platformId(); }
    std::string deviceName() const override { return real_->deviceName(); }
    std::string locale() const override { return real_->locale(); }
    std::expected<void, Error> openUrl(const std::string& url) const override {
        opened.push_back(url);
        if (failOpen) return std::unexpected(Error(Error::Kind::Io, "open_failed", "No browser could be started."));
        return {};
    }
    std::expected<std::uint64_t, Error> freeDiskSpace(const std::filesystem::path& path) const override {
        return real_->freeDiskSpace(path);
    }
    std::expected<void, Error> setLaunchAtLogin(bool enable) const override { return real_->setLaunchAtLogin(enable); }
    std::uint64_t memoryUsage() const override { return real_->memoryUsage(); }

    mutable std::vector<std::string> opened;
    bool failOpen = false;

private:
    std::unique_ptr<platform::System> real_;
};

class ShellWorld {
public:
    // `realWindow`: an SDL window on the display with the OpenGL renderer, for pictures;
    // frames then follow the real clock.
    explicit ShellWorld(tools::ServerOptions options = quietServerOptions(), int width = 1440, int height = 900,
                        bool realWindow = false)
        : server(std::move(options)), real(realWindow) {
        if (!real) ::setenv("ZUI_RENDERER", "noop", 1);
        started = server.start().has_value();
        auto recording = std::make_unique<RecordingSystem>(platform::desktop::makeSystemWithOptions(profileIn(dir.path())));
        browser = recording.get();
        system = std::move(recording);
        std::filesystem::create_directories(dir / "data");
        db = std::move(*services::LocalDb::open(dir / "data" / "launcher.db"));
        api = std::make_unique<services::ApiClient>(*http, apiConfigFor(server));
        auth = std::make_unique<services::AuthSession>(*api, secrets);
        platformApi = std::make_unique<services::PlatformApi>(*api);
        downloads = std::make_unique<services::DownloadManager>(*api, *db, *system, services::DownloadSettings{},
                                                                trustedKeysOf(server));
        runner = std::make_unique<services::GameRunner>(*api, *auth, *db, *launcher, *ipc);
        realtime = std::make_unique<services::Realtime>(*api, *auth, *sockets);

        std::unique_ptr<zui::Window> window;
        if (real) {
            zui::sdl::WindowConfig config;
            config.title = "Zenvar Games";
            config.width = width;
            config.height = height;
            if (auto made = zui::sdl::createWindow(config)) window = std::move(*made);
        } else {
            auto standIn = std::make_unique<StandInWindow>();
            standIn->width = width;
            standIn->height = height;
            win = standIn.get();
            window = std::move(standIn);
        }
        auto ready = app.init(std::move(window), testAppConfig(dir));
        initError = ready ? "" : ready.error().message;
        if (app.ui && !real) app.ui->clock = [this] { return now; };
        if (app.window && real) app.window->show();

        features::AppModel::Services services;
        services.platformApi = platformApi.get();
        services.authSession = auth.get();
        services.localDb = db.get();
        services.downloadManager = downloads.get();
        services.gameRunner = runner.get();
        services.realtime = realtime.get();
        services.system = system.get();
        model = std::make_unique<features::AppModel>(services, [this] {
            if (app.ui) app.ui->rebuildRequested = true;
        });
        authListener = auth->subscribe([this](services::AuthState state) { model->onAuthStateChanged(state); });
        downloads->setListener([this](const services::JobSnapshot& job) {
            if (shell) shell->onDownloadEvent(job);
        });
        runner->setExitListener([this](const std::string& id, int code, long long played) {
            if (shell) shell->onGameExited(id, code, played);
        });
        // As the launcher wires them: neither changes a game's folder under the other.
        downloads->setRunningGames(runner.get());
        runner->setLaunchGate(downloads.get());
    }

    ~ShellWorld() {
        shell.reset();
        if (auth) auth->unsubscribe(authListener);
        if (realtime) realtime->stop();
        if (api) api->cancelAll();
        model.reset();
        app.shutdown();
        downloads->setRunningGames(nullptr);
        runner->setLaunchGate(nullptr);
        realtime.reset();
        runner.reset();
        downloads.reset();
        platformApi.reset();
        auth.reset();
        api.reset();
        server.stop();
    }

    // Makes the Shell (after the test has set up hooks) and runs the first frame.
    features::Shell& makeShell(features::Shell::Hooks hooks = {}) {
        shell = std::make_unique<features::Shell>(app, *model, std::move(hooks));
        app.ui->buildHook = [this](zui::Ui& ui) { shell->build(ui); };
        app.ui->commandHook = [this](std::string_view word) { (void)shell->onCommand(word); };
        app.ui->rebuildRequested = true;
        frame();
        return *shell;
    }

    // One frame at the test's clock, `stepMs` later than the last.
    void frame(double stepMs = 16) {
        now += stepMs;
        if (real) {
            app.pump(1);
        } else {
            app.ui->frame(now);
        }
        noteToasts();
    }
    // Toasts expire on the test's clock, which runs fast while a test waits: every toast
    // shown is remembered so a check never depends on how long a wait took.
    void noteToasts() {
        if (!shell) return;
        for (auto const& t : shell->toasts.toasts)
            if (std::ranges::find(seenToastIds, t.id) == seenToastIds.end()) {
                seenToastIds.push_back(t.id);
                seenToasts.push_back(t);
            }
    }
    // Drains posted results and builds frames until `done` holds.
    // The tree of the last frame then reflects everything delivered so far.
    bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = kWaitLimit) {
        bool const held = pumpUntil([&] {
            rebuild();
            return done();
        }, limit);
        rebuild();
        return held;
    }
    // Until every request is answered and every answer delivered, follow-ups included.
    bool untilQuiet() {
        return until([] {
            ThreadPool* io = ioPool();
            return io->pending() == 0 && io->active() == 0 && mainQueue().drain() == 0 && io->pending() == 0 &&
                   io->active() == 0;
        });
    }
    void rebuild() {
        app.ui->rebuildRequested = true;
        frame();
    }

    // The first catalogue page, read straight from the server into the model.
    bool loadCatalog() {
        std::optional<Result<model::Page<model::GameSummary>>> page;
        platformApi->catalog(services::CatalogQuery{}, [&](auto result) { page = std::move(result); });
        if (!until([&] { return page.has_value(); }) || !page->has_value()) return false;
        model->catalog.value = (*page)->items;
        model->catalog.ready = true;
        return true;
    }

    // A game of the loaded catalogue page, and the product its Buy button sells.
    zg::model::GameSummary catalogGame(std::string const& gameId) const {
        for (auto const& g : model->catalog.value)
            if (g.id == gameId) return g;
        ADD_FAILURE() << "no game " << gameId;
        return {};
    }
    zg::model::Product productOf(std::string const& gameId) const {
        zg::model::GameSummary const game = catalogGame(gameId);
        if (!game.price) {
            ADD_FAILURE() << "no priced game " << gameId;
            return {};
        }
        zg::model::Product p;
        p.id = game.price->product_id;
        p.game_id = game.id;
        p.kind = "game";
        p.name = game.name;
        p.price = *game.price;
        return p;
    }

    bool signIn(std::string const& login, std::string const& password) {
        return signInAndWait(*auth, login, password, [this](std::function<bool()> const& done) {
                   return until(done);
               }).has_value();
    }
    bool signInDemo() { return signIn(tools::LocalPlatformServer::kDemoEmail, server.demoPassword()); }

    zui::Node* node(std::string const& id) const { return app.ui ? app.ui->find(id) : nullptr; }
    bool has(std::string const& id) const { return node(id) != nullptr; }
    std::string textOf(std::string const& id) const {
        zui::Node const* n = node(id);
        return n ? n->text : std::string("<no node " + id + ">");
    }
    // Activates a node the way a click does, then builds the next frame.
    void press(std::string const& id) {
        zui::Node* n = node(id);
        ASSERT_TRUE(n) << "no node " << id;
        ASSERT_TRUE(n->extrasOrEmpty().onClick) << id << " is not clickable";
        ASSERT_FALSE(n->disabled) << id << " is disabled";
        auto click = n->extrasOrEmpty().onClick;
        click();
        frame();
    }
    // A key press (with Shift or Ctrl held), a gamepad button press and release: each as the
    // window hands it over, at the test's clock, with no frame after it.
    void sendKey(zui::Key k, bool shift = false, bool ctrl = false) {
        zui::InputEvent e;
        e.type = zui::EventType::KeyDown;
        e.key = k;
        e.shift = shift;
        e.ctrl = ctrl;
        app.ui->handle(e, now);
    }
    void sendPad(zui::PadButton b) {
        zui::InputEvent e;
        e.type = zui::EventType::PadButtonDown;
        e.padButton = b;
        app.ui->handle(e, now);
        e.type = zui::EventType::PadButtonUp;
        app.ui->handle(e, now);
    }
    // A key press, a gamepad button press and release, typed text: each as the window
    // hands it over, then the next frame.
    void keyDown(zui::Key k) {
        sendKey(k);
        rebuild();
    }
    void padPress(zui::PadButton b) {
        sendPad(b);
        rebuild();
    }
    void typeText(std::string const& text) {
        zui::InputEvent e;
        e.type = zui::EventType::Text;
        e.text = text;
        app.ui->handle(e, now);
        rebuild();
    }
    // Every toast shown so far, oldest first.
    std::vector<std::string> toastTitles() {
        noteToasts();
        std::vector<std::string> titles;
        for (auto const& t : seenToasts) titles.push_back(t.title);
        return titles;
    }
    zui::Toast lastToast() {
        noteToasts();
        return seenToasts.empty() ? zui::Toast{} : seenToasts.back();
    }
    bool toasted(std::string const& title) {
        for (auto const& t : toastTitles())
            if (t == title) return true;
        return false;
    }

    Pools pools;
    TempDir dir;
    tools::LocalPlatformServer server;
    bool started = false;
    std::unique_ptr<platform::System> system;
    RecordingSystem* browser = nullptr;
    std::unique_ptr<services::LocalDb> db;
    std::unique_ptr<platform::HttpTransport> http = platform::desktop::makeHttpTransport("zg-tests/1");
    std::unique_ptr<platform::WebSocketFactory> sockets = platform::desktop::makeWebSocketFactory("zg-tests/1");
    MemoryStore secrets;
    std::unique_ptr<platform::ProcessLauncher> launcher = platform::desktop::makeProcessLauncher();
    std::unique_ptr<platform::Ipc> ipc = platform::desktop::makeIpc();
    std::unique_ptr<services::ApiClient> api;
    std::unique_ptr<services::AuthSession> auth;
    std::unique_ptr<services::PlatformApi> platformApi;
    std::unique_ptr<services::DownloadManager> downloads;
    std::unique_ptr<services::GameRunner> runner;
    std::unique_ptr<services::Realtime> realtime;
    zui::App app;
    StandInWindow* win = nullptr;
    std::string initError;
    std::unique_ptr<features::AppModel> model;
    std::unique_ptr<features::Shell> shell;
    int authListener = 0;
    double now = 1000;
    bool real = false;
    std::vector<int> seenToastIds;
    std::vector<zui::Toast> seenToasts;
};

} // namespace zg::test
