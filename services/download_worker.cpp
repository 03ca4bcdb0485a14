/*
 * Picks up queued installs one after another and settles how each one ends. The loop holds the
 * mutex while it chooses work and drops it for the work itself, since the functions it calls take
 * the same mutex. runJob turns the result of runInstall, together with the interrupt left on the
 * job, into a final state, the stored queue row and the files that stay on disk.
 */
#include "core/format.h"
#include "core/log.h"
#include "services/detail/download_impl.h"
#include "services/detail/swap_steps.h"
#include "services/failed_installs.h"
#include "services/local_db.h"
#include "services/tree_removal.h"

namespace zg::services {
namespace fs = std::filesystem;

static constexpr const char* kQueueWarning = "queue update failed: %s";

// The order of the checks is the priority: stopping, housekeeping, cleaning up after dropped jobs,
// then installs. After each piece of work the loop starts again from the top, so a stop request is
// seen before another job begins.
void DownloadManager::Impl::workerLoop() {
    std::unique_lock lock(mutex);
    for (;;) {
        if (stopping) {
            // A cancelled or dismissed install's files go before the worker does: left behind,
            // the next start would take them for an install cut off.
            const auto left = std::move(discards);
            discards.clear();
            lock.unlock();
            for (const auto& job : left) discardJobFiles(job);
            return;
        }
        if (housekeepingDue) {
            // Cleared before the lock is dropped, so a request made during the run is kept and
            // leads to another one.
            housekeepingDue = false;
            lock.unlock();
            runHousekeeping();
            lock.lock();
            continue;
        }
        if (!discards.empty()) {
            auto cancelled = std::move(discards.front());
            discards.erase(discards.begin());
            lock.unlock();
            discardJobFiles(cancelled);
            lock.lock();
            continue;
        }
        std::shared_ptr<Job> next;
        // The first queued job in list order wins. A game being uninstalled is passed over but
        // stays Queued, so a later scan can still pick it.
        for (const auto& job : jobs)
            if (job->snapshot.state == JobState::Queued && !uninstalling.contains(job->gameId)) {
                next = job;
                break;
            }
        if (!next) {
            wake.wait(lock);
            continue;
        }
        current = next;
        lock.unlock();
        runJob(next);
        lock.lock();
        current.reset();
    }
}

void DownloadManager::Impl::runJob(const std::shared_ptr<Job>& job) {
    job->bytesReceived.store(0);
    job->bytesToFetch.store(0);
    auto result = runInstall(job);
    // Read and cleared in one locked step, so a later run of the same job does not inherit an old
    // pause or cancel.
    JobInterrupt interrupt;
    {
        std::lock_guard lock(mutex);
        interrupt = job->interrupt;
        job->interrupt = JobInterrupt::None;
    }
    auto finish = [&](JobState state) {
        {
            std::lock_guard lock(mutex);
            job->snapshot.state = state;
            job->snapshot.finishedAt = unixNow();
            job->snapshot.speed = 0;
            job->snapshot.secondsLeft = -1;
        }
        log(LogLevel::Info, "downloads", "%s: %s", job->gameId.c_str(), stateId(state));
        publish(job);
    };
    // Must be settled before any queue write: rows are removed by game id, so a replaced job would
    // delete its successor's row.
    bool replaced;
    {
        std::lock_guard lock(mutex);
        replaced = replacedLocked(job);
    }
    if (replaced) {
        // An install took this job's place while it was being cancelled: the new job owns the
        // queue row and what the screens show; this run only clears its own files.
        if (!result) discardJobFiles(job);
        std::lock_guard lock(mutex);
        job->snapshot.state = result ? JobState::Installed : JobState::Cancelled;
        job->snapshot.finishedAt = unixNow();
        return;
    }
    if (result) {
        persistRemoved(job->gameId, kQueueWarning);
        finish(JobState::Installed);
        return;
    }
    const Error& error = result.error();
    // On shutdown neither the queue row nor the files are touched.
    if (error.kind == Error::Kind::Cancelled && interrupt == JobInterrupt::Shutdown) {
        std::lock_guard lock(mutex);
        job->snapshot.state = JobState::Queued;
        return;
    }
    if (error.kind == Error::Kind::Cancelled && interrupt == JobInterrupt::Pause) {
        persistQueued(*job, true, 0, kQueueWarning);
        setState(job, JobState::Paused);
        return;
    }
    if (error.kind == Error::Kind::Cancelled && interrupt == JobInterrupt::Cancel) {
        discardJobFiles(job);
        persistRemoved(job->gameId, kQueueWarning);
        setState(job, JobState::Cancelled);
        return;
    }
    // Every other error ends here, including a Cancelled one that no interrupt explains.
    log(LogLevel::Error, "downloads", "%s failed: [%s] %s", job->gameId.c_str(), error.code.c_str(), error.message.c_str());
    fs::path staging;
    {
        std::lock_guard lock(mutex);
        job->snapshot.error = error;
        staging = job->stagingDir;
    }
    // Only the staging folder goes; what lies under the chunk folder stays.
    if (!staging.empty()) {
        std::error_code ec;
        removeTreeOnItsFileSystem(staging, ec);
    }
    persistRemoved(job->gameId, kQueueWarning);
    // Stored before finish publishes the failure, so the reason is already on record when
    // listeners hear of it. If storing fails, the job still ends as Failed.
    if (auto kept = rememberFailedInstall(db, {job->gameId, job->name, job->channel, error, unixNow()}); !kept)
        log(LogLevel::Warn, "downloads", kQueueWarning, kept.error().message.c_str());
    finish(JobState::Failed);
}

// Copies the paths under the lock and deletes without it, so callers must not hold the mutex. An
// empty path means there is nothing to delete there.
void DownloadManager::Impl::discardJobFiles(const std::shared_ptr<Job>& job) {
    fs::path staging, chunks;
    {
        std::lock_guard lock(mutex);
        staging = job->stagingDir;
        chunks = job->chunkDir;
    }
    std::error_code ec;
    if (!staging.empty()) removeTreeOnItsFileSystem(staging, ec);
    // Only the job's own staged build: other jobs, failed ones too, may still go on from theirs.
    if (!chunks.empty()) removeTreeOnItsFileSystem(chunks / job->gameId, ec);
}

} // namespace zg::services
