#include "services/selfupdate/start_watch.h"

#include "core/log.h"
#include "services/selfupdate/record_file.h"
#include "services/selfupdate/swap_journal.h"
#include "services/selfupdate/verdict_note.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zg::services::selfupdate {
namespace {

constexpr std::int64_t kLookEveryMs = 50;

// The watcher holds this lock on its watch file for as long as it watches; a start that can
// take it knows the watcher is gone. -1 when the lock is held elsewhere or the file is missing;
// -2 when what lies there is not a plain file (opened without following a link or waiting on
// a pipe, so nothing planted there can hold a start).
constexpr int kNotPlain = -2;

int lockWatchFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP || errno == ENXIO ? kNotPlain : -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxWatchBytes) {
        ::close(fd);
        return kNotPlain;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// The watcher's own hold: the installing process looks at the lock now and then until the
// watcher has it, and a look that meets the watcher's is tried again.
int holdWatchFile(const fs::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        const int fd = lockWatchFile(file);
        if (fd != -1 || errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A look at a watch that another look may meet: starts waiting on the trial look now and then,
// so a lock met for a moment is looked at again before it counts as a live watcher's.
int lockWatchFileSoon(const fs::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    for (;;) {
        const int fd = lockWatchFile(file);
        if (fd != -1 || errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

class HeldLock {
public:
    explicit HeldLock(int fd) : fd_(fd) {}
    ~HeldLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool held() const { return fd_ >= 0; }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    void reset(int fd) {
        release();
        fd_ = fd;
    }
    bool notPlain() const { return fd_ == kNotPlain; }

private:
    int fd_;
};

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How the watcher starts the new build: a bundle through a helper that stays until the
// application ends, so its end shows there too.
platform::LaunchSpec watchedStartSpec(const StartWatch& watch) {
    platform::LaunchSpec spec = startSpec(watch.location, watch.newArgs);
    if (watch.location.bundle) spec.args.insert(spec.args.begin() + 1, "-W");
    return spec;
}

// How an end during the trial counts: a crash of the build's own (a fatal signal it raised by
// faulting or aborting) or an exit with an error fails it; a clean exit or a death by a signal
// sent from outside (a logout, a closed terminal, a kill) is no sign of a broken build.
bool failedTrial(int ended) {
    if (ended == 0) return false;
    constexpr int kSignalBase = 128;
    if (ended > kSignalBase && ended < kSignalBase + NSIG) {
        const int signal = ended - kSignalBase;
        return signal == SIGSEGV || signal == SIGABRT || signal == SIGBUS || signal == SIGILL || signal == SIGFPE;
    }
    return true;
}

void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// The new build stays: what its update left behind goes, the watch (inside its work folder)
// with the last of it, and the report and the verdict only then, so a start after a kill at
// any point finds the watch with its report and keeps the build again. A watch the folder
// would not let go (immutable, read-only) keeps them too: without its verdict it would read
// as a trial never decided, run again with its older copies gone.
void keepNewBuild(const StartWatch& watch, FileOps& files) {
    removeTrialLeftovers(watch, files);
    if (startWatched(watch.location, watch.version)) {
        log(LogLevel::Warn, "update", "the record of the trial of %s stays until its folder can be written; %s is kept",
            watch.version.c_str(), watch.version.c_str());
        return;
    }
    removeQuietly(startedMarker(watch.location, watch.version));
    removeVerdict(Verdict::Kept, watch.location, watch.version);
}

// What an update that cannot be put back leaves: the new build, whole, with its verdict.
void keepWhatIsThere(const StartWatch& watch, FileOps& files) {
    if (recordVerdict(Verdict::Kept, watch)) keepNewBuild(watch, files);
}

bool markerThere(const fs::path& marker) {
    std::error_code ec;
    return fs::exists(marker, ec);
}

void startPrevious(const StartWatch& watch, platform::ProcessLauncher& launcher) {
    std::vector<std::string> args = watch.previousArgs;
    args.insert(args.end(), {"--update-failed", watch.version});
    // The installing process may still be on its way out and hold the profile.
    if (watch.installerPid != 0) args.insert(args.end(), {"--wait-pid", std::to_string(watch.installerPid)});
    auto started = launcher.launchOutsideJob(startSpec(watch.location, std::move(args)));
    if (!started) {
        log(LogLevel::Error, "update", "could not start %s again: %s (start Zenvar Games again)",
            watch.previousVersion.c_str(), started.error().message.c_str());
        return;
    }
    started->reset();
}

// A put-back the folder refused: the build that is there runs, once this watcher has ended, and
// is told not to hand over again; it finds the record and tells the player.
void startWhatIsThere(const StartWatch& watch, platform::ProcessLauncher& launcher) {
    std::vector<std::string> args = watch.previousArgs;
    args.insert(args.end(), {"--handed-over", "--wait-pid", std::to_string(::getpid())});
    auto started = launcher.launchOutsideJob(startSpec(watch.location, std::move(args)));
    if (!started) {
        log(LogLevel::Error, "update", "could not start the launcher again: %s (start Zenvar Games again)",
            started.error().message.c_str());
        return;
    }
    started->reset();
}

// Why the install's folder takes no writes now (read-only, no permission, an I/O error); empty
// when it does. Found by a file made and removed in the update's work folder.
std::error_code writesRefused(const StartWatch& watch, FileOps& files) {
    const fs::path probe = updateTempDir(watch.location, watch.version) / "write-probe";
    std::error_code ec;
    const int fd = files.createNew(probe, ec);
    if (fd >= 0) ::close(fd);
    if (fd < 0 && ec != std::errc::file_exists) return ec;
    files.remove(probe, ec);
    return {};
}

// Starts the previous build, from its set-aside copy, as the watcher of the trial at `file`
// again, and waits until it holds the watch. False when it could not be started.
bool retryTrial(const StartWatch& watch, const fs::path& file, platform::ProcessLauncher& launcher) {
    platform::LaunchSpec spec;
    spec.executable = watch.location.bundle ? bundleAsidePath(watch.location.root) / watch.location.relativeExe
                                            : asidePath(watch.location.root / watch.location.relativeExe);
    spec.args = {"--watch-start", file.string()};
    spec.workingDir = file.parent_path();
    auto started = launcher.launchOutsideJob(spec);
    if (!started) {
        log(LogLevel::Warn, "update", "cannot watch %s again: %s", watch.version.c_str(), started.error().message.c_str());
        return false;
    }
    log(LogLevel::Info, "update", "the trial of %s was not decided; trying it again", watch.version.c_str());
    if (!waitUntilWatchHeld(file, **started, kSettleWait)) {
        if ((*started)->running()) {
            log(LogLevel::Warn, "update", "the watcher of %s did not take its watch", watch.version.c_str());
        } else {
            // This start hands its window to the build that watcher was to run. Ended before it
            // was seen holding its watch, the watcher ran no trial that brings one, so this start
            // says why it ends; the trial stays undecided, and the next start runs it again.
            log(LogLevel::Error, "update",
                "the watcher of %s ended before it could run its trial again; if Zenvar Games does not open, start it again",
                watch.version.c_str());
        }
    }
    started->reset();
    return true;
}

// The watch as the start that decides for its gone watcher runs it: the trial run again, and
// the previous build put back, on this start's options (its profile among them), each waiting
// for this start to end first.
StartWatch forStart(const StartWatch& watch, const std::vector<std::string>& startArgs) {
    StartWatch decided = watch;
    const std::string self = std::to_string(::getpid());
    decided.previousArgs = startArgs;
    decided.newArgs = startArgs;
    decided.newArgs.insert(decided.newArgs.end(), {"--updated-from", watch.previousVersion, "--wait-pid", self});
    decided.installerPid = static_cast<std::uint32_t>(::getpid());
    return decided;
}

} // namespace

platform::LaunchSpec startSpec(const AppLocation& location, std::vector<std::string> args) {
    platform::LaunchSpec spec;
    if (location.bundle) {
        spec.executable = "/usr/bin/open";
        spec.args = {"-n", location.root.string(), "--args"};
        spec.args.insert(spec.args.end(), args.begin(), args.end());
    } else {
        spec.executable = location.root / location.relativeExe;
        spec.args = std::move(args);
        spec.workingDir = location.root;
    }
    return spec;
}

void reportStarted(const AppLocation& location, std::string_view version) {
    touchRecord(startedMarker(location, version));
}

void removeTrialLeftovers(const StartWatch& watch, FileOps& files, bool withCopies) {
    const auto removed = [](const fs::path& path, const std::error_code& ec) {
        if (ec) log(LogLevel::Warn, "update", "cleanup %s: %s", path.c_str(), ec.message().c_str());
    };
    std::error_code ec;
    if (withCopies && watch.location.bundle) {
        files.removeAll(bundleAsidePath(watch.location.root), ec);
        removed(bundleAsidePath(watch.location.root), ec);
    } else if (withCopies) {
        for (const SwappedFile& f : watch.files) {
            // A copy at a name of this update's files is either the one its swap set aside or
            // a leftover an undo of this update could take for one.
            const fs::path aside = asidePath(watch.location.root / f.relative);
            struct stat st {};
            if (::lstat(aside.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
            ec.clear();
            files.remove(aside, ec);
            removed(aside, ec);
        }
    }
    // The work folder's own files, the watch last: a kill meanwhile leaves the watch, which the
    // next start keeps again.
    const fs::path work = updateTempDir(watch.location, watch.version);
    const fs::path watchFile = startWatchFile(watch.location, watch.version);
    std::vector<fs::path> inside;
    ec.clear();
    for (fs::directory_iterator it(work, ec), end; !ec && it != end; it.increment(ec))
        if (it->path() != watchFile) inside.push_back(it->path());
    for (const fs::path& path : inside) {
        ec.clear();
        files.removeAll(path, ec);
        removed(path, ec);
    }
    removeQuietly(watchFile);
    ::rmdir(work.c_str());
}

bool waitUntilWatchHeld(const fs::path& file, const platform::Process& watcher, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        // Looked at again when met busy: a waiting start's look holds it only for a moment.
        const int probe = lockWatchFileSoon(file);
        if (probe < 0) return probe != kNotPlain;
        // Free: the watcher has not taken it yet. Let go at once; the watcher retries a look
        // that met this one.
        ::close(probe);
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (watcher.wait(20)) return false;
    }
}

int watchStart(const StartWatch& watch, platform::ProcessLauncher& launcher, FileOps& files, const WatchClock& nowMs) {
    const WatchClock now = nowMs ? nowMs : WatchClock(steadyMs);
    const HeldLock lock(holdWatchFile(startWatchFile(watch.location, watch.version)));
    if (!lock.held()) log(LogLevel::Warn, "update", "cannot hold the watch of %s", watch.version.c_str());
    const fs::path marker = startedMarker(watch.location, watch.version);
    removeQuietly(marker);
    // A trial starts undecided: a verdict there is one on an earlier trial of this version
    // (which names another trial in any case).
    removeVerdict(Verdict::PutBack, watch.location, watch.version);
    removeVerdict(Verdict::Kept, watch.location, watch.version);
    // Counted before the build starts: however often a watcher is ended, starts run the trial
    // once more only.
    noteTrialRunBegun(watch, files);
    FailedStart why = FailedStart::DidNotStart;
    auto started = launcher.launchOutsideJob(watchedStartSpec(watch));
    if (started) {
        const std::unique_ptr<platform::Process> process = std::move(*started);
        recordTrialProcess(watch, process->pid());
        std::int64_t deadline = now() + watch.boundMs;
        bool reported = false;
        bool keep = false;
        bool answered = true;  // ended on its own before the bound
        for (;;) {
            // Read before the look for the report, so the trial never starts before the time
            // it is measured from.
            const std::int64_t looked = now();
            if (!reported && markerThere(marker)) {
                reported = true;
                deadline = looked + watch.trialMs;
            }
            if (const std::optional<int> ended = process->wait(kLookEveryMs)) {
                // The report may have come just before the end.
                reported = reported || markerThere(marker);
                // A bundle's helper does not pass on how the application ended.
                keep = reported && (watch.location.bundle || !failedTrial(*ended));
                if (reported && !keep)
                    log(LogLevel::Warn, "update", "%s ended with %d during its trial; putting %s back",
                        watch.version.c_str(), *ended, watch.previousVersion.c_str());
                break;
            }
            if (looked >= deadline) {
                if (!reported) {
                    answered = false;
                    process->terminate();
                    process->wait(5000);
                }
                keep = reported || markerThere(marker);
                break;
            }
        }
        if (keep) {
            // Decided only once written: a watcher ended before this leaves the trial to be run
            // again, never a build kept on a report alone.
            if (recordVerdict(Verdict::Kept, watch)) keepNewBuild(watch, files);
            return 0;
        }
        if (!reported)
            log(LogLevel::Warn, "update", "%s did not start; putting %s back", watch.version.c_str(),
                watch.previousVersion.c_str());
        why = reported ? FailedStart::Crashed : answered ? FailedStart::DidNotStart : FailedStart::DidNotAnswer;
    } else {
        log(LogLevel::Warn, "update", "%s could not be started (%s); putting %s back", watch.version.c_str(),
            started.error().message.c_str(), watch.previousVersion.c_str());
    }
    switch (putBackTrial(watch, files, false, why)) {
    case PutBackResult::Done: startPrevious(watch, launcher); break;
    case PutBackResult::Busy: break;  // the verdict stands: the holder's start, or the next, puts back
    case PutBackResult::Unwritable: startWhatIsThere(watch, launcher); break;
    case PutBackResult::CopiesGone:
        keepWhatIsThere(watch, files);
        startWhatIsThere(watch, launcher);
        break;
    }
    return 1;
}

bool trialOn(const AppLocation& location, std::string_view version) {
    if (!startWatched(location, version)) return false;
    const int fd = lockWatchFile(startWatchFile(location, version));
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return fd == -1 && errno == EWOULDBLOCK;
}

void endHungTrialBuilds(const AppLocation& location) {
    for (const std::string& version : watchedVersions(location)) {
        const fs::path file = startWatchFile(location, version);
        if (!workFolderIsAFolder(file) || trialOn(location, version) || markerThere(startedMarker(location, version)))
            continue;
        const std::optional<StartWatch> watch = readStartWatch(file);
        if (!watch || !startWatchStaysInside(file, *watch) || watch->location.root != location.root) continue;
        endTrialProcess(*watch);
    }
}

void finishCutShortPutBack(const StartWatch& watch, FileOps& files) {
    log(LogLevel::Warn, "update", "the put-back of %s was cut short; finishing it", watch.version.c_str());
    if (putBackTrial(watch, files, true, FailedStart::Unknown) == PutBackResult::CopiesGone)
        keepWhatIsThere(watch, files);
}

void removeKeptLeftovers(const AppLocation& location, std::string_view version) {
    if (startWatched(location, version)) return;
    // What a watcher ended during its last removals of a kept build left: the report, and a
    // work folder with nothing in it.
    const fs::path marker = startedMarker(location, version);
    std::error_code ec;
    if (fs::symlink_status(marker, ec).type() == fs::file_type::regular) removeQuietly(marker);
    removeVerdict(Verdict::Kept, location, version);
    const fs::path work = updateTempDir(location, version);
    if (fs::is_directory(fs::symlink_status(work, ec)) && fs::is_empty(work, ec) && !ec) fs::remove(work, ec);
}

TrialOutcome settleOrphanedTrial(const AppLocation& location, std::string_view version,
                                 platform::ProcessLauncher& launcher, FileOps& files, bool swapLockHeld,
                                 const std::vector<std::string>* startArgs) {
    const fs::path file = startWatchFile(location, version);
    if (!startWatched(location, version)) return TrialOutcome::NoTrial;
    if (!workFolderIsAFolder(file)) {
        // Read through a link, the watch would lie outside the install: nothing there is touched.
        setAsideStartWatch(file);
        return TrialOutcome::NoTrial;
    }
    HeldLock lock(lockWatchFileSoon(file));
    if (lock.notPlain()) {
        setRecordAside(file, "is not a plain file of its size");
        return TrialOutcome::NoTrial;
    }
    if (!lock.held()) return TrialOutcome::Watched;
    const std::optional<StartWatch> read = readStartWatch(file);
    if (!read) {
        // Written atomically, a watch that does not read is none this launcher wrote.
        setRecordAside(file, ("does not read as a watch; keeping " + std::string(version)).c_str());
        return TrialOutcome::NoTrial;
    }
    if (!startWatchStaysInside(file, *read) || read->location.root != location.root) {
        setAsideStartWatch(file);
        return TrialOutcome::NoTrial;
    }
    // What comes of it (the trial run again, or the previous build put back) runs on the
    // profile of the start that decides: the player asked for that one.
    const StartWatch decided = startArgs ? forStart(*read, *startArgs) : *read;
    const StartWatch* const watch = &decided;
    if (verdictNoted(Verdict::Kept, *watch)) {
        keepNewBuild(*watch, files);
        return TrialOutcome::Kept;
    }
    const bool judgedFailed = verdictNoted(Verdict::PutBack, *watch);
    if (!judgedFailed) {
        // No verdict on this trial written: the watcher was ended before it decided, or could
        // write its decision nowhere. The trial is run again, by a watcher of its own, once the
        // folder takes the trial's report and verdict; a second run left undecided fails it.
        const bool reported = markerThere(startedMarker(location, version));
        if (const std::error_code refused = writesRefused(*watch, files)) {
            log(LogLevel::Error, "update", "the launcher's folder cannot be written (%s); the trial of %s is run again once it can be",
                refused.message().c_str(), watch->version.c_str());
            // Ending it takes no write, and a build hung before its report would keep the
            // profile from this start, which then runs and says the update is not finished.
            if (!reported) endTrialProcess(*watch);
            return TrialOutcome::Unfinished;
        }
        // A build that never reported may be hung, holding the profile the trial run again needs.
        if (!reported) endTrialProcess(*watch);
        const std::optional<int> runs = trialRunsNoted(*watch);
        if (!runs) {
            log(LogLevel::Warn, "update", "the runs of the trial of %s cannot be read; putting %s back",
                watch->version.c_str(), watch->previousVersion.c_str());
        } else if (*runs > kTrialReruns) {
            log(LogLevel::Warn, "update", "the trial of %s was run again and still not decided; putting %s back",
                watch->version.c_str(), watch->previousVersion.c_str());
        } else if (!keepTrialRuns(*watch, *runs, files)) {
            // Its watcher could not count its run either: ended too, it would leave the trial
            // to be run again at every start.
            log(LogLevel::Warn, "update", "the runs of the trial of %s cannot be counted; putting %s back",
                watch->version.c_str(), watch->previousVersion.c_str());
        } else {
            if (startArgs && (decided.newArgs != read->newArgs || decided.previousArgs != read->previousArgs)) {
                if (auto written = writeStartWatch(file, decided, files); !written)
                    log(LogLevel::Warn, "update", "cannot move the trial of %s to this start's profile: %s",
                        watch->version.c_str(), written.error().message.c_str());
            }
            lock.release();
            if (retryTrial(*watch, file, launcher)) return TrialOutcome::Retried;
            if (reported) {
                log(LogLevel::Warn, "update", "keeping %s: it started, and no previous build is left to watch it again",
                    watch->version.c_str());
                keepNewBuild(*watch, files);
                return TrialOutcome::Kept;
            }
            lock.reset(lockWatchFileSoon(file));
            if (!lock.held()) return TrialOutcome::Watched;
        }
    }
    if (judgedFailed)
        log(LogLevel::Warn, "update", "%s did not start; putting %s back", watch->version.c_str(),
            watch->previousVersion.c_str());
    // Run again and left undecided without a report: it never answered. A verdict alone says
    // no more than that it failed.
    const FailedStart why = !judgedFailed && !markerThere(startedMarker(location, version)) ? FailedStart::DidNotAnswer
                                                                                          : FailedStart::Unknown;
    // The previous build must find its profile free.
    endTrialProcess(*watch);
    switch (putBackTrial(*watch, files, swapLockHeld, why)) {
    case PutBackResult::Busy: return TrialOutcome::Watched;
    case PutBackResult::Unwritable: return TrialOutcome::Unfinished;
    case PutBackResult::CopiesGone: keepWhatIsThere(*watch, files); return TrialOutcome::Kept;
    case PutBackResult::Done: break;
    }
    startPrevious(*watch, launcher);
    return TrialOutcome::PutBack;
}

} // namespace zg::services::selfupdate
