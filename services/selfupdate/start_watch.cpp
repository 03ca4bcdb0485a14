#include "services/selfupdate/start_watch.h"

#include "core/json_reader.h"
#include "core/json_text.h"
#include "core/log.h"
#include "services/library_files.h"
#include "platform/desktop/pidfd.h"
#include "platform/desktop/proc_tree.h"
#include "services/selfupdate/record_file.h"
#include "services/selfupdate/record_path.h"
#include "services/selfupdate/swap_journal.h"
#include "services/selfupdate/verdict_note.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include <poll.h>
#include <sys/stat.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zg::services::selfupdate {
namespace {

constexpr std::int64_t kLookEveryMs = 50;
constexpr std::int64_t kMaxWatchBytes = 1 << 20;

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

// The new build stays: what the update left behind goes, the watch (inside its work folder)
// with the last of it, and the report only then, so a start after a kill at any point finds
// the watch with its report and keeps the build again.
void keepNewBuild(const StartWatch& watch, FileOps& files) {
    removeUpdateLeftovers(watch.location, files);
    removeQuietly(startWatchFile(watch.location, watch.version));
    removeQuietly(startedMarker(watch.location, watch.version));
    removeVerdict(Verdict::Kept, watch.location, watch.version);
}

// What an update that cannot be put back leaves: the new build, whole, with its verdict.
void keepWhatIsThere(const StartWatch& watch, FileOps& files) {
    if (recordVerdict(Verdict::Kept, watch)) keepNewBuild(watch, files);
}

std::vector<std::string> stringList(const nlohmann::json& document, const char* name) {
    std::vector<std::string> out;
    auto found = document.find(name);
    if (found == document.end() || !found->is_array()) return out;
    for (const auto& item : *found)
        if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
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
    if (!waitUntilWatchHeld(file, **started, kSettleWait))
        log(LogLevel::Warn, "update", "the watcher of %s did not take its watch", watch.version.c_str());
    started->reset();
    return true;
}

// A path of an older watch (plain) or of one with escaped paths; empty when it does not read.
std::optional<fs::path> watchPath(const nlohmann::json& document, const char* name, bool escaped) {
    const std::string text = stringMember(document, name);
    if (!escaped) return fs::path(text);
    return unescapePath(text);
}

// The work folder holding a watch is a real folder (not a link to one elsewhere).
bool workFolderIsAFolder(const fs::path& file) {
    struct stat st {};
    return ::lstat(file.parent_path().c_str(), &st) != 0 || S_ISDIR(st.st_mode);
}

} // namespace

fs::path startWatchFile(const AppLocation& location, std::string_view version) {
    return updateTempDir(location, version) / "start-watch.json";
}

fs::path startedMarker(const AppLocation& location, std::string_view version) {
    return recordsFolder(location) / (".zg-started-" + std::string(version));
}

Result<void> writeStartWatch(const fs::path& file, const StartWatch& watch, FileOps& ops) {
    // Paths are named from the folder the records lie in, so the watch says nothing of where
    // the install is: a reader finds that from where the watch lies.
    const fs::path base = fs::absolute(file).lexically_normal().parent_path().parent_path();
    nlohmann::json files = nlohmann::json::array();
    for (const SwappedFile& f : watch.files) {
        // Written once the swap is done: a file whose id the caller did not know is the one
        // the swap left at its install path.
        const FileId id = f.id.inode != 0 ? f.id : fileIdAt(watch.location.root / f.relative);
        files.push_back({{"relative", escapePath(f.relative)},
                         {"moved_aside", f.movedAside},
                         {"installed", f.installed},
                         {"device", id.device},
                         {"inode", id.inode}});
    }
    const nlohmann::json document = {
        {"path_encoding", kPercentPaths},
        {"version", watch.version},
        {"previous_version", watch.previousVersion},
        {"root", escapePath(watch.location.root.lexically_relative(base))},
        {"relative_exe", escapePath(watch.location.relativeExe)},
        {"bundle", watch.location.bundle},
        {"staged_root", escapePath(watch.stagedRoot.lexically_relative(base))},
        {"files", files},
        {"new_args", watch.newArgs},
        {"previous_args", watch.previousArgs},
        {"installer_pid", watch.installerPid},
        {"bound_ms", watch.boundMs},
        {"trial_ms", watch.trialMs},
        {"trial", watch.trial},
    };
    return writeRecord(ops, file, compactJson(document));
}

std::optional<StartWatch> readStartWatch(const fs::path& file) {
    const RecordText text = readRecord(file, kMaxWatchBytes);
    if (text.state != RecordText::State::Read) return std::nullopt;
    const nlohmann::json document = parseJson(text.text);
    if (!document.is_object()) return std::nullopt;
    const bool escaped = stringMember(document, "path_encoding") == kPercentPaths;
    const fs::path base = fs::absolute(file).lexically_normal().parent_path().parent_path();
    StartWatch watch;
    watch.pathsEscaped = escaped;
    watch.version = stringMember(document, "version");
    watch.previousVersion = stringMember(document, "previous_version");
    const auto root = watchPath(document, "root", escaped);
    const auto relativeExe = watchPath(document, "relative_exe", escaped);
    const auto stagedRoot = watchPath(document, "staged_root", escaped);
    if (!root || !relativeExe || !stagedRoot) return std::nullopt;
    if (escaped) {
        // The install root is where the watch lies (a bundle: its name beside the records).
        watch.location.root = root->empty() || *root == "." ? base : base / *root;
        watch.stagedRoot = stagedRoot->empty() ? fs::path() : base / *stagedRoot;
    } else {
        watch.location.root = *root;
        watch.stagedRoot = *stagedRoot;
    }
    watch.location.relativeExe = *relativeExe;
    watch.location.bundle = document.value("bundle", false);
    if (auto files = document.find("files"); files != document.end() && files->is_array())
        for (const auto& f : *files) {
            if (!f.is_object()) return std::nullopt;
            const auto relative = watchPath(f, "relative", escaped);
            if (!relative) return std::nullopt;
            watch.files.push_back({*relative, f.value("moved_aside", false), f.value("installed", false),
                                   {f.value("device", std::uint64_t{0}), f.value("inode", std::uint64_t{0})}});
        }
    watch.newArgs = stringList(document, "new_args");
    watch.previousArgs = stringList(document, "previous_args");
    watch.installerPid = document.value("installer_pid", 0u);
    watch.boundMs = document.value("bound_ms", std::int64_t{0});
    watch.trialMs = document.value("trial_ms", std::int64_t{0});
    watch.trial = stringMember(document, "trial");
    if (watch.version.empty() || watch.location.root.empty() || watch.location.relativeExe.empty() ||
        watch.stagedRoot.empty())
        return std::nullopt;
    return watch;
}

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
    auto started = launcher.launchOutsideJob(watchedStartSpec(watch));
    if (started) {
        const std::unique_ptr<platform::Process> process = std::move(*started);
        recordTrialProcess(watch, process->pid());
        std::int64_t deadline = now() + watch.boundMs;
        bool reported = false;
        bool keep = false;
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
    } else {
        log(LogLevel::Warn, "update", "%s could not be started (%s); putting %s back", watch.version.c_str(),
            started.error().message.c_str(), watch.previousVersion.c_str());
    }
    switch (putBackTrial(watch, files)) {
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

bool startWatchStaysInside(const fs::path& file, const StartWatch& watch) {
    const bool inside =
        !watch.version.empty() && watch.version.find('/') == std::string::npos && safeRelative(watch.version) &&
        watch.location.root.is_absolute() && watch.location.root.lexically_normal() == watch.location.root &&
        safeRelative(watch.location.relativeExe) && fs::absolute(file).lexically_normal() ==
                                                        startWatchFile(watch.location, watch.version).lexically_normal() &&
        stagedRootInside(watch.location, watch.stagedRoot, watch.version) &&
        std::ranges::all_of(watch.files, [](const SwappedFile& f) { return safeRelative(f.relative); });
    if (!inside) return false;
    if (watch.pathsEscaped &&
        std::ranges::any_of(watch.files, [](const SwappedFile& f) { return f.id.device == 0 && f.id.inode == 0; }))
        return false;
    std::vector<fs::path> relatives;
    for (const SwappedFile& f : watch.files) relatives.push_back(f.relative);
    return workFolderIsAFolder(file) && filesReachedBeneath(watch.location, watch.stagedRoot, relatives);
}

void setAsideStartWatch(const fs::path& file) {
    if (!workFolderIsAFolder(file)) {
        setRecordAside(file.parent_path(), "is not a folder of the update's own");
        return;
    }
    setRecordAside(file, "names a path outside the install");
}

bool startWatched(const AppLocation& location, std::string_view version) {
    std::error_code ec;
    return fs::symlink_status(startWatchFile(location, version), ec).type() != fs::file_type::not_found;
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
                                 platform::ProcessLauncher& launcher, FileOps& files, bool swapLockHeld) {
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
    const std::optional<StartWatch> watch = readStartWatch(file);
    if (!watch) {
        // Written atomically, a watch that does not read is none this launcher wrote.
        setRecordAside(file, ("does not read as a watch; keeping " + std::string(version)).c_str());
        return TrialOutcome::NoTrial;
    }
    if (!startWatchStaysInside(file, *watch) || watch->location.root != location.root) {
        setAsideStartWatch(file);
        return TrialOutcome::NoTrial;
    }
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
        if (trialRunsBegun(*watch) > kTrialReruns) {
            log(LogLevel::Warn, "update", "the trial of %s was run again and still not decided; putting %s back",
                watch->version.c_str(), watch->previousVersion.c_str());
        } else {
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
    // The previous build must find its profile free.
    endTrialProcess(*watch);
    switch (putBackTrial(*watch, files, swapLockHeld)) {
    case PutBackResult::Busy: return TrialOutcome::Watched;
    case PutBackResult::Unwritable: return TrialOutcome::Unfinished;
    case PutBackResult::CopiesGone: keepWhatIsThere(*watch, files); return TrialOutcome::Kept;
    case PutBackResult::Done: break;
    }
    startPrevious(*watch, launcher);
    return TrialOutcome::PutBack;
}

} // namespace zg::services::selfupdate
