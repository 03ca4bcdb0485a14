#include "app/self_update_start.h"

#include "app/self_update_gate.h"
#include "app/version.h"
#include "core/log.h"
#include "platform/desktop/process_launcher.h"
#include "platform/desktop/system.h"
#include "services/selfupdate/staged_update.h"
#include "services/selfupdate/start_watch.h"
#include "services/selfupdate/swap_journal.h"

#include <filesystem>

namespace zg::app {

std::vector<std::string> buildRestartArgs(const LaunchOptions& options) {
    std::vector<std::string> args;
    if (!options.api.empty()) args.insert(args.end(), {"--api", options.api});
    if (!options.config.empty()) args.insert(args.end(), {"--config", options.config});
    if (!options.profile.empty()) args.insert(args.end(), {"--profile", options.profile});
    if (options.fullscreen) args.push_back("--fullscreen");
    if (options.windowWidth > 0 && options.windowHeight > 0)
        args.insert(args.end(),
                    {"--window", std::to_string(options.windowWidth) + "x" + std::to_string(options.windowHeight)});
    return args;
}

std::unique_ptr<services::selfupdate::Updater> makeSelfUpdater(const LaunchOptions& options, const std::string& apiBase,
                                                                const std::string& platformId,
                                                                const std::vector<services::TrustedKey>& trustedKeys,
                                                                platform::HttpTransport& transport,
                                                                platform::ProcessLauncher& launcher) {
    SelfUpdateGateInput gate;
    gate.options = &options;
    gate.apiBase = apiBase;
    gate.executablePath = platform::desktop::executablePath().string();
    gate.forced = envFlag("ZG_SELF_UPDATE");
    gate.disabled = envFlag("ZG_DISABLE_SELF_UPDATE");
    if (!selfUpdateAllowed(gate)) return nullptr;
    services::selfupdate::UpdaterConfig config;
    config.apiBase = apiBase;
    config.currentVersion = kVersion;
    config.platform = platformId;
    config.appPath = gate.executablePath;
    config.trustedKeys = trustedKeys;
    return std::make_unique<services::selfupdate::Updater>(transport, launcher, std::move(config));
}

namespace {

// True when something of an update's record lies in the install: a journal (or its temporary),
// or the watch of this version's trial.
bool updateRecordThere(const services::selfupdate::AppLocation& location) {
    namespace su = services::selfupdate;
    std::error_code ec;
    const auto journal = su::swapJournalPath(location);
    return std::filesystem::symlink_status(journal, ec).type() != std::filesystem::file_type::not_found ||
           std::filesystem::symlink_status(su::recordTempPath(journal), ec).type() !=
               std::filesystem::file_type::not_found ||
           su::startWatched(location, kVersion);
}

} // namespace

StartSettlement settleUpdateAtStart(const std::vector<std::string>& args, bool handedOver) {
    namespace su = services::selfupdate;
    // Found before anything moves: a build that is put back loses its name at the target.
    const auto location = su::locateApp(platform::desktop::executablePath());
    const std::unique_ptr<platform::ProcessLauncher> launcher = platform::desktop::makeProcessLauncher();
    StartSettlement settled;
    su::UndoneSwap undone;
    su::TrialOutcome trial = su::TrialOutcome::NoTrial;
    if (updateRecordThere(location)) {
        // Starts at the same moment (an autostart and a click, a double click) settle one
        // after the other: each later one reads what the one before left.
        const su::SwapLock lock = su::SwapLock::holdWithin(location, su::kSettleWait);
        if (lock.openError()) {
            log(LogLevel::Error, "update", "cannot open the launcher's folder %s to lock it (%s); starting without settling its update",
                su::recordsFolder(location).c_str(), lock.openError().message().c_str());
        } else if (!lock.held()) {
            log(LogLevel::Warn, "update", "another process keeps the launcher's files busy; starting without settling them");
        } else {
            undone = su::undoJournaledSwap(location, su::realFileOps());
            trial = su::settleOrphanedTrial(location, kVersion, *launcher, su::realFileOps(), true);
        }
    }
    if (trial == su::TrialOutcome::PutBack) {
        settled.handedOver = true;  // the previous build was started, told which version failed
        return settled;
    }
    su::removeKeptLeftovers(location, kVersion);
    settled.folderUnwritable = undone.unfinished || trial == su::TrialOutcome::Unfinished;
    if (!undone.unfinished) settled.failedVersion = undone.failedVersion;

    // The build that runs is the build on disk: a start of a build that is no longer at the
    // path (put back, or swapped in under it) gives way to the one there.
    std::error_code ec;
    const bool sameBuild = std::filesystem::equivalent(location.root / location.relativeExe, "/proc/self/exe", ec);
    if (sameBuild || ec) return settled;
    if (handedOver) {
        log(LogLevel::Warn, "update", "the build at %s is not this one, but this start was handed over already; running on",
            (location.root / location.relativeExe).c_str());
        return settled;
    }
    std::vector<std::string> startArgs = args;
    startArgs.push_back("--handed-over");
    if (!settled.failedVersion.empty()) startArgs.insert(startArgs.end(), {"--update-failed", settled.failedVersion});
    auto started = launcher->launch(su::startSpec(location, std::move(startArgs)));
    if (!started) {
        log(LogLevel::Error, "update", "could not start the build at %s: %s (start Zenvar Games again)",
            (location.root / location.relativeExe).c_str(), started.error().message.c_str());
        return settled;
    }
    started->reset();
    log(LogLevel::Info, "update", "handed over to the build at %s", (location.root / location.relativeExe).c_str());
    settled.handedOver = true;
    return settled;
}

std::string notedFailedUpdate() {
    const auto location = services::selfupdate::locateApp(platform::desktop::executablePath());
    const std::vector<std::string> noted = services::selfupdate::failedNotes(location, kVersion);
    return noted.empty() ? std::string() : noted.front();
}

void forgetFailedUpdate(const std::string& version) {
    services::selfupdate::forgetFailedNote(services::selfupdate::locateApp(platform::desktop::executablePath()),
                                           version);
}

std::string folderUnwritableText() {
    return std::string("The launcher's folder can't be written, so an update could not be finished or undone. ") +
           kProductName + " finishes it the next time it starts with the folder writable.";
}

bool runStartOfRunUpdate(const services::selfupdate::Updater& updater, services::LocalDb& db,
                         const LaunchOptions& options) {
    if (!options.updateFailed.empty()) {
        log(LogLevel::Warn, "update", "%s did not start; version %s was put back", options.updateFailed.c_str(), kVersion);
        services::selfupdate::recordFailedStart(updater, db, options.updateFailed);
        return false;
    }
    if (!options.updatedFrom.empty()) {
        // The clean-up waits until this build is known to start: until then the previous
        // files are what the watcher puts back.
        log(LogLevel::Info, "update", "updated from %s to %s", options.updatedFrom.c_str(), kVersion);
        return false;
    }
    return services::selfupdate::applyStagedUpdate(updater, db, buildRestartArgs(options));
}

void reportUpdateStarted(const services::selfupdate::Updater* updater, services::LocalDb& db,
                         const LaunchOptions& options) {
    if (options.updatedFrom.empty()) return;
    const auto location = updater ? updater->location()
                                  : services::selfupdate::locateApp(platform::desktop::executablePath());
    services::selfupdate::reportStarted(location, kVersion);
    if (!updater) return;
    if (services::selfupdate::startWatched(location, kVersion))
        services::selfupdate::forgetOlderAttempts(*updater, db);
    else
        services::selfupdate::finishUpdate(*updater, db);
}

std::optional<std::string> updateNotInstalledText(const LaunchOptions& options) {
    if (options.updateFailed.empty()) return std::nullopt;
    return std::string(kProductName) + " " + options.updateFailed +
           " couldn't be installed (it did not start). You can keep using this version.";
}

int runStartWatch(const std::string& watchFile) {
    const auto watch = services::selfupdate::readStartWatch(watchFile);
    if (!watch) {
        log(LogLevel::Error, "update", "cannot read %s", watchFile.c_str());
        return 1;
    }
    if (!services::selfupdate::startWatchStaysInside(watchFile, *watch)) {
        services::selfupdate::setAsideStartWatch(watchFile);
        return 1;
    }
    const std::unique_ptr<platform::ProcessLauncher> launcher = platform::desktop::makeProcessLauncher();
    return services::selfupdate::watchStart(*watch, *launcher);
}

void relaunchAfterUpdate(const services::selfupdate::Updater& updater, const LaunchOptions& options) {
    std::vector<std::string> args = buildRestartArgs(options);
    args.push_back("--updated-from");
    args.push_back(kVersion);
    if (auto started = updater.relaunch(std::move(args)); !started)
        log(LogLevel::Error, "update", "restart failed: %s (start Zenvar Games again)", started.error().message.c_str());
}

} // namespace zg::app
