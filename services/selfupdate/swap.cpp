#include "services/selfupdate/updater.h"

#include "core/log.h"
#include "core/random.h"
#include "services/library_files.h"
#include "services/selfupdate/start_watch.h"
#include "services/selfupdate/swap_journal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zg::services::selfupdate {
namespace {

constexpr const char* kAsideSuffix = ".zg-old";

// The walk's own type when it knows one; a link or an unknown type is asked of the target,
// so a link to a regular file counts as a file.
bool isRegularFile(const fs::directory_entry& entry) {
    std::error_code ec;
    const fs::file_type cached = entry.symlink_status(ec).type();
    if (!ec && cached != fs::file_type::symlink && cached != fs::file_type::unknown && cached != fs::file_type::none)
        return cached == fs::file_type::regular;
    return fs::is_regular_file(fs::status(entry.path(), ec));
}

std::vector<fs::path> relativesOf(const std::vector<SwappedFile>& moves) {
    std::vector<fs::path> out;
    for (const SwappedFile& move : moves) out.push_back(move.relative);
    return out;
}

// A swap that could not put every file back keeps its journal, the one record of which
// files are whose: a start that can write undoes the swap from it, with the new files that
// still lie in the work folder.
std::unexpected<Error> leftToUndo(Error error, const std::error_code& back) {
    log(LogLevel::Error, "update", "the launcher's files could not all be put back (%s); the update stays to be undone",
        back.message().c_str());
    error.code = kUpdateLeftToUndo;
    return fail(std::move(error));
}

} // namespace

Result<void> Updater::applyUpdate(const fs::path& stagedRoot, std::string_view newVersion) const {
    completedSwap_.reset();
    swapLock_ = SwapLock();
    SwapLock lock = SwapLock::tryHold(location_);
    if (!lock.held()) {
        // Nothing moved: not a failed attempt, only a try for the next check.
        Error busy(Error::Kind::Io, kUpdateBusy,
                   lock.openError() ? "cannot open the launcher's folder: " + lock.openError().message()
                                    : std::string("another process is moving the launcher's files"));
        return fail(std::move(busy));
    }
    if (updateUnfinished(location_)) {
        // One update in flight, a trial included, this build's own too: its record is all a
        // start has to finish it with, and a swap now would write over it.
        return fail(Error(Error::Kind::Io, kUpdateUnfinished,
                          startWatched(location_, currentVersion_)
                              ? "version " + currentVersion_ + " is still on trial"
                              : std::string("an earlier update of the launcher is not finished")));
    }
    std::vector<SwappedFile> moved;
    SwapJournal journal;
    auto swapped = location_.bundle ? swapBundle(stagedRoot, newVersion, journal)
                                    : swapFlat(stagedRoot, newVersion, moved, journal);
    if (swapped && !newVersion.empty()) {
        completedSwap_ = CompletedSwap{std::string(newVersion), stagedRoot, std::move(moved), std::move(journal)};
        swapLock_ = std::move(lock);
    }
    return swapped;
}

Result<void> Updater::swapBundle(const fs::path& stagedRoot, std::string_view version, SwapJournal& journal) const {
    const fs::path aside = bundleAsidePath(location_.root);
    std::error_code ec;
    journal.version = version;
    journal.bundle = true;
    journal.stagedRoot = stagedRoot;
    struct stat st {};
    if (::stat((location_.root / location_.relativeExe).c_str(), &st) == 0) {
        journal.oldExeDevice = st.st_dev;
        journal.oldExeInode = st.st_ino;
    }
    if (auto written = writeSwapJournal(location_, journal, files_); !written) return fail(written.error());
    files_.removeAll(aside, ec);
    // One step trades the two bundles, so the bundle's path always holds a whole one.
    ec.clear();
    files_.exchange(stagedRoot, location_.root, ec);
    if (ec) {
        removeSwapJournal(location_);
        return fail(ioError("move the new app into place", ec));
    }
    files_.rename(stagedRoot, aside, ec);
    if (!ec) {
        // Both renames lasting before the watch or the keep builds on them.
        syncFolder(location_.root.parent_path());
        syncFolder(stagedRoot.parent_path());
        if (version.empty()) removeSwapJournal(location_);
        return {};
    }
    Error error = ioError("move the current app aside", ec);
    std::error_code back;
    files_.exchange(stagedRoot, location_.root, back);
    if (!back) {
        removeSwapJournal(location_);
        return fail(std::move(error));
    }
    log(LogLevel::Error, "update", "rollback failed: %s", back.message().c_str());
    return leftToUndo(std::move(error), back);
}

Result<void> Updater::swapFlat(const fs::path& stagedRoot, std::string_view version,
                               std::vector<SwappedFile>& moves, SwapJournal& journal) const {
    // Everything staged is listed before anything moves.
    std::vector<fs::path> staged;
    std::error_code ec;
    fs::recursive_directory_iterator it(stagedRoot, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (!isRegularFile(*it)) continue;
        fs::path relative = it->path().lexically_relative(stagedRoot);
        if (relative.empty()) {
            ec = std::make_error_code(std::errc::invalid_argument);
            break;
        }
        staged.push_back(std::move(relative));
    }
    if (ec) return fail(ioError("read the staged update", ec));
    if (staged.empty()) return fail(Error::Kind::Integrity, "bad_update", "the staged update is empty");

    // A start reads the journal back only when every folder on its paths is a real one: a swap
    // through a link in the install would leave a record no start could act on.
    if (!filesReachedBeneath(location_, stagedRoot, staged))
        return fail(Error::Kind::Io, "io_error",
                    "a folder of the install or of the staged update is a link; the launcher is not updated through it");
    journal.version = version;
    journal.stagedRoot = stagedRoot;
    journal.files = staged;
    for (const fs::path& relative : staged) {
        // A rename keeps the file: the id tells the update's file at the target from any other.
        struct stat st {};
        if (::lstat((stagedRoot / relative).c_str(), &st) != 0)
            return fail(ioError("read the staged update", std::error_code(errno, std::generic_category())));
        journal.fileIds.push_back({st.st_dev, st.st_ino});
        // What lies at the target now is what the swap sets aside: the undo brings it back.
        struct stat there {};
        journal.replaced.push_back(::lstat((location_.root / relative).c_str(), &there) == 0);
    }
    if (auto written = writeSwapJournal(location_, journal, files_); !written) return fail(written.error());
    auto failed = [&](Error error) {
        std::vector<FileId> ids;
        std::vector<bool> replaced;
        for (const SwappedFile& move : moves) {
            ids.push_back(move.id);
            replaced.push_back(move.movedAside);
        }
        const std::error_code back =
            restoreFlatFiles(files_, location_.root, stagedRoot, relativesOf(moves), ids, location_.relativeExe, replaced);
        if (refusesWrites(back)) return leftToUndo(std::move(error), back);
        // An older copy gone while the swap was undone (a cleaner at work meanwhile) leaves its
        // file the new build's among the old one's: the journal is finished as a start finishes
        // an interrupted one, the update carried forward, or kept for a start that can write.
        if (copyGoneForUndo(files_, location_.root, journal)) {
            const UndoneSwap undone = undoJournaledSwap(location_, files_);
            if (undone.unfinished) error.code = kUpdateLeftToUndo;  // the undo said why
            else if (undone.finishedForward) error.code = kUpdateFinishedForward;
            return fail(std::move(error));
        }
        removeSwapJournal(location_);
        return fail(std::move(error));
    };

    for (std::size_t i = 0; i < staged.size(); ++i) {
        const fs::path& relative = staged[i];
        SwappedFile move{relative};
        move.id = journal.fileIds[i];
        const fs::path target = location_.root / relative;
        files_.createDirectories(target.parent_path(), ec);
        if (ec) return failed(ioError("create " + target.parent_path().string(), ec));
        const fs::file_status there = files_.symlinkStatus(target, ec);
        // A query that fails for another reason than "nothing there" must not let the new
        // file replace an old one that then has no aside copy to roll back to.
        if (there.type() != fs::file_type::not_found && ec) return failed(ioError("check " + relative.string(), ec));
        ec.clear();
        // Every file touched goes on the list first, so a failure undoes what this one did too.
        moves.push_back(move);
        if (there.type() != fs::file_type::not_found) {
            std::error_code ignored;
            files_.remove(asidePath(target), ignored);
            // The old file keeps a name of its own before the new one takes the target's, so
            // the target path never stands empty; a running executable goes on from its inode.
            files_.createHardLink(target, asidePath(target), ec);
            if (ec) return failed(ioError("move " + relative.string() + " aside", ec));
            moves.back().movedAside = true;
        }
        files_.rename(stagedRoot / relative, target, ec);
        if (ec) return failed(ioError("install " + relative.string(), ec));
        moves.back().installed = true;
        if (pauseAt_ && relative == location_.relativeExe) pauseAt_("swap");
    }
    syncMovedFolders(location_.root, stagedRoot, staged);
    if (version.empty()) removeSwapJournal(location_);
    return {};
}

Result<void> Updater::relaunch(std::vector<std::string> args) const {
    args.push_back("--wait-pid");
    args.push_back(std::to_string(::getpid()));
    if (completedSwap_) {
        if (pauseAt_) pauseAt_("relaunch");
        std::optional<CompletedSwap> swap = std::exchange(completedSwap_, std::nullopt);
        const WatchedStart watched = relaunchWatched(*swap, args);
        swapLock_ = SwapLock();
        if (watched == WatchedStart::Watched) return {};
        // The new build is not started unwatched: the record left behind is the next start's.
        if (watched == WatchedStart::Unwatched)
            return fail(Error::Kind::Io, "io_error",
                        "the new version could not be started under watch nor put back; the next start settles it");
        // The previous files are back: this build starts again, as itself.
        for (auto it = args.begin(); watched == WatchedStart::PutBack && it != args.end(); ++it)
            if (*it == "--updated-from") {
                args.erase(it, std::min(it + 2, args.end()));
                break;
            }
    }
    auto started = launcher_.launchOutsideJob(startSpec(location_, std::move(args)));
    if (!started) return fail(started.error());
    // Releasing the handle leaves the new process running: it must outlive this one.
    started->reset();
    return {};
}

Updater::WatchedStart Updater::relaunchWatched(const CompletedSwap& swap, const std::vector<std::string>& args) const {
    StartWatch watch;
    watch.version = swap.version;
    watch.previousVersion = currentVersion_;
    watch.location = location_;
    watch.stagedRoot = swap.stagedRoot;
    watch.files = swap.files;
    watch.newArgs = args;
    // The options of this run: what was given, without the two the relaunch adds.
    watch.previousArgs.assign(args.begin(), args.end() - 2);
    for (auto it = watch.previousArgs.begin(); it != watch.previousArgs.end(); ++it)
        if (*it == "--updated-from") {
            watch.previousArgs.erase(it, std::min(it + 2, watch.previousArgs.end()));
            break;
        }
    watch.installerPid = static_cast<std::uint32_t>(::getpid());
    watch.boundMs = startBoundMs_;
    watch.trialMs = trialMs_;
    // A verdict names the trial it decided: one left from an earlier install of this version
    // never decides this one.
    watch.trial = randomHex(16);
    if (watch.trial.empty())
        watch.trial = std::to_string(::getpid()) + "-" +
                      std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
    const fs::path file = startWatchFile(location_, swap.version);
    std::error_code ec;
    files_.createDirectories(file.parent_path(), ec);
    if (auto written = writeStartWatch(file, watch, files_); !written) {
        // Untried, the new build could not be put back when it fails: the journal, still the
        // update's record, undoes the swap instead.
        log(LogLevel::Warn, "update", "cannot watch the start of %s: %s; keeping %s", swap.version.c_str(),
            written.error().message.c_str(), currentVersion_.c_str());
        files_.remove(file, ec);
        undoJournaledSwap(location_, files_);
        return WatchedStart::PutBack;
    }
    // The watch is on disk and takes over as the record: a kill from here on leaves a trial
    // whose watcher is gone, which the next start decides.
    removeSwapJournal(location_);
    // The running build watches from its set-aside copy, which the swap left in place.
    platform::LaunchSpec spec;
    spec.executable = location_.bundle ? bundleAsidePath(location_.root) / location_.relativeExe
                                       : asidePath(location_.root / location_.relativeExe);
    spec.args = {"--watch-start", file.string()};
    spec.workingDir = file.parent_path();
    auto started = launcher_.launchOutsideJob(spec);
    if (!started) {
        // Started without its watcher, the new build would run as kept, untried, with no way
        // back when it fails: the swap is undone, as when no watch could be written.
        log(LogLevel::Error, "update", "cannot start the watcher of %s (%s); putting %s back", swap.version.c_str(),
            started.error().message.c_str(), currentVersion_.c_str());
        // The journal stands again before the watch goes, so that one record of the update is
        // always there: a start meeting both undoes the swap from the journal first.
        if (auto rewritten = writeSwapJournal(location_, swap.journal, files_); !rewritten) {
            // The watch stays: its watcher never ran, which the next start settles.
            log(LogLevel::Error, "update", "cannot note the undo of %s (%s); the next start settles its trial",
                swap.version.c_str(), rewritten.error().message.c_str());
            return WatchedStart::Unwatched;
        }
        files_.remove(file, ec);
        const UndoneSwap undone = undoJournaledSwap(location_, files_);
        if (undone.unfinished) return WatchedStart::Unwatched;
        return WatchedStart::PutBack;
    }
    // The update lock is let go only once the watch is held: in between, neither would be.
    if (!waitUntilWatchHeld(file, **started, kSettleWait))
        log(LogLevel::Warn, "update", "the watcher of %s did not take its watch", swap.version.c_str());
    started->reset();
    return WatchedStart::Watched;
}

void Updater::cleanupUpdate() const { removeUpdateLeftovers(location_, files_); }

void removeUpdateLeftovers(const AppLocation& location, FileOps& files) {
    const fs::path base = recordsFolder(location);
    std::error_code ec;
    if (location.bundle) files.removeAll(bundleAsidePath(location.root), ec);

    std::vector<fs::path> marked;
    // Set-aside copies first, work folders last: a start watch inside one is the update's
    // record until the clean-up is done.
    std::vector<fs::path> workFolders;
    ec.clear();
    fs::directory_iterator list(base, ec), end;
    for (; !ec && list != end; list.increment(ec))
        if (list->path().filename().string().starts_with(".zg-update-")) workFolders.push_back(list->path());

    if (!location.bundle) {
        ec.clear();
        fs::recursive_directory_iterator walk(location.root, ec), walkEnd;
        for (; !ec && walk != walkEnd; walk.increment(ec)) {
            const std::string name = walk->path().filename().string();
            if (name.size() > 7 && name.ends_with(kAsideSuffix) && isRegularFile(*walk)) marked.push_back(walk->path());
            if (walk.depth() > 6) walk.disable_recursion_pending();
        }
    }
    marked.insert(marked.end(), workFolders.begin(), workFolders.end());
    for (const fs::path& path : marked) {
        std::error_code removeError;
        files.removeAll(path, removeError);
        if (removeError)
            log(LogLevel::Warn, "update", "cleanup %s: %s", path.c_str(), removeError.message().c_str());
    }
}

} // namespace zg::services::selfupdate
