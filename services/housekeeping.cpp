#include "platform/system.h"
#include "services/detail/download_impl.h"
#include "services/failed_installs.h"
#include "services/library_files.h"
#include "services/local_db.h"

#include <algorithm>
#include <set>

namespace zg::services {
namespace fs = std::filesystem;

namespace {

// The journal files of one kind, listed before any of them is settled (settling removes them).
std::vector<fs::path> jsonFilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".json") files.push_back(it->path());
    return files;
}

} // namespace

std::vector<fs::path> DownloadManager::Impl::libraryRoots() const {
    std::vector<fs::path> roots{libraryRoot()};
    for (const auto& record : db.installs()) roots.push_back(record.install_dir.parent_path());
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    return roots;
}

void DownloadManager::Impl::runHousekeeping() {
    // Staged progress stays for every job that may still go on: unfinished ones, and failed
    // ones until they are dismissed or queued again (a later install then starts from it).
    // Both are read under one lock: a failure queued again takes its record away under it, and
    // a failure restored at start-up shows among the jobs only after that record was read, so
    // read apart, a Retry right at start-up could fall between them and lose its progress.
    std::set<std::string> resumable;
    {
        std::lock_guard lock(mutex);
        for (const auto& job : jobs)
            if (!isFinished(job->snapshot.state) || job->snapshot.state == JobState::Failed)
                resumable.insert(job->gameId);
        for (const auto& failure : loadFailedInstalls(db)) resumable.insert(failure.game_id);
    }
    for (const auto& root : libraryRoots()) {
        const fs::path meta = libraryMetaDir(root);
        std::error_code ec;
        for (const auto& file : jsonFilesIn(meta / "journal")) recoverJournal(file);
        for (const auto& file : jsonFilesIn(meta / "uninstall")) finishUninstall(file);
        fs::remove_all(meta / "staging", ec);
        fs::remove_all(meta / "trash", ec);
        if (resumable.empty()) {
            fs::remove_all(meta / "chunks", ec);
            continue;
        }
        std::vector<fs::path> unused;
        for (fs::directory_iterator it(meta / "chunks", ec), end; !ec && it != end; it.increment(ec))
            if (!resumable.contains(it->path().filename().string())) unused.push_back(it->path());
        for (const auto& path : unused) fs::remove_all(path, ec);
    }
}

} // namespace zg::services
