/*
 * Keeps the list of install jobs and turns requests such as install, pause, cancel and uninstall
 * into changes of that list, for one worker thread to act on. A request edits the job under the
 * shared mutex, writes or drops its queue row, then wakes the worker. The job the worker holds is
 * not changed in place: it gets an interrupt reason and a cancelled token, and its run ends
 * itself. Update checks, verifies and uninstalls run as background tasks. Snapshots and results
 * are posted to the main thread. A second mutex guards the marks that keep a game from launching
 * while its folder changes.
 */
#include "services/download_manager.h"

#include "core/format.h"
#include "core/log.h"
#include "core/main_queue.h"
#include "core/text.h"
#include "platform/system.h"
#include "services/detail/download_impl.h"
#include "services/library_files.h"
#include "services/local_db.h"
#include "services/running_games.h"

namespace zg::services {
namespace fs = std::filesystem;
namespace {

// 0 becomes 1 and 40 becomes 16; values from 1 to 16 pass unchanged.
int clampConnections(int n) { return n < 1 ? 1 : (n > 16 ? 16 : n); }

Error shuttingDown() { return Error(Error::Kind::Cancelled, "shutting_down", "service is shutting down"); }

// Posts a result to the main thread, where an empty callback is skipped. T cannot be deduced from
// a bare std::unexpected, so callers that pass one name it, as in deliver<bool>(...). The lambda
// is mutable so that the result can be moved out of it.
template <class T>
void deliver(const std::weak_ptr<int>& alive, const std::function<void(Result<T>)>& callback, Result<T> result) {
    detail::postMain(alive, [callback, result = std::move(result)]() mutable {
        if (callback) callback(std::move(result));
    });
}

} // namespace

// There is no default case, so a compiler can warn when a new state lacks a name; the last return
// serves values outside the enum.
const char* stateName(JobState state) {
    switch (state) {
    case JobState::Queued: return "Queued";
    case JobState::Preparing: return "Preparing";
    case JobState::Downloading: return "Downloading";
    case JobState::Verifying: return "Verifying";
    case JobState::Installing: return "Installing";
    case JobState::Paused: return "Paused";
    case JobState::Installed: return "Installed";
    case JobState::Failed: return "Failed";
    case JobState::Cancelled: return "Cancelled";
    }
    return "Unknown";
}

// These ids do not always follow the enum's names: Preparing gives "fetching_manifest" and
// Installed gives "completed". setState() writes them to the log.
const char* stateId(JobState state) {
    switch (state) {
    case JobState::Queued: return "queued";
    case JobState::Preparing: return "fetching_manifest";
    case JobState::Downloading: return "downloading";
    case JobState::Verifying: return "verifying";
    case JobState::Installing: return "installing";
    case JobState::Paused: return "paused";
    case JobState::Installed: return "completed";
    case JobState::Failed: return "failed";
    case JobState::Cancelled: return "cancelled";
    }
    return "unknown";
}

// Queued and Paused are neither finished nor running, so code that must cover them tests for them
// by name.
bool isFinished(JobState s) { return s == JobState::Installed || s == JobState::Failed || s == JobState::Cancelled; }
bool isRunning(JobState s) {
    return s == JobState::Preparing || s == JobState::Downloading || s == JobState::Verifying || s == JobState::Installing;
}

fs::path journalPath(const fs::path& root, const std::string& gameId) {
    return libraryMetaDir(root) / "journal" / (gameId + ".json");
}

fs::path uninstallJournalPath(const fs::path& root, const std::string& gameId) {
    return libraryMetaDir(root) / "uninstall" / (gameId + ".json");
}

// Shares the journal folder with journalPath(); only the ending tells the two apart, "abc.json"
// from "abc.record".
fs::path savedRecordPath(const fs::path& root, const std::string& gameId) {
    return libraryMetaDir(root) / "journal" / (gameId + ".record");
}

// The id becomes a single path component, so a slash, a NUL byte or a leading dot (which covers
// "." and "..") is refused. The length counts bytes: 128 pass, 129 do not. The empty test comes
// first because front() needs a character.
bool isSafeGameId(const std::string& gameId) {
    return !gameId.empty() && gameId.size() <= 128 && gameId.find('/') == std::string::npos &&
           gameId.find('\0') == std::string::npos && gameId.front() != '.' && isValidUtf8(gameId) &&
           isSafeRelativePath(gameId);
}

// Has the code and the "sentence: reason" shape of gameFolderRefusal()'s in-use answer, so a
// caller can treat both alike.
Error gameRunningError() {
    return Error(Error::Kind::Io, "in_use", "the game folder is in use (close the game and try again): the game is running");
}

Error unsafeGameIdError() { return Error(Error::Kind::Integrity, "unsafe_path", "the game id cannot name a folder"); }

DownloadManager::Impl::Impl(ApiClient& a, LocalDb& d, platform::System& s, DownloadSettings st, std::vector<TrustedKey> keys)
    : api(a), db(d), system(s), settings(std::move(st)), trustedKeys(std::move(keys)) {}

// The caller holds the mutex. Returns the first match, which is enough because jobs are looked up
// here before createJobLocked() adds another for the same game.
std::shared_ptr<Job> DownloadManager::Impl::findJobLocked(const std::string& gameId) const {
    for (const auto& job : jobs)
        if (job->gameId == gameId) return job;
    return nullptr;
}

// Compares the objects, not the ids: true once install() has listed a new job for the game while
// this one was still being cancelled. A job that merely left the list, with no successor, gives
// false.
bool DownloadManager::Impl::replacedLocked(const std::shared_ptr<Job>& job) const {
    const auto listed = findJobLocked(job->gameId);
    return listed && listed != job;
}

// Does not look for an existing job of the game, nor wake the worker or publish; those are the
// caller's part. The id and name are stored twice because the snapshot is copied out on its own.
std::shared_ptr<Job> DownloadManager::Impl::createJobLocked(const std::string& gameId, const std::string& name,
                                                            const std::string& channel) {
    auto job = std::make_shared<Job>();
    job->gameId = gameId;
    job->name = name;
    job->channel = channel;
    job->snapshot.gameId = gameId;
    job->snapshot.name = name;
    jobs.push_back(job);
    return job;
}

// A token cancelled by an earlier pause would stop the next run at once, so the job gets a new
// one. Snapshot fields not reset here keep their last values.
void DownloadManager::Impl::rearmLocked(Job& job) {
    job.cancel = CancelToken();
    job.interrupt = JobInterrupt::None;
    job.snapshot.state = JobState::Queued;
    job.snapshot.error = Error();
    job.snapshot.finishedAt = 0;
}

void DownloadManager::Impl::publish(const std::shared_ptr<Job>& job) {
    // Taken and posted under one lock, so snapshots reach the main thread in the order they were
    // taken: a publisher held up between the two would otherwise deliver an older state after a
    // newer one, even after the job's last.
    std::lock_guard lock(mutex);
    // The listener is copied into the task, so a snapshot already posted still goes to the
    // listener that was set when it was taken.
    if (listener)
        detail::postMain(alive, [copy = listener, snapshot = job->snapshot] { copy(snapshot); });
    else
        mainQueue().post([] {});
}

void DownloadManager::Impl::setState(const std::shared_ptr<Job>& job, JobState state) {
    {
        std::lock_guard lock(mutex);
        job->snapshot.state = state;
        if (isFinished(state)) job->snapshot.finishedAt = unixNow();
        // Speed and time left mean something only while downloading; -1 stands for no estimate.
        if (state != JobState::Downloading) {
            job->snapshot.speed = 0;
            job->snapshot.secondsLeft = -1;
        }
    }
    log(LogLevel::Info, "downloads", "%s: %s", job->gameId.c_str(), stateId(state));
    // publish() locks the mutex itself, so it is called after the block above has released it.
    publish(job);
}

fs::path DownloadManager::Impl::libraryRoot() const {
    std::lock_guard lock(mutex);
    return settings.libraryDir.empty() ? system.paths().library : settings.libraryDir;
}

bool DownloadManager::Impl::gameIsRunning(const std::string& gameId) const {
    std::shared_lock lock(runningGamesMutex);
    return runningGames && runningGames->isRunning(gameId);
}

// A run can be waiting in the bandwidth limiter or on the condition variable, so a stop request
// has to wake both.
void DownloadManager::Impl::wakeAll() {
    limiter.wakeAll();
    wake.notify_all();
}

// `warning` is used as the log's format string and must hold exactly one %s, for the reason. A
// failed write is only logged; the job goes on in memory.
void DownloadManager::Impl::persistQueued(const Job& job, bool paused, std::int64_t enqueuedAt, const char* warning) {
    QueuedInstall row{job.gameId, job.name, job.channel, paused, enqueuedAt};
    if (auto r = db.saveQueued(row); !r) log(LogLevel::Warn, "downloads", warning, r.error().message.c_str());
}

void DownloadManager::Impl::persistRemoved(const std::string& gameId, const char* warning) {
    if (auto r = db.removeQueued(gameId); !r) log(LogLevel::Warn, "downloads", warning, r.error().message.c_str());
}

static constexpr const char* kPersistWarning = "cannot persist download queue: %s";

DownloadManager::DownloadManager(ApiClient& api, LocalDb& db, platform::System& system, DownloadSettings settings,
                                 std::vector<TrustedKey> trustedKeys)
    : impl_(std::make_unique<Impl>(api, db, system, std::move(settings), std::move(trustedKeys))) {
    // Settings are put in order before the thread starts, so the worker never sees an unclamped
    // count and no lock is needed yet.
    impl_->settings.parallelConnections = clampConnections(impl_->settings.parallelConnections);
    impl_->limiter.setRate(impl_->settings.bandwidthLimit);
    impl_->worker = std::thread([impl = impl_.get()] { impl->workerLoop(); });
}

DownloadManager::~DownloadManager() {
    {
        std::lock_guard lock(impl_->mutex);
        // Set under the mutex, so a worker about to wait on the condition variable cannot miss it
        // between its check and its sleep.
        impl_->stopping = true;
        if (impl_->current) {
            impl_->current->interrupt = JobInterrupt::Shutdown;
            impl_->current->cancel.cancel();
        }
    }
    impl_->wakeAll();
    // The worker and the background tasks use a raw pointer to Impl, so both must have ended
    // before impl_ is freed. `alive` is reset before the wait, so what the last tasks post finds
    // the service gone.
    if (impl_->worker.joinable()) impl_->worker.join();
    impl_->alive.reset();
    impl_->inflight.closeAndWait();
}

void DownloadManager::setListener(std::function<void(const JobSnapshot&)> listener) {
    // Declared outside the lock so that the old listener, with whatever it captured, is destroyed
    // after the mutex is released; a destructor that called back into the manager would otherwise
    // lock it again.
    std::function<void(const JobSnapshot&)> old;
    {
        std::lock_guard lock(impl_->mutex);
        old = std::move(impl_->listener);
        impl_->listener = std::move(listener);
    }
}

Result<void> DownloadManager::launchAllowed(const std::string& gameId) const { return impl_->launchAllowed(gameId); }

Result<void> DownloadManager::Impl::launchAllowed(const std::string& gameId) const {
    std::lock_guard lock(launchMutex);
    const auto change = folderChanges.find(gameId);
    if (change == folderChanges.end()) return {};
    // A removal gets its own message because waiting will not make the game playable, while any
    // other change ends with the game ready.
    if (change->second == FolderChange::Removal)
        return fail(Error::Kind::Io, "uninstall_in_progress", "The game is being uninstalled");
    return fail(Error::Kind::Io, "update_in_progress",
                "The game is being updated; you can play it as soon as the update is done");
}

// Marks the game's folder as changing for as long as the returned pointer lives; null means the
// game is running and nothing was marked. Marks for one game can overlap, and each pointer erases
// just its own entry. Its release locks launchMutex and uses this Impl, so let it go without that
// lock held and before the Impl ends.
std::shared_ptr<void> DownloadManager::Impl::markFolderChange(const std::string& gameId, FolderChange change,
                                                              bool refuseRunning) {
    std::lock_guard lock(launchMutex);
    // Checked under the same lock as the mark, so launchAllowed() cannot answer between the two.
    // The order is launchMutex first, then runningGamesMutex inside gameIsRunning().
    if (refuseRunning && gameIsRunning(gameId)) return nullptr;
    const auto entry = folderChanges.emplace(gameId, change);
    return std::shared_ptr<void>(this, [this, entry](void*) {
        std::lock_guard lock(launchMutex);
        folderChanges.erase(entry);
    });
}

void DownloadManager::setRunningGames(const RunningGames* games) {
    // gameIsRunning() holds this lock shared during its whole call, so once this returns no check
    // is still using the former object.
    std::unique_lock lock(impl_->runningGamesMutex);
    impl_->runningGames = games;
}

DownloadSettings DownloadManager::settings() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->settings;
}

void DownloadManager::setSettings(const DownloadSettings& settings) {
    std::uint64_t limit;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->settings = settings;
        impl_->settings.parallelConnections = clampConnections(settings.parallelConnections);
        limit = impl_->settings.bandwidthLimit;
    }
    impl_->limiter.setRate(limit);
}

std::vector<JobSnapshot> DownloadManager::jobs() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<JobSnapshot> out;
    out.reserve(impl_->jobs.size());
    for (const auto& job : impl_->jobs) out.push_back(job->snapshot);
    return out;
}

void DownloadManager::install(const std::string& gameId, const std::string& name) {
    std::shared_ptr<Job> job;
    {
        std::lock_guard lock(impl_->mutex);
        job = impl_->findJobLocked(gameId);
        // A run that is being cancelled ends as it is; a new job takes its place meanwhile.
        const bool cancelling = job && job == impl_->current && job->interrupt == JobInterrupt::Cancel;
        // A repeated request for a queued or running game changes nothing.
        if (job && !cancelling && (job->snapshot.state == JobState::Queued || isRunning(job->snapshot.state))) return;
        if (job && job->snapshot.state == JobState::Paused) {
            // A paused job is reused and keeps the channel it was queued with, even if the setting
            // has changed since; a new job takes the present one.
            Impl::rearmLocked(*job);
        } else {
            // Only the list lets go of it: a run being cancelled still holds its job through
            // `current`.
            if (job) std::erase(impl_->jobs, job);
            const std::string channel = impl_->settings.channel.empty() ? "stable" : impl_->settings.channel;
            job = impl_->createJobLocked(gameId, name, channel);
            Impl::rearmLocked(*job);
        }
        // Written before the lock lets the worker see the job: a run that fails at once
        // records its failure and drops its queue row after these, never before them.
        QueuedInstall row{gameId, name, job->channel, false, unixNow()};
        if (auto r = impl_->db.saveQueued(row); !r) log(LogLevel::Warn, "downloads", kPersistWarning, r.error().message.c_str());
        impl_->forgetFailure(gameId);
    }
    impl_->publish(job);
    impl_->wake.notify_all();
}

void DownloadManager::pause(const std::string& gameId) { impl_->pause(gameId); }

void DownloadManager::Impl::pause(const std::string& gameId) {
    std::shared_ptr<Job> job;
    {
        std::lock_guard lock(mutex);
        job = findJobLocked(gameId);
        if (!job) return;
        const JobState s = job->snapshot.state;
        if (job == current) {
            // Taken by the worker: a state set here would be overwritten by the run's first step.
            if (s != JobState::Queued && s != JobState::Preparing && s != JobState::Downloading &&
                s != JobState::Verifying)
                return;
            job->interrupt = JobInterrupt::Pause;
            job->cancel.cancel();
            // Skips the queue row and snapshot below, because the run has not stopped yet and its
            // state still stands.
            job = nullptr;
        } else if (s == JobState::Queued) {
            job->snapshot.state = JobState::Paused;
        } else {
            return;
        }
    }
    wakeAll();
    if (!job) return;
    persistQueued(*job, true, 0, kPersistWarning);
    publish(job);
}

void DownloadManager::resume(const std::string& gameId) {
    std::shared_ptr<Job> job;
    {
        std::lock_guard lock(impl_->mutex);
        job = impl_->findJobLocked(gameId);
        // A run whose pause was asked for but has not taken effect is in neither state, so
        // resuming it then does nothing.
        if (!job || (job->snapshot.state != JobState::Paused && job->snapshot.state != JobState::Failed)) return;
        Impl::rearmLocked(*job);
        // Before the worker can see the job again, as in install().
        impl_->persistQueued(*job, false, 0, kPersistWarning);
        impl_->forgetFailure(gameId);
    }
    impl_->publish(job);
    impl_->wake.notify_all();
}

void DownloadManager::cancel(const std::string& gameId) {
    std::shared_ptr<Job> job;
    {
        std::lock_guard lock(impl_->mutex);
        job = impl_->findJobLocked(gameId);
        if (!job || isFinished(job->snapshot.state)) return;
        if (job == impl_->current) {
            // From this step on the run can no longer be cancelled; the request is dropped without
            // an error.
            if (job->snapshot.state == JobState::Installing) return;
            job->interrupt = JobInterrupt::Cancel;
            job->cancel.cancel();
            job = nullptr;
        } else {
            // No run will end this job, so it is marked here. It stays listed as cancelled until a
            // new install replaces it or it is dismissed.
            job->snapshot.state = JobState::Cancelled;
            job->snapshot.finishedAt = unixNow();
        }
    }
    impl_->wakeAll();
    if (!job) return;
    // Without this the next restoreQueue() would bring the cancelled job back.
    impl_->persistRemoved(gameId, kPersistWarning);
    {
        std::lock_guard lock(impl_->mutex);
        impl_->discards.push_back(job);
    }
    impl_->wake.notify_all();
    impl_->publish(job);
}

void DownloadManager::restoreQueue() {
    auto rows = impl_->db.loadQueue();
    if (!rows) log(LogLevel::Warn, "downloads", "cannot read the download queue: %s", rows.error().message.c_str());
    std::vector<std::shared_ptr<Job>> created;
    {
        std::lock_guard lock(impl_->mutex);
        // When the queue cannot be read, housekeeping and the failed jobs below still go ahead.
        if (rows) {
            for (const auto& row : *rows) {
                if (impl_->findJobLocked(row.game_id)) continue;
                auto job = impl_->createJobLocked(row.game_id, row.name, row.channel.empty() ? "stable" : row.channel);
                job->snapshot.state = row.paused ? JobState::Paused : JobState::Queued;
                created.push_back(job);
            }
        }
        impl_->housekeepingDue = true;
    }
    impl_->wake.notify_all();
    for (const auto& job : created) impl_->publish(job);
    // Comes after the queue, since it skips games already listed: a game with both a queue row and
    // a recorded failure returns as queued or paused, not failed.
    impl_->restoreFailedJobs();
}

void DownloadManager::checkForUpdates(std::function<void(Result<std::vector<std::string>>)> callback) {
    std::weak_ptr<int> alive = impl_->alive;
    // The task may use the raw pointer because the destructor waits for background tasks. When
    // none can be started, the callback is sent a shutting_down error instead.
    const bool ok = detail::runIo(impl_->inflight, [impl = impl_.get(), alive, callback] {
        deliver(alive, callback, impl->updateCheckBody());
    });
    if (!ok) deliver<std::vector<std::string>>(alive, callback, std::unexpected(shuttingDown()));
}

void DownloadManager::verify(const std::string& gameId, std::function<void(Result<bool>)> callback) {
    std::weak_ptr<int> alive = impl_->alive;
    const bool ok = detail::runIo(impl_->inflight, [impl = impl_.get(), alive, callback, gameId] {
        deliver(alive, callback, impl->verifyBody(gameId));
    });
    if (!ok) deliver<bool>(alive, callback, std::unexpected(shuttingDown()));
}

// A current job still marked Queued has been taken by the worker but has not begun its first step,
// so it counts as running. A paused job, or one waiting its turn, does not stand in the way.
std::optional<Error> DownloadManager::Impl::uninstallRefusalLocked(const std::string& gameId) const {
    const auto job = findJobLocked(gameId);
    if (job && (isRunning(job->snapshot.state) || (job == current && job->snapshot.state == JobState::Queued)))
        return Error(Error::Kind::Internal, "download_in_progress", "Wait for the download to finish or cancel it first");
    if (uninstalling.contains(gameId))
        return Error(Error::Kind::Internal, "uninstall_in_progress", "The game is already being uninstalled");
    return std::nullopt;
}

void DownloadManager::uninstall(const std::string& gameId, std::function<void(Result<bool>)> callback) {
    std::weak_ptr<int> alive = impl_->alive;
    {
        std::lock_guard lock(impl_->mutex);
        if (auto refusal = impl_->uninstallRefusalLocked(gameId)) {
            // Posted, not called, so the callback does not run under the mutex held here.
            deliver<bool>(alive, callback, std::unexpected(std::move(*refusal)));
            return;
        }
        // Held until the body ends, so the worker cannot start this game's job meanwhile.
        impl_->uninstalling.insert(gameId);
    }
    const bool ok = detail::runIo(impl_->inflight, [impl = impl_.get(), alive, callback, gameId] {
        auto result = impl->uninstallBody(gameId);
        // An uninstalled game's earlier failed install is no longer worth a row (the game is
        // gone from the library too when a folder mounted inside its own kept that).
        if ((result && *result) || (!result && result.error().code == "folder_kept")) impl->forgetFailure(gameId);
        {
            std::lock_guard lock(impl->mutex);
            // Cleared before the result is delivered, so a callback that starts another uninstall
            // is not refused by this one's mark.
            impl->uninstalling.erase(gameId);
        }
        // A job of this game may have been queued and held back meanwhile; the worker has to look
        // again.
        impl->wake.notify_all();
        deliver(alive, callback, std::move(result));
    });
    if (!ok) {
        {
            std::lock_guard lock(impl_->mutex);
            // The body that would have cleared the mark never ran, so it is cleared here; left in
            // place, it would refuse later uninstalls of this game.
            impl_->uninstalling.erase(gameId);
        }
        deliver<bool>(alive, callback, std::unexpected(shuttingDown()));
    }
}

} // namespace zg::services
