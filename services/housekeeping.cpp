#include "core/format.h"
#include "core/json_reader.h"
#include "core/log.h"
#include "platform/system.h"
#include "services/detail/download_impl.h"
#include "services/detail/swap_steps.h"
#include "services/failed_installs.h"
#include "services/library_files.h"
#include "services/local_db.h"
#include "services/progress_roots.h"
#include "services/tree_removal.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <string_view>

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

// What a durable write left when the launcher was stopped before its rename (`<id><kind>.tmp`,
// `kind` one of `kinds`): of no use, as the file it would have become was never in place. By
// the game id in its name.
std::vector<std::pair<std::string, fs::path>> unfinishedWritesIn(const fs::path& folder,
                                                                 std::initializer_list<std::string_view> kinds) {
    std::vector<std::pair<std::string, fs::path>> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string kind = fs::path(path.stem()).extension().string();
        if (path.extension() != ".tmp" || std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) continue;
        files.emplace_back(fs::path(path.stem()).stem().string(), path);
    }
    return files;
}

bool progressLeftIn(const fs::path& chunks) {
    std::error_code ec;
    for (fs::directory_iterator it(chunks, ec), end; !ec && it != end; it.increment(ec)) return true;
    return false;
}

} // namespace

std::vector<fs::path> DownloadManager::Impl::libraryRoots() const {
    std::vector<fs::path> roots{libraryRoot()};
    for (const auto& record : db.installs()) roots.push_back(record.install_dir.parent_path());
    for (const auto& root : loadProgressRoots(db)) roots.push_back(root);
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    return roots;
}

bool DownloadManager::Impl::keepCutOffInstall(const fs::path& progress) {
    // Progress of an install no job or failure knows of: its queue entry or its failure was
    // lost (the launcher stopped before either was on disk). It stays, and the player is told,
    // unless it is what a finished install of that very build left.
    const std::string gameId = progress.filename().string();
    std::error_code ec;
    if (!isSafeGameId(gameId) || !fs::is_regular_file(fs::symlink_status(progress / "state", ec))) return false;
    const auto text = readFile(progress / "state", 65536);
    const nlohmann::json doc = text ? parseJson(*text) : nlohmann::json();
    const std::string buildId = doc.is_object() ? doc.value("build_id", std::string()) : std::string();
    if (buildId.empty()) return false;
    const auto row = db.findInstall(gameId);
    if (!row) return true; // unknown yet: kept for a later start to decide
    if (*row && (*row)->build_id == buildId) return false;
    const FailedInstall failure{gameId, *row ? (*row)->name : std::string(), *row ? (*row)->channel : std::string("stable"),
                                Error(Error::Kind::Io, "queue_lost",
                                      "The download was cut off before the launcher could note it; Retry goes on "
                                      "from what was downloaded"),
                                unixNow()};
    std::shared_ptr<Job> shown;
    {
        // Under the jobs' lock, as a queueing and a dismissal are: a game queued since the jobs
        // were read goes on from this progress, with nothing to tell.
        std::lock_guard lock(mutex);
        // Dismissed or cancelled since: the worker deletes it next, as this does.
        for (const auto& discarded : discards)
            if (discarded->gameId == gameId) return false;
        if (findJobLocked(gameId)) return true;
        if (auto r = rememberFailedInstall(db, failure); !r)
            log(LogLevel::Warn, "downloads", "cannot note the cut-off download of %s: %s", gameId.c_str(),
                r.error().message.c_str());
        shown = createJobLocked(gameId, failure.name, failure.channel.empty() ? "stable" : failure.channel);
        shown->snapshot.state = JobState::Failed;
        shown->snapshot.error = failure.error;
        shown->snapshot.finishedAt = failure.failed_at;
    }
    publish(shown);
    log(LogLevel::Warn, "downloads", "the download of %s was cut off without a queue entry; it waits for a Retry",
        gameId.c_str());
    return true;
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
        if (betweenHousekeepingReads) betweenHousekeepingReads();
        for (const auto& failure : loadFailedInstalls(db)) resumable.insert(failure.game_id);
    }
    for (const auto& root : libraryRoots()) {
        const fs::path meta = libraryMetaDir(root);
        std::error_code ec;
        for (const auto& file : jsonFilesIn(meta / "journal")) recoverJournal(file);
        for (const auto& file : jsonFilesIn(meta / "uninstall")) finishUninstall(file);
        // Swap journals, the previous install records they keep beside them and the install
        // records are written by the worker alone, which runs this; an uninstall's journal only
        // while its game is marked as being uninstalled, which is asked under the same lock.
        for (const auto& [gameId, path] : unfinishedWritesIn(meta / "journal", {".json", ".record"})) fs::remove(path, ec);
        for (const auto& [gameId, path] : unfinishedWritesIn(meta / "installs", {".json"})) fs::remove(path, ec);
        {
            const auto writes = unfinishedWritesIn(meta / "uninstall", {".json"});
            std::lock_guard lock(mutex);
            for (const auto& [gameId, path] : writes)
                if (!uninstalling.contains(gameId)) fs::remove(path, ec);
        }
        // A build assembled whole by a run stopped before its swap began goes back beside its
        // progress record, so that no chunk of it is fetched again. One that cannot move now
        // stays, for the install that goes on (or a later start) to move.
        std::vector<fs::path> staged;
        for (fs::directory_iterator it(meta / "staging", ec), end; !ec && it != end; it.increment(ec))
            staged.push_back(it->path());
        bool stagingKept = false;
        for (const auto& path : staged) {
            const std::string gameId = path.filename().string();
            if (isSafeGameId(gameId) && resumable.contains(gameId)) {
                if (!detail::keepStagedBuild(meta, gameId, path).empty()) stagingKept = true;
            } else {
                removeTreeOnItsFileSystem(path, ec);
            }
        }
        if (!stagingKept) removeTreeOnItsFileSystem(meta / "staging", ec);
        removeTreeOnItsFileSystem(meta / "trash", ec);
        std::vector<fs::path> unused;
        for (fs::directory_iterator it(meta / "chunks", ec), end; !ec && it != end; it.increment(ec))
            if (!resumable.contains(it->path().filename().string())) unused.push_back(it->path());
        bool kept = false;
        for (const auto& path : unused) {
            if (keepCutOffInstall(path)) {
                kept = true;
                continue;
            }
            removeTreeOnItsFileSystem(path, ec);
        }
        if (resumable.empty() && !kept) removeTreeOnItsFileSystem(meta / "chunks", ec);
        if (!progressLeftIn(meta / "chunks")) forgetProgressRoot(db, root);
    }
}

} // namespace zg::services
