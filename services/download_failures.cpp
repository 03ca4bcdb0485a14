// Failed installs across restarts: a failed job's reason is kept in the local database until
// the player dismisses it or queues the game again, so it does not vanish at the next start.
#include "core/log.h"
#include "services/detail/download_impl.h"
#include "services/failed_installs.h"
#include "services/library_files.h"
#include "services/local_db.h"
#include "services/progress_roots.h"

namespace zg::services {

void DownloadManager::Impl::restoreFailedJobs() {
    const std::vector<FailedInstall> failures = loadFailedInstalls(db);
    std::lock_guard lock(mutex);
    for (const FailedInstall& failure : failures) {
        if (findJobLocked(failure.game_id)) continue;
        auto job = createJobLocked(failure.game_id, failure.name, failure.channel.empty() ? "stable" : failure.channel);
        job->snapshot.state = JobState::Failed;
        job->snapshot.error = failure.error;
        job->snapshot.finishedAt = failure.failed_at;
    }
}

void DownloadManager::Impl::forgetFailure(const std::string& gameId) {
    if (auto r = forgetFailedInstall(db, gameId); !r)
        log(LogLevel::Warn, "downloads", "cannot persist download queue: %s", r.error().message.c_str());
}

void DownloadManager::dismiss(const std::string& gameId) {
    // Where the install began, which may be a library folder chosen before the current one.
    std::filesystem::path chunkDir = libraryMetaDir(impl_->libraryRoot()) / "chunks";
    std::error_code ec;
    for (const auto& root : loadProgressRoots(impl_->db))
        if (std::filesystem::exists(libraryMetaDir(root) / "chunks" / gameId, ec)) chunkDir = libraryMetaDir(root) / "chunks";
    {
        std::lock_guard lock(impl_->mutex);
        auto job = impl_->findJobLocked(gameId);
        if (!job || !isFinished(job->snapshot.state)) return;
        std::erase(impl_->jobs, job);
        // Its staged progress is of no use any more; the worker removes it.
        if (job->chunkDir.empty()) job->chunkDir = chunkDir;
        impl_->discards.push_back(job);
    }
    impl_->forgetFailure(gameId);
    impl_->wake.notify_all();
}

} // namespace zg::services
