/*
 * Takes a release from check to restart: check() asks the updater on the io pool, onFound()
 * decides whether to download, and onPrepared() installs at once or leaves the build staged for
 * the next start. Pool jobs hand their results back through the main queue, where the decisions
 * are made. The mutex covers the phase, version, progress and error text, because download
 * progress is written from the job; the other plain flags belong to the main thread. Paths that
 * end without a restart arm the next check, unless the pool refused the check itself or a trial is
 * being watched.
 */
#include "app/update_flow.h"

#include "core/log.h"
#include "core/main_queue.h"
#include "core/thread_pool.h"
#include "core/trace.h"
#include "services/selfupdate/staged_update.h"
#include "services/selfupdate/start_watch.h"
#include "services/selfupdate/swap_journal.h"

#include <algorithm>
#include <exception>

namespace fs = std::filesystem;
using zg::services::selfupdate::Release;

namespace zg::app {
namespace {

// Six hours: 6 * 3600 = 21600.
constexpr double kCheckIntervalSeconds = 21600.0;
// Limit for showing the update screen after the start-up check. An answer at 44000 ms gives 44 <
// 45 and may take the foreground; one at 50000 ms is handled in the background.
constexpr double kForegroundWindowSeconds = 45.0;
// How often a build on trial looks whether its trial is decided, to offer a newer release then.
constexpr double kTrialLookSeconds = 5.0;

// False when the pool no longer takes work (shut-down has begun).
bool submitIo(std::function<void()> task) {
    // Shut-down can show in two ways, as a missing pool or as a submit that throws; both become
    // false so that callers can reset their busy state.
    ThreadPool* pool = ioPool();
    if (!pool) return false;
    try {
        pool->submit(std::move(task));
        return true;
    } catch (const std::exception& e) {
        log(LogLevel::Warn, "update", "cannot schedule background work: %s", e.what());
        return false;
    }
}

} // namespace

UpdateFlow::UpdateFlow(Hooks hooks) : hooks_(std::move(hooks)) {}

// The flag asks a running download to end. Once alive_ goes with the members, tokens held by
// queued tasks and timers no longer lock, and those callbacks return without touching the flow.
UpdateFlow::~UpdateFlow() { cancel_.cancel(); }

void UpdateFlow::checkOnStart() { check(true); }

UpdateFlow::Phase UpdateFlow::phase() const {
    std::lock_guard lock(mutex_);
    return phase_;
}

std::string UpdateFlow::targetVersion() const {
    std::lock_guard lock(mutex_);
    return targetVersion_;
}

std::string UpdateFlow::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

// An empty text keeps the version already stored, which lets progress updates change the phase
// without naming the release again. The lock is needed because the download's progress callback
// comes here from outside the main thread.
void UpdateFlow::setState(Phase phase, std::string text, float progress) {
    std::lock_guard lock(mutex_);
    phase_ = phase;
    if (!text.empty()) targetVersion_ = std::move(text);
    progress_ = progress;
}

void UpdateFlow::check(bool atStart) {
    // One check or download at a time, and none after an install. A call that is turned away arms
    // no timer; the work in progress does that when it ends.
    if (busy_ || restarting_.load()) return;
    busy_ = true;
    setState(Phase::Checking, "", -1.0f);
    std::weak_ptr<int> token = alive_;
    const bool queued = submitIo([this, token, atStart] {
        if (token.expired()) return;
        auto result = hooks_.updater->checkForRelease();
        mainQueue().post([this, token, atStart, result = std::move(result)] {
            // Tested again on the main thread, since the flow may have gone while this task sat in
            // the queue.
            if (!token.lock()) return;
            busy_ = false;
            // Three outcomes: an error, a success holding no release, and a success holding one. A
            // failed check goes back to Idle rather than Failed and leaves lastError_ alone, as no
            // update was attempted.
            if (!result) {
                log(LogLevel::Info, "update", "check failed: %s", result.error().message.c_str());
                setState(Phase::Idle, "", -1.0f);
                schedule();
            } else if (!*result) {
                setState(Phase::UpToDate, "", -1.0f);
                schedule();
            } else {
                // busy_ is already false here; onFound sets it again if it starts a download.
                // Later checks pass atStart as false and so stay in the background.
                onFound(**result, atStart && traceMs() / 1000.0 < kForegroundWindowSeconds);
            }
        });
    });
    // No new timer: the pool refuses work when shut-down has begun.
    if (!queued) {
        busy_ = false;
        setState(Phase::Idle, "", -1.0f);
    }
}

void UpdateFlow::schedule() {
    // A check during the restart could start a second update over the one just installed.
    if (restarting_.load()) return;
    std::weak_ptr<int> token = alive_;
    hooks_.after(kCheckIntervalSeconds, [this, token] {
        if (token.lock()) check(false);
    });
}

void UpdateFlow::onFound(const Release& release, bool foreground) {
    log(LogLevel::Info, "update", "version %s is available (%s)", release.version.c_str(), release.platform.c_str());
    // Comes before the stored state is read or a folder is prepared, so an earlier swap's files
    // are not disturbed.
    if (services::selfupdate::updateUnfinished(hooks_.updater->location())) {
        // Only a live watcher decides while this build runs. A watch nobody holds (its trial
        // was decided but the folder refused the put-back or the keep's clean-up, or its
        // watcher died) waits for the next start to settle it: looking every few seconds
        // would look for good.
        if (services::selfupdate::trialOn(hooks_.updater->location(), hooks_.updater->currentVersion())) {
            waitForOwnTrial(release);
            return;
        }
        // The unfinished update's files and records stay as they are for a start to finish;
        // preparing this one would write into the folder they live in.
        postpone(release, "an earlier update of the launcher is not finished", false);
        return;
    }
    nlohmann::json state = services::selfupdate::loadUpdateState(*hooks_.db);
    const std::string stagedVersion = services::selfupdate::stringMember(state, "staged_version");
    const fs::path stagedRoot = services::selfupdate::stagedRootOf(state);
    std::error_code ec;
    // This release is already prepared, so it is neither downloaded nor counted again. The
    // executable must still be on disk: if the staged folder was deleted, or a newer version came
    // out, the code goes on to a fresh download. The error_code overload keeps a file system error
    // from throwing.
    if (stagedVersion == release.version && !stagedRoot.empty() &&
        fs::exists(stagedRoot / hooks_.updater->location().relativeExe, ec)) {
        setState(Phase::Staged, release.version, -1.0f);
        schedule();
        return;
    }
    const int attempts = services::selfupdate::attemptCount(state, release.version);
    // The same as attempts >= kAttemptLimit: with a limit of 3, counts 0 to 2 would go on and 3
    // would stop. The count is looked up by version, so a later release is judged by its own.
    if (attempts > services::selfupdate::kAttemptLimit - 1) {
        if (services::selfupdate::didNotStart(state, release.version))
            log(LogLevel::Warn, "update", "skipping %s: it was put back after it did not start", release.version.c_str());
        else
            log(LogLevel::Warn, "update", "skipping %s after %d failed attempts", release.version.c_str(), attempts);
        setState(Phase::Failed, release.version, -1.0f);
        schedule();
        return;
    }
    if (!services::selfupdate::canUpdateHere(hooks_.updater->location())) {
        log(LogLevel::Info, "update", "version %s is available, but this copy cannot update itself here",
            release.version.c_str());
        setState(Phase::Unavailable, release.version, -1.0f);
        // The check repeats every six hours; the flag keeps the toast to one per run.
        if (!toldUnavailable_) {
            toldUnavailable_ = true;
            hooks_.toast("Zenvar Games " + release.version + " is available",
                         "This copy can't update itself here. Get the new version at " + std::string(kPublicWebHost) +
                             "/launcher.",
                         false);
        }
        schedule();
        return;
    }

    // Counted and saved before the download begins, so an attempt cut short by a crash or a kill
    // still counts. Counting only on failure would let a release that brings the launcher down be
    // tried without end.
    services::selfupdate::setAttemptCount(state, release.version, attempts + 1);
    services::selfupdate::saveUpdateState(*hooks_.db, state);
    // A running game keeps the update in the background even right after the start.
    showOverlay_ = foreground && !hooks_.anyGameRunning();
    busy_ = true;
    setState(Phase::Downloading, release.version, 0.0f);
    hooks_.redraw();

    std::weak_ptr<int> token = alive_;
    const bool queued = submitIo([this, token, release] {
        if (token.expired()) return;
        // Called from the pool job, so the state goes through the locked setState while the redraw
        // hook, which belongs to the main thread, is posted. Progress of 1 means the download is
        // complete and checking follows.
        auto progress = [this, token](float p) {
            if (p >= 1.0f)
                setState(Phase::Verifying, "", -1.0f);
            else
                setState(Phase::Downloading, "", p);
            mainQueue().post([this, token] {
                if (token.lock()) hooks_.redraw();
            });
        };
        auto prepared = hooks_.updater->prepare(release, progress, cancel_);
        mainQueue().post([this, token, release, prepared = std::move(prepared)] {
            if (!token.lock()) return;
            busy_ = false;
            if (prepared)
                onPrepared(release, *prepared);
            else
                fail(release, prepared.error().message);
        });
    });
    if (!queued) {
        busy_ = false;
        fail(release, "service is shutting down");
    }
}

void UpdateFlow::onPrepared(const Release& release, const fs::path& preparedRoot) {
    // Games are asked about again because one may have started during the download; the update is
    // then staged instead of installed under it.
    if (showOverlay_ && !hooks_.anyGameRunning()) {
        setState(Phase::Installing, release.version, -1.0f);
        hooks_.redraw();
        if (auto installed = hooks_.updater->applyUpdate(preparedRoot, release.version); !installed) {
            if (installed.error().code == services::selfupdate::kUpdateUnfinished) {
                // Found since the check: what it left is not this update's to remove.
                postpone(release, installed.error().message, false);
                return;
            }
            if (installed.error().code == services::selfupdate::kUpdateBusy) {
                // Nothing moved: the attempt counted at the download is given back, and the
                // next check tries again.
                nlohmann::json state = services::selfupdate::loadUpdateState(*hooks_.db);
                // Read afresh, as onFound saved the raised count. A stored 2 goes back to 1, and
                // max keeps a stored 0 from becoming -1.
                const int attempts = services::selfupdate::attemptCount(state, release.version);
                services::selfupdate::setAttemptCount(state, release.version, std::max(attempts - 1, 0));
                services::selfupdate::saveUpdateState(*hooks_.db, state);
                postpone(release, installed.error().message);
                return;
            }
            // Finished-forward is the one error that goes on to the restart below. Other errors
            // end here, and a swap left to undo keeps its work folder because the undo needs it.
            if (installed.error().code != services::selfupdate::kUpdateFinishedForward) {
                fail(release, installed.error().message,
                     installed.error().code != services::selfupdate::kUpdateLeftToUndo);
                return;
            }
            // The swap could not be undone and was finished instead: the new build is the one
            // installed, so this one restarts into it, as after any install.
            log(LogLevel::Warn, "update", "the swap to %s failed (%s) and was finished instead",
                release.version.c_str(), installed.error().message.c_str());
        }
        // A start told now that this window shows itself would end with none if the restart
        // never comes (this process killed on its way): it finds nobody to ask instead, and
        // takes the profile once this one has gone.
        restarting_.store(true);
        hooks_.quitting();
        log(LogLevel::Info, "update", "installed %s; restarting", release.version.c_str());
        setState(Phase::Restarting, release.version, -1.0f);
        hooks_.redraw();
        // The short delay leaves time for the Restarting screen to be drawn. The task holds its
        // own copy of the quit hook instead of `this`, so it needs no token. No further check is
        // armed on this path.
        hooks_.after(0.3, [quit = hooks_.quit] { quit(); });
        return;
    }
    // Loaded again so that the attempt count saved in onFound is kept. The version and folder
    // stored here are what onFound compares at the next check, which then ends at Staged without
    // another download.
    nlohmann::json state = services::selfupdate::loadUpdateState(*hooks_.db);
    state["staged_version"] = release.version;
    services::selfupdate::setStagedRoot(state, preparedRoot);
    services::selfupdate::saveUpdateState(*hooks_.db, state);
    log(LogLevel::Info, "update", "%s is prepared; it is installed the next time the launcher starts",
        release.version.c_str());
    setState(Phase::Staged, release.version, -1.0f);
    // It can still be set here when a game started during a foreground download.
    showOverlay_ = false;
    hooks_.toast("Update ready", "Zenvar Games " + release.version + " is installed the next time you start the launcher.",
                 false);
    hooks_.redraw();
    schedule();
}

void UpdateFlow::fail(const Release& release, const std::string& message, bool removePrepared) {
    log(LogLevel::Warn, "update", "update to %s failed: %s", release.version.c_str(), message.c_str());
    {
        // Written directly because setState carries no error text. The block ends the lock before
        // the hooks run: a hook that asked for phase() or lastError() would otherwise block on
        // this same mutex.
        std::lock_guard lock(mutex_);
        phase_ = Phase::Failed;
        lastError_ = message;
    }
    if (removePrepared) services::selfupdate::removeFailedWorkFolder(hooks_.updater->location(), release.version);
    // The toast is for a user who was watching the update screen; a background failure is logged
    // and shows in the phase.
    if (showOverlay_) {
        showOverlay_ = false;
        hooks_.toast("Update not installed",
                     "Zenvar Games " + release.version + " couldn't be installed (" + message +
                         "). You can keep using this version.",
                     true);
    }
    hooks_.redraw();
    schedule();
}

void UpdateFlow::postpone(const Release& release, const std::string& why, bool removePrepared) {
    log(LogLevel::Info, "update", "update to %s waits (%s); it is tried again at the next check", release.version.c_str(),
        why.c_str());
    // Idle, not Failed: lastError_ stays as it was and no toast appears, while the version remains
    // readable through targetVersion().
    setState(Phase::Idle, release.version, -1.0f);
    if (removePrepared) services::selfupdate::removeFailedWorkFolder(hooks_.updater->location(), release.version);
    showOverlay_ = false;
    hooks_.redraw();
    schedule();
}

void UpdateFlow::waitForOwnTrial(const Release& release) {
    log(LogLevel::Info, "update", "update to %s waits until %s is decided (it is on trial); it is offered again then",
        release.version.c_str(), hooks_.updater->currentVersion().c_str());
    setState(Phase::Idle, release.version, -1.0f);
    showOverlay_ = false;
    hooks_.redraw();
    // Takes the place of schedule(); the check that follows the trial arms the long timer again.
    lookForTrialEnd();
}

// Arms itself again every 5 seconds while the trial is on. Once it is off, for whatever reason, a
// full background check runs, and onFound looks again for an unfinished update before it prepares
// anything.
void UpdateFlow::lookForTrialEnd() {
    std::weak_ptr<int> token = alive_;
    hooks_.after(kTrialLookSeconds, [this, token] {
        if (!token.lock()) return;
        if (services::selfupdate::trialOn(hooks_.updater->location(), hooks_.updater->currentVersion()))
            lookForTrialEnd();
        else
            check(false);
    });
}

std::optional<UpdateOverlay> UpdateFlow::overlay() const {
    // Read before the lock, as this flag belongs to the main thread. The mutex is for the fields
    // the download job changes.
    if (!showOverlay_) return std::nullopt;
    std::lock_guard lock(mutex_);
    UpdateOverlay o;
    o.title = "Updating Zenvar Games";
    switch (phase_) {
    case Phase::Downloading:
        o.detail = "Downloading version " + targetVersion_ + "\u2026";
        // A negative value means unknown progress and would show the spinner; 0 keeps the bar in
        // place from the first frame of the download.
        o.progress = progress_ < 0 ? 0.0f : progress_;
        return o;
    case Phase::Verifying: o.detail = "Checking version " + targetVersion_ + "\u2026"; return o;
    case Phase::Installing: o.detail = "Installing version " + targetVersion_ + "\u2026"; return o;
    case Phase::Restarting: o.detail = "Restarting\u2026"; return o;
    // Phases such as Idle or Staged have no screen, so the normal one is drawn even if the flag is
    // still set.
    default: return std::nullopt;
    }
}

} // namespace zg::app
