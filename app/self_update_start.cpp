#include "app/self_update_start.h"

#include "app/profile_folders.h"
#include "app/self_update_gate.h"
#include "app/version.h"
#include "core/log.h"
#include "platform/desktop/process_launcher.h"
#include "platform/desktop/system.h"
#include "services/database_snapshot.h"
#include "services/selfupdate/staged_update.h"
#include "services/selfupdate/stale_trial.h"
#include "services/selfupdate/start_watch.h"
#include "services/selfupdate/swap_journal.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// Tests hold an install at one step (ZG_TEST_UPDATE_HOLD=STEP:FIFO): there the installer says
// "STEP" through the named pipe, then waits until the test writes to it and closes it. The steps
// are the swap's ("swap", "relaunch"), a start's "settle": it holds the update lock there,
// over records it is about to settle, a start's "asking": it found its profile held and is
// about to ask the holder to show its window, a run's "quit": the player's quit has just
// reached its run loop, or it has just decided to restart into the update it installed, a run's
// "listening": it has just begun to answer later starts, its run loop not yet running, and a
// run's "closing": its window closed, it holds the profile but answers no later start.
std::function<void(std::string_view)> holdFromEnvironment() {
    const char* hold = std::getenv("ZG_TEST_UPDATE_HOLD");
    if (!hold || !*hold) return {};
    const std::string text = hold;
    const auto colon = text.find(':');
    if (colon == std::string::npos) return {};
    return [step = text.substr(0, colon), fifo = text.substr(colon + 1)](std::string_view at) {
        if (at != step) return;
        const std::string said = step + "\n";
        if (const int out = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC); out >= 0) {
            [[maybe_unused]] const ssize_t n = ::write(out, said.data(), said.size());
            ::close(out);
        }
        if (const int in = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC); in >= 0) {
            char buffer[64];
            while (::read(in, buffer, sizeof buffer) > 0) {
            }
            ::close(in);
        }
    };
}

} // namespace

void holdAtTestStep(std::string_view step) {
    if (const auto hold = holdFromEnvironment()) hold(step);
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
    // How long a new build that reported in stays on trial; tests shorten it to see a trial end.
    if (const char* trial = std::getenv("ZG_UPDATE_TRIAL_MS"); trial && *trial) {
        char* end = nullptr;
        const long long ms = std::strtoll(trial, &end, 10);
        if (*end == '\0' && ms > 0) config.trialMs = ms;
    }
    config.pauseAt = holdFromEnvironment();
    return std::make_unique<services::selfupdate::Updater>(transport, launcher, std::move(config));
}

namespace {

// True when something of an update's record lies in the install: a journal (or its temporary),
// or the watch of a trial, of this version or another.
bool updateRecordThere(const services::selfupdate::AppLocation& location) {
    namespace su = services::selfupdate;
    std::error_code ec;
    const auto journal = su::swapJournalPath(location);
    return std::filesystem::symlink_status(journal, ec).type() != std::filesystem::file_type::not_found ||
           std::filesystem::symlink_status(su::recordTempPath(journal), ec).type() !=
               std::filesystem::file_type::not_found ||
           !su::watchedVersions(location).empty();
}

// Starts the build at the install path in this one's place, told it was handed over.
bool startBuildOnDisk(const services::selfupdate::AppLocation& location, platform::ProcessLauncher& launcher,
                      std::vector<std::string> args) {
    args.push_back("--handed-over");
    auto started = launcher.launchOutsideJob(services::selfupdate::startSpec(location, std::move(args)));
    if (!started) {
        log(LogLevel::Error, "update", "could not start the build at %s: %s (start Zenvar Games again)",
            (location.root / location.relativeExe).c_str(), started.error().message.c_str());
        return false;
    }
    started->reset();
    log(LogLevel::Info, "update", "handed over to the build at %s", (location.root / location.relativeExe).c_str());
    return true;
}

} // namespace

namespace {

// This process runs the file at the install path (not a build put back or swapped in under it).
bool runsTheBuildOnDisk(const services::selfupdate::AppLocation& location) {
    std::error_code ec;
    return std::filesystem::equivalent(location.root / location.relativeExe, "/proc/self/exe", ec) && !ec;
}

} // namespace

bool runsThisBuild(pid_t pid) {
    if (pid <= 0) return false;
    struct stat own {}, theirs {};
    return ::stat("/proc/self/exe", &own) == 0 &&
           ::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &theirs) == 0 && own.st_dev == theirs.st_dev &&
           own.st_ino == theirs.st_ino;
}

StartSettlement settleUpdateAtStart(const std::vector<std::string>& args, int handOvers) {
    namespace su = services::selfupdate;
    // Found before anything moves: a build that is put back loses its name at the target.
    const auto location = su::locateApp(platform::desktop::executablePath());
    const std::unique_ptr<platform::ProcessLauncher> launcher = platform::desktop::makeProcessLauncher();
    StartSettlement settled;
    settled.waitsEndBy = std::chrono::steady_clock::now() + su::kSettleWait;
    su::UndoneSwap undone;
    su::TrialOutcome trial = su::TrialOutcome::NoTrial;
    if (updateRecordThere(location)) {
        // Starts at the same moment (an autostart and a click, a double click) settle one
        // after the other: each later one reads what the one before left.
        // A build on trial hung while it holds the lock, its watcher gone, is ended meanwhile:
        // holding the lock, this start would end it all the same.
        const su::SwapLock lock =
            su::SwapLock::holdWithin(location, su::kSettleWait, [&location] { su::endHungTrialBuilds(location); });
        if (lock.openError()) {
            log(LogLevel::Error, "update", "cannot open the launcher's folder %s to lock it (%s); starting without settling its update",
                su::recordsFolder(location).c_str(), lock.openError().message().c_str());
        } else if (!lock.held()) {
            log(LogLevel::Warn, "update", "another process keeps the launcher's files busy; starting without settling them");
        } else {
            if (const auto hold = holdFromEnvironment()) hold("settle");
            undone = su::undoJournaledSwap(location, su::realFileOps());
            // A trial this start runs again (or puts back) runs on this start's own profile.
            const std::vector<std::string> startArgs = buildRestartArgs(parseLaunchOptions(args));
            trial = su::settleOrphanedTrial(location, kVersion, *launcher, su::realFileOps(), true, &startArgs);
            if (trial != su::TrialOutcome::PutBack && trial != su::TrialOutcome::Retried)
                su::settleStaleTrials(location, kVersion, runsTheBuildOnDisk(location));
        }
    }
    if (trial == su::TrialOutcome::PutBack || trial == su::TrialOutcome::Retried) {
        // The previous build was started, told which version failed, or watches the trial anew.
        settled.handedOver = true;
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
    if (handOvers >= kMostHandOvers) {
        // Taking the profile, it finds the same again and says why it ends.
        log(LogLevel::Warn, "update", "the build at %s is not this one, but this start was handed over %d times already",
            (location.root / location.relativeExe).c_str(), handOvers);
        return settled;
    }
    if (handOvers > 0)
        log(LogLevel::Info, "update", "the build at %s changed again while this start was handed over; handing over to it",
            (location.root / location.relativeExe).c_str());
    std::vector<std::string> startArgs = args;
    if (!settled.failedVersion.empty()) startArgs.insert(startArgs.end(), {"--update-failed", settled.failedVersion});
    settled.handedOver = startBuildOnDisk(location, *launcher, std::move(startArgs));
    return settled;
}

bool trialRunsOnProfile(const std::vector<std::string>& trialArgs, const std::filesystem::path& profileFolder) {
    namespace fs = std::filesystem;
    // Compared as folders, not as spellings: a profile given as a relative path, through a
    // link, or with a trailing separator is the same profile.
    const auto folderOf = [](const fs::path& path) {
        std::error_code ec;
        fs::path found = fs::weakly_canonical(path, ec);
        if (ec) found = fs::absolute(path, ec).lexically_normal();
        if (!found.has_filename()) found = found.parent_path();
        return found;
    };
    return folderOf(makeSystemFor(parseLaunchOptions(trialArgs))->paths().data) == folderOf(profileFolder);
}

LeftToTrial leaveProfileToTrial(const std::filesystem::path& profileFolder, const LaunchOptions& options,
                                std::chrono::steady_clock::time_point waitsEndBy) {
    namespace su = services::selfupdate;
    if (!options.updatedFrom.empty()) return LeftToTrial::No;  // the build on trial itself
    const auto location = su::locateApp(platform::desktop::executablePath());
    if (!su::trialOn(location, kVersion)) return LeftToTrial::No;
    // The build on trial takes only its own profile; a start on another has nothing to wait for.
    const auto watch = su::readStartWatch(su::startWatchFile(location, kVersion));
    if (watch && !trialRunsOnProfile(watch->newArgs, profileFolder)) return LeftToTrial::No;
    // A build on trial answers within moments of taking the profile. One that does not by this
    // start's bound (it, or its watcher, is stopped or hung) may yet be put back, and this start
    // is a process of that very build: a window of it would run on from a file the put-back
    // takes away. So it runs none and tells the player why; the verdict brings a window of its
    // own (the build kept, or the one put back), and a later start goes its way.
    log(LogLevel::Info, "update", "%s is on trial; leaving this profile to it", kVersion);
    do {
        if (platform::desktop::askRunningInstanceToShow(profileFolder, 200)) {
            log(LogLevel::Info, "app", "a launcher is already running on this profile; it was asked to show its window");
            return LeftToTrial::Answered;
        }
        if (!su::trialOn(location, kVersion)) return LeftToTrial::No;  // decided: whoever holds the profile now answers
    } while (std::chrono::steady_clock::now() < waitsEndBy);
    log(LogLevel::Error, "update", "%s is still on trial and its build does not answer; this start ends: %s", kVersion,
        trialUndecidedText().c_str());
    return LeftToTrial::Undecided;
}

std::string trialUndecidedText() {
    return std::string(kProductName) + " is finishing an update: version " + kVersion +
           " is being tried and does not answer yet. " + kProductName +
           " opens by itself once the update is settled, within a minute or two; if it does not, start it again then.";
}

ProfileTaken takeProfile(const std::filesystem::path& profileFolder, const LaunchOptions& options) {
    namespace su = services::selfupdate;
    // The build on trial notes itself before it can hold the profile: a watcher ended before it
    // noted this process still leaves a start able to end it, should it hang.
    if (!options.updatedFrom.empty())
        su::recordOwnTrialProcess(su::locateApp(platform::desktop::executablePath()), kVersion);
    ProfileTaken taken{platform::desktop::InstanceLock::acquire(profileFolder)};
    if (taken.lock || taken.lock.error().code != "profile_in_use" || options.updatedFrom.empty()) return taken;
    const auto location = su::locateApp(platform::desktop::executablePath());
    if (!su::trialOn(location, kVersion)) return taken;
    // A start that took the profile before the trial was on gives way at once: it is another
    // build (it hands over) or this one (it answers, and this start has started).
    const auto deadline = std::chrono::steady_clock::now() + su::kSettleWait;
    while (std::chrono::steady_clock::now() < deadline) {
        pid_t holder = 0;
        if (platform::desktop::askRunningInstanceToShow(profileFolder, 200, {}, &holder) && runsThisBuild(holder)) {
            log(LogLevel::Info, "update", "a launcher of %s already holds this profile: %s has started", kVersion,
                kVersion);
            su::reportStarted(location, kVersion);
            taken.ownBuildHolds = true;
            return taken;
        }
        taken.lock = platform::desktop::InstanceLock::acquire(profileFolder);
        if (taken.lock || taken.lock.error().code != "profile_in_use") return taken;
        // The holder answered at once (another build, which hands over at its next look):
        // asked without a pause, it would be asked to show itself hundreds of times a second.
        constexpr int kAskHolderEveryMs = 100;
        ::poll(nullptr, 0, kAskHolderEveryMs);
    }
    return taken;
}

bool anotherBuildOnDisk() {
    const auto location = services::selfupdate::locateApp(platform::desktop::executablePath());
    std::error_code ec;
    const bool sameBuild = std::filesystem::equivalent(location.root / location.relativeExe, "/proc/self/exe", ec);
    return !sameBuild && !ec;
}

std::string buildReplacedTitle() { return std::string(kProductName) + " was changed on disk"; }

std::string buildReplacedText() {
    return std::string("This window runs version ") + kVersion +
           ", which is no longer the one installed (an update was put back or replaced it). " + kProductName +
           " restarts as the version installed once your games and downloads have ended.";
}

std::string buildKeptChangingText() {
    return std::string(kProductName) +
           " was changed on disk again and again while it started (an update was being installed or put back). "
           "Start it again in a minute or two, once the update is settled.";
}

bool handOverToBuildOnDisk(const std::vector<std::string>& args, int handOvers) {
    const auto location = services::selfupdate::locateApp(platform::desktop::executablePath());
    if (handOvers >= kMostHandOvers) {
        log(LogLevel::Error, "update", "the build at %s changed again after %d hand-overs; this start ends: %s",
            (location.root / location.relativeExe).c_str(), handOvers, buildKeptChangingText().c_str());
        return false;
    }
    // A start handed over to a build that a put-back (or another swap) replaced since follows
    // the change: whoever made it started only its own launcher, on its own profile.
    if (handOvers > 0)
        log(LogLevel::Info, "update", "the build at %s changed again while this start was handed over; handing over to it",
            (location.root / location.relativeExe).c_str());
    // Not a trial of the build that comes (its watcher started only the one it watches), and
    // nothing to wait for but this process, which lets go of the profile first.
    std::vector<std::string> startArgs;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "--updated-from" || args[i] == "--wait-pid") && i + 1 < args.size()) {
            ++i;
            continue;
        }
        startArgs.push_back(args[i]);
    }
    const std::unique_ptr<platform::ProcessLauncher> launcher = platform::desktop::makeProcessLauncher();
    return startBuildOnDisk(location, *launcher, std::move(startArgs));
}

void handOverAfterItsRun(const std::vector<std::string>& args) {
    const auto location = services::selfupdate::locateApp(platform::desktop::executablePath());
    // What this run recorded (a put-back it was told of), was told for its own trial, or came by
    // (a hand-over) is not the next one's to act on again.
    std::vector<std::string> startArgs;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--handed-over") continue;
        if ((args[i] == "--updated-from" || args[i] == "--wait-pid" || args[i] == "--update-failed") &&
            i + 1 < args.size()) {
            ++i;
            continue;
        }
        startArgs.push_back(args[i]);
    }
    // It comes up once this process has ended: its database closed, nothing of this run left to
    // write beside it.
    startArgs.insert(startArgs.end(), {"--wait-pid", std::to_string(::getpid())});
    const std::unique_ptr<platform::ProcessLauncher> launcher = platform::desktop::makeProcessLauncher();
    startBuildOnDisk(location, *launcher, std::move(startArgs));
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

void settleDatabaseAroundTrial(const std::filesystem::path& dbFile, const LaunchOptions& options) {
    namespace su = services::selfupdate;
    const auto before = [&dbFile](const std::string& version) {
        return std::filesystem::path(dbFile.string() + ".before-" + version);
    };
    std::error_code ec;
    if (!options.updateFailed.empty()) {
        // A name of one file beside the database, never a path elsewhere.
        if (options.updateFailed.find('/') != std::string::npos || !su::safeRelative(options.updateFailed)) return;
        const std::filesystem::path copy = before(options.updateFailed);
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(copy, ec))) return;
        if (auto restored = services::restoreDatabaseSnapshot(copy, dbFile); !restored)
            log(LogLevel::Error, "update", "cannot put back the local database of before %s: %s",
                options.updateFailed.c_str(), restored.error().message.c_str());
        else
            log(LogLevel::Info, "update", "the local database is back as it was before %s was tried",
                options.updateFailed.c_str());
        return;
    }
    const std::filesystem::path own = before(kVersion);
    const auto location = su::locateApp(platform::desktop::executablePath());
    if (su::startWatched(location, kVersion)) {
        // Taken once, before this build's first run: a trial run again keeps the first copy.
        if (std::filesystem::exists(std::filesystem::symlink_status(own, ec))) return;
        if (auto kept = services::snapshotDatabase(dbFile, own); !kept)
            log(LogLevel::Warn, "update", "cannot keep the local database as it is before this trial: %s",
                kept.error().message.c_str());
        return;
    }
    // Kept, or never on trial: nothing brings that copy back any more.
    std::filesystem::remove(own, ec);
}

std::string folderUnwritableText() {
    return std::string("The launcher's folder can't be written, so an update could not be finished or undone. ") +
           kProductName + " finishes it the next time it starts with the folder writable.";
}

bool runStartOfRunUpdate(const services::selfupdate::Updater& updater, services::LocalDb& db,
                         const LaunchOptions& options, bool dbKeepsChanges) {
    if (!options.updateFailed.empty()) {
        // Said as the player's notice says it, from the same note.
        const std::string_view what = services::selfupdate::failedStartText(failedUpdateReason(options.updateFailed));
        log(LogLevel::Warn, "update", "%s %s; version %s was put back", options.updateFailed.c_str(),
            what.empty() ? "did not start" : std::string(what).c_str(), kVersion);
        // The note goes only once the database's record of the failure is on disk: a power cut
        // between the two then leaves one of them, never neither.
        if (services::selfupdate::recordFailedStart(updater, db, options.updateFailed) && dbKeepsChanges)
            forgetFailedUpdate(options.updateFailed);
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

services::selfupdate::FailedStart failedUpdateReason(const std::string& version) {
    return services::selfupdate::failedNoteReason(
        services::selfupdate::locateApp(platform::desktop::executablePath()), version);
}

std::optional<std::string> updateNotInstalledText(const LaunchOptions& options,
                                                  services::selfupdate::FailedStart why) {
    if (options.updateFailed.empty()) return std::nullopt;
    // A put-back whose cause no record kept is told as before: the build did not stay.
    const std::string_view what = services::selfupdate::failedStartText(why);
    return std::string(kProductName) + " " + options.updateFailed + " couldn't be installed (it " +
           std::string(what.empty() ? "did not start" : what) + "). You can keep using this version.";
}

int runStartWatch(const std::string& watchFile,
                  const std::function<void(const std::vector<std::string>& watchedArgs)>& beforeWatch) {
    const auto watch = services::selfupdate::readStartWatch(watchFile);
    if (!watch) {
        log(LogLevel::Error, "update", "cannot read %s", watchFile.c_str());
        return 1;
    }
    if (!services::selfupdate::startWatchStaysInside(watchFile, *watch)) {
        services::selfupdate::setAsideStartWatch(watchFile);
        return 1;
    }
    if (beforeWatch) beforeWatch(watch->newArgs);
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
