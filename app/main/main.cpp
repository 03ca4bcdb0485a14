// The launcher's entry point: one fixed start-up order, one run mode, one shut-down order.
#include "app/broken_pipe.h"
#include "app/diagnostics.h"
#include "app/image_fetch.h"
#include "app/launch_options.h"
#include "app/local_state.h"
#include "app/platform_config.h"
#include "app/profile_folders.h"
#include "app/quit_signals.h"
#include "app/run_modes.h"
#include "app/self_update_start.h"
#include "app/settings_preread.h"
#include "app/shell_wiring.h"
#include "app/ui_script_server.h"
#include "app/update_flow.h"
#include "app/version.h"
#include "app/version_file.h"
#include "app/window_show_requests.h"
#include "core/log.h"
#include "core/main_queue.h"
#include "core/thread_pool.h"
#include "core/trace.h"
#include "features/model/app_model.h"
#include "platform/desktop/instance_lock.h"
#include "platform/desktop/ipc.h"
#include "platform/desktop/network.h"
#include "platform/desktop/passkeys.h"
#include "platform/desktop/process_launcher.h"
#include "platform/desktop/secure_store.h"
#include "platform/desktop/session_bus.h"
#include "platform/desktop/store_key.h"
#include "platform/desktop/system.h"
#include "services/api_client.h"
#include "services/auth_session.h"
#include "services/download_manager.h"
#include "services/game_runner.h"
#include "services/local_db.h"
#include "services/passkey_service.h"
#include "services/platform_api.h"
#include "services/realtime.h"
#include "ui/app.h"
#include "ui/sdl/sdl_window.h"
#include "ui/theme.h"
#include "ui/ui.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using namespace zg;

namespace {

// Leaves early when start-up cannot go on: the pools must not outlive main's scope.
int startupFailed(const char* what, const Error& error) {
    log(LogLevel::Error, "app", "%s: %s", what, error.message.c_str());
    shutdownThreadPools();
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    app::ignoreBrokenPipe();
    traceRestart();
    app::LaunchOptions options = app::parseLaunchOptions(argc, argv);
    if (!options.versionFile.empty()) return app::writeVersionFile(options.versionFile);
    if (!options.watchStart.empty()) {
        app::ignoreHangUps();
        // The watcher's decisions go to the log of the profile whose build it watches, which a
        // player reads when an update did not stay; its standard error may be nobody's by then.
        const int watched = app::runStartWatch(options.watchStart, [](const std::vector<std::string>& watchedArgs) {
            const std::unique_ptr<platform::System> watchedSystem = app::makeSystemFor(app::parseLaunchOptions(watchedArgs));
            openLog(app::launcherLogFile(watchedSystem->paths()).string(), LogLevel::Info);
        });
        closeLog();
        return watched;
    }
    app::quitOnHangUp();
    if (options.waitPid != 0) platform::desktop::waitForPid(static_cast<std::uint32_t>(options.waitPid), 15000);
    const std::string signInPassword = app::takeSignInPassword();
    (void)app::uiScriptServerSocket();  // read before any thread or child starts

    // Folders and log.
    const std::unique_ptr<platform::System> system = app::makeSystemFor(options);
    const platform::Paths paths = system->paths();
    std::error_code ec;
    fs::create_directories(paths.data, ec);
    fs::create_directories(paths.cache, ec);
    openLog(app::launcherLogFile(paths).string(), LogLevel::Info);
    log(LogLevel::Info, "app", "%s %s starting (%s)", app::kProductName, app::kVersion, system->platformId().c_str());
    const app::StartSettlement settled = app::settleUpdateAtStart({argv + 1, argv + argc}, options.handOvers);
    if (settled.handedOver) {
        closeLog();
        return 0;
    }
    // A put-back finished by this start: this run is the build put back, and says so.
    if (options.updateFailed.empty()) options.updateFailed = settled.failedVersion;
    // Before any thread starts (it sets the environment) and long before the window system,
    // which would wait on a silent bus without end.
    platform::desktop::hideSilentSessionBus(platform::desktop::kSessionBusBoundMs);
    initThreadPools(8, 2);

    // One launcher per profile: a later one hands over to the first and leaves. While a new
    // build is on trial, the profile is that build's; a start that cannot reach it within its
    // bound ends with a message, not with a window of a build the verdict may yet take away.
    if (const app::LeftToTrial left = app::leaveProfileToTrial(paths.data, options, settled.waitsEndBy);
        left != app::LeftToTrial::No) {
        shutdownThreadPools();
        return left == app::LeftToTrial::Answered ? 0 : 1;
    }
    app::ProfileTaken taken = app::takeProfile(paths.data, options);
    if (taken.ownBuildHolds) {
        shutdownThreadPools();
        return 0;
    }
    auto instance = std::move(taken.lock);
    if (!instance && instance.error().code == "profile_in_use") {
        app::holdAtTestStep("asking");
        log(LogLevel::Info, "app", "another launcher holds this profile; asking it to show its window");
        if (platform::desktop::showHolderOrTakeLock(paths.data, 10000, instance)) {
            log(LogLevel::Info, "app", "a launcher is already running on this profile; it was asked to show its window");
            shutdownThreadPools();
            return 0;
        }
        if (!instance && instance.error().code == "profile_in_use")
            return startupFailed("profile", Error(Error::Kind::Io, "profile_in_use",
                                                  "another launcher holds this profile but does not answer; close it, or "
                                                  "start with another --profile"));
    }
    // A build put back or swapped in while this start went its way: the profile is not for a
    // process of a build no longer on disk.
    if (instance && app::anotherBuildOnDisk()) {
        instance->reset();
        const bool handedOver = app::handOverToBuildOnDisk({argv + 1, argv + argc}, options.handOvers);
        shutdownThreadPools();
        return handedOver ? 0 : 1;
    }
    if (!instance) log(LogLevel::Warn, "app", "running without the profile lock: %s", instance.error().message.c_str());
    // The one launcher of this profile records a put-back whichever start was told of it.
    if (const std::string failed = app::notedFailedUpdate(); !failed.empty() && options.updateFailed.empty())
        options.updateFailed = failed;

    // The database as it was before a trial: kept before the build on trial opens it, put back
    // with the build a failed trial brings back. Only the run that holds the profile touches it.
    if (instance) app::settleDatabaseAroundTrial(paths.data / "launcher.db", options);

    // Platform configuration.
    const std::string configPath =
        options.config.empty() ? (paths.resources / "platform.json").string() : options.config;
    app::PlatformConfig config = app::loadPlatformConfig(configPath);
    config.apiBase = app::resolveApiBase(config.apiBase, std::getenv("ZG_API_BASE"), options.api);
    if (config.trustedKeys.empty())
        log(LogLevel::Warn, "app", "no trusted distribution keys configured: installs will be refused");
    log(LogLevel::Info, "app", "platform API at %s", config.apiBase.c_str());

    // Local database.
    auto localState = app::openLocalState(paths.data);
    if (!localState) return startupFailed("local database", localState.error());
    const std::unique_ptr<services::LocalDb> db = std::move(localState->db);
    traceMark("db_open");

    // Transport and processes.
    const std::string agent = app::userAgent();
    const std::unique_ptr<platform::HttpTransport> http = platform::desktop::makeHttpTransport(agent);
    const std::unique_ptr<platform::ProcessLauncher> launcher = platform::desktop::makeProcessLauncher();

    // Self-update: a staged update may be installed and started here, before any window exists.
    const std::unique_ptr<services::selfupdate::Updater> updater =
        app::makeSelfUpdater(options, config.apiBase, system->platformId(), config.trustedKeys, *http, *launcher);
    // Read before its note goes: what became of the version put back, for the player's notice.
    const auto failedHow = app::failedUpdateReason(options.updateFailed);
    // A put-back's note goes only once its failure is kept on disk (runStartOfRunUpdate), or,
    // with self-update off, when nothing keeps it: a run that ended before here leaves it to the
    // next start.
    if (updater && app::runStartOfRunUpdate(*updater, *db, options, localState->readOnly.empty())) {
        shutdownThreadPools();
        closeLog();
        return 0;
    }
    if (!updater && localState->readOnly.empty()) app::forgetFailedUpdate(options.updateFailed);

    // Window, created hidden; the run mode shows it.
    const std::optional<std::string> storedSettings = db->setting("launcher.settings");
    const app::WindowSettings windowSettings = app::readWindowSettings(storedSettings);
    zui::sdl::WindowConfig windowConfig;
    windowConfig.title = app::kProductName;
    windowConfig.width = app::windowWidthOrDefault(options);
    windowConfig.height = app::windowHeightOrDefault(options);
    windowConfig.fullscreen = options.fullscreen || windowSettings.startFullscreen ? 1 : 0;
    windowConfig.iconPath = (paths.resources / "zenvarui" / "brand" / "zenvar-games-icon-256.png").string();
    windowConfig.allowOffscreen = !options.screenshot.empty() || options.benchmark > 0;
    auto window = zui::sdl::createWindow(windowConfig);
    if (!window) return startupFailed("window", window.error());
    traceMark("window_created");
    zui::Window* const shown = window->get();

    // Channels, secrets and the services.
    const std::unique_ptr<platform::WebSocketFactory> sockets = platform::desktop::makeWebSocketFactory(agent);
    const std::unique_ptr<platform::Ipc> ipc = platform::desktop::makeIpc();
    const std::unique_ptr<platform::SecureStore> secrets = platform::desktop::makeSecureStore(paths.data / "secrets");
    services::ApiConfig apiConfig;
    apiConfig.baseUrl = config.apiBase;
    apiConfig.clientVersion = app::kVersion;
    apiConfig.platform = system->platformId();
    apiConfig.device = system->deviceName();
    apiConfig.requestTimeoutMs = config.requestTimeoutMs;
    services::ApiClient api(*http, apiConfig);
    services::AuthSession auth(api, *secrets);
    services::PlatformApi platformApi(api);
    const std::unique_ptr<platform::Passkeys> passkeys = platform::desktop::makePasskeys();
    services::PasskeyService passkeyService(api, auth, *passkeys);
    services::DownloadSettings downloadSettings;
    downloadSettings.libraryDir = paths.library;
    downloadSettings.parallelConnections = 6;
    downloadSettings.channel = "stable";
    if (const std::string libraryDir = app::readLibraryDir(storedSettings); !libraryDir.empty())
        downloadSettings.libraryDir = libraryDir;
    app::restoreInstalls(*localState, *db, {downloadSettings.libraryDir, paths.library}, config.trustedKeys);
    services::DownloadManager downloads(api, *db, *system, downloadSettings, config.trustedKeys);
    services::GameRunner runner(api, auth, *db, *launcher, *ipc);
    services::Realtime realtime(api, auth, *sockets);

    // The UI.
    zui::App ui;
    zui::AppConfig uiConfig;
    uiConfig.resourceDir = paths.resources;
    uiConfig.cacheDir = paths.cache / "images";
    // Cancelled at shut-down with every other transfer, so image workers never hold the exit.
    const CancelToken imageStop;
    uiConfig.fetcher = app::makeImageFetcher(api, imageStop);
    uiConfig.vsync = true;
    uiConfig.lowPowerGpu = true;
    uiConfig.zoom = windowSettings.uiScale;
    uiConfig.autoScale = windowSettings.fitToDisplay;
    if (auto started = ui.init(std::move(*window), uiConfig); !started) return startupFailed("ui init", started.error());
    // Requests to show the window come from the lock's own thread; the token keeps a late
    // one from touching the window once it is gone.
    const auto windowAlive = std::make_shared<int>(0);
    // A quit signal from here on is the run loop's quit on its way: a start asking meanwhile
    // would be told of a window about to close.
    app::noteQuitSignals();
    if (instance) {
        const app::WindowShowRequests showRequests([shown, alive = std::weak_ptr<int>(windowAlive)] {
            if (alive.lock()) shown->show();
        });
        const auto listening = (*instance)->listen([showRequests] { showRequests.asked(); }, app::quitSignalled);
        if (!listening) log(LogLevel::Warn, "app", "a second launcher cannot reach this one: %s", listening.error().message.c_str());
        app::holdAtTestStep("listening");
    }
    traceMark("ui_ready");
    app::reportUpdateStarted(updater.get(), *db, options);

    // The model, the Shell and their connections to the UI and the services.
    features::AppModel::Services modelServices{&platformApi, &auth,         db.get(),      &downloads,
                                               &runner,      &realtime,     system.get(), &passkeyService};
    features::AppModel model(modelServices, [&ui] { ui.ui->rebuildRequested = true; });
    model.loadSettings();
    // The window was made full screen; the stored display mode must say so (not saved).
    if ((options.fullscreen || model.settings.start_fullscreen) && model.settings.presentation == 0)
        model.settings.presentation = 1;
    zui::setReducedMotion(model.settings.reduce_motion);
    ui.ui->swapConfirmBack = model.settings.swap_confirm_back;
    app::ShellHookSources hookSources;
    hookSources.app = &ui;
    hookSources.dataDir = paths.data;
    hookSources.apiBase = config.apiBase;
    hookSources.secureStore = secrets.get();
    hookSources.diagnostics = [&] {
        app::DiagnosticsSources d;
        d.app = &ui;
        d.system = system.get();
        d.apiBase = config.apiBase;
        d.downloads = &downloads;
        d.accountId = [&model]() -> std::optional<std::string> {
            if (auto user = model.user()) return user->id;
            return std::nullopt;
        };
        d.offline = [&model] { return model.offline; };
        return app::buildDiagnosticsPanel(d);
    };
    // A start that asks once this launcher is on its way out (the player's quit, or its restart
    // into an update it installed) would be told of a window about to close, and end with none
    // if nothing comes after it: it finds nobody to ask instead, and takes the profile once this
    // one has gone.
    const auto quitting = [&instance] {
        if (instance) (*instance)->stopAnswering();
        app::holdAtTestStep("quit");
    };
    // The update flow exists only when this run has an Updater; it toasts through the Shell
    // once the Shell exists.
    features::Shell* shellPointer = nullptr;
    std::unique_ptr<app::UpdateFlow> updateFlow;
    if (updater) {
        app::UpdateFlow::Hooks hooks;
        hooks.updater = updater.get();
        hooks.db = db.get();
        hooks.redraw = [&ui] { ui.ui->rebuildRequested = true; };
        hooks.anyGameRunning = [&runner] { return !runner.running().empty(); };
        hooks.toast = [&shellPointer](const std::string& title, const std::string& body, bool error) {
            if (shellPointer) shellPointer->toast(title, body, error ? zui::ToastKind::Error : zui::ToastKind::Info);
        };
        hooks.after = [&ui](double seconds, std::function<void()> task) { ui.ui->after(seconds, std::move(task)); };
        hooks.quit = [&ui] { ui.running = false; };
        hooks.quitting = quitting;
        updateFlow = std::make_unique<app::UpdateFlow>(std::move(hooks));
    }
    features::Shell::Hooks shellHooks = app::makeShellHooks(hookSources);
    if (updateFlow)
        shellHooks.updateOverlay = [&updateFlow]() -> std::optional<features::UpdateOverlay> {
            auto overlay = updateFlow->overlay();
            if (!overlay) return std::nullopt;
            return features::UpdateOverlay{overlay->title, overlay->detail, overlay->progress};
        };
    features::Shell shell(ui, model, shellHooks);
    shellPointer = &shell;
    app::showLocalState(shell, *localState);
    ui.ui->buildHook = [&shell](zui::Ui& frame) { shell.build(frame); };
    ui.ui->rebuildRequested = true;
    ui.ui->commandHook = [&shell](std::string_view command) { shell.onCommand(command); };
    downloads.setListener([&shell](const services::JobSnapshot& job) { shell.onDownloadEvent(job); });
    runner.setExitListener([&shell](const std::string& gameId, int exitCode, long long seconds) {
        shell.onGameExited(gameId, exitCode, seconds);
    });
    runner.setPresenceListener(
        [&realtime](const std::string& state, const std::string& gameId) { realtime.setPresence(state, gameId, ""); });
    realtime.setEventListener(
        [&model](const std::string& type, const nlohmann::json& data) { model.handleEvent(type, data); });
    const int authListener = auth.subscribe([&](services::AuthState state) {
        model.onAuthStateChanged(state);
        ui.ui->rebuildRequested = true;
    });
    downloads.setRunningGames(&runner);
    runner.setLaunchGate(&downloads);

    // Bring back what the last run left, then what the command line asks for.
    model.loadCached();
    if (localState->readOnly.empty()) downloads.restoreQueue();
    auth.restore([&] {
        model.onRestoreFinished();
        ui.ui->rebuildRequested = true;
    });
    if (!options.signIn.empty()) app::signInFromCommandLine(auth, options.signIn, signInPassword);
    if (!options.route.empty()) app::navigateRoute(shell, options.route);
    if (updateFlow) updateFlow->checkOnStart();
    if (!options.updatedFrom.empty() && options.updatedFrom != app::kVersion)
        shell.toast("Zenvar Games updated", std::string("You're now on version ") + app::kVersion + ".",
                    zui::ToastKind::Success);
    if (const auto notInstalled = app::updateNotInstalledText(options, failedHow))
        shell.toast("Update not installed", *notInstalled, zui::ToastKind::Error);
    if (settled.folderUnwritable) shell.toast("Update not finished", app::folderUnwritableText(), zui::ToastKind::Error);
    // A build put back or swapped in under this run (the trial it ran was decided against it, or
    // another start installed over it): what this run is, is gone from disk, so it ends and
    // starts the build there in its place. A game it started, or a download or an install under
    // way, would end with it: until they are over it tells the player, once, and looks on. A
    // look of two file stats, on the main queue every few seconds; an update of this run's own
    // replaces its build on the way to its restart, and is no news.
    bool handingOver = false;
    bool toldBuildReplaced = false;
    const auto playerWorkUnderWay = [&] {
        if (!runner.running().empty()) return true;
        const std::vector<services::JobSnapshot> jobs = downloads.jobs();
        return std::ranges::any_of(jobs, [](const services::JobSnapshot& job) { return services::isRunning(job.state); });
    };
    std::function<void()> lookAtBuildOnDisk;
    lookAtBuildOnDisk = [&] {
        const bool ownUpdate = updateFlow && (updateFlow->restartRequested() || updateFlow->overlay());
        if (!ownUpdate && app::anotherBuildOnDisk()) {
            if (!playerWorkUnderWay()) {
                log(LogLevel::Warn, "update", "the build at the install path is no longer this one (%s); handing over to it",
                    app::kVersion);
                handingOver = true;
                ui.running = false;
                return;
            }
            if (!toldBuildReplaced) {
                log(LogLevel::Warn, "update",
                    "the build at the install path is no longer this one (%s); handing over once its games and downloads end",
                    app::kVersion);
                shell.stateNotices.push_back({app::buildReplacedTitle(), app::buildReplacedText(), true});
                ui.ui->rebuildRequested = true;
                toldBuildReplaced = true;
            }
        }
        ui.ui->after(app::kBuildOnDiskLookSeconds, lookAtBuildOnDisk);
    };
    ui.ui->after(app::kBuildOnDiskLookSeconds, lookAtBuildOnDisk);

    app::RunContext runContext;
    runContext.auth = &auth;
    runContext.system = system.get();
    runContext.navigate = [&shell](const std::string& route) { app::navigateRoute(shell, route); };
    runContext.failureScreenshot = paths.data / "ui-script-failure.png";
    runContext.modelLoading = [&model] { return model.anyLoading(); };
    runContext.quitting = quitting;
    const int exitCode = app::runMode(ui, options, runContext);
    // The window is closing: a later start finds nobody to show it, and takes the profile once
    // this launcher has gone.
    if (instance) (*instance)->stopAnswering();
    app::holdAtTestStep("closing");

    // Shut-down: nothing may wait on a slow server while the pools are joined.
    for (const auto& mark : traceMarks()) log(LogLevel::Info, "trace", "%-16s %8.1f ms", mark.name.c_str(), mark.ms);
    log(LogLevel::Info, "app", "frames rendered: %llu, events: %llu", static_cast<unsigned long long>(ui.frameCount),
        static_cast<unsigned long long>(ui.eventCount));
    auth.unsubscribe(authListener);
    downloads.setRunningGames(nullptr);
    runner.setLaunchGate(nullptr);
    const bool restartForUpdate = updateFlow && updateFlow->restartRequested();
    if (updateFlow) updateFlow->stop();
    realtime.stop();
    api.cancelAll();
    imageStop.cancel();
    passkeyService.cancel();
    log(LogLevel::Info, "app", "shut-down: transfers cancelled");
    app::stopNotingQuitSignals();
    ui.shutdown();
    log(LogLevel::Info, "app", "shut-down: window closed");
    shutdownThreadPools();
    log(LogLevel::Info, "app", "shut-down: worker pools joined");
    updateFlow.reset();
    if (restartForUpdate) app::relaunchAfterUpdate(*updater, options);
    // The profile let go of first; the build on disk comes up once this process has ended.
    if (handingOver && !restartForUpdate) {
        if (instance) instance->reset();
        app::handOverAfterItsRun({argv + 1, argv + argc});
    }
    closeLog();
    return exitCode;
}
