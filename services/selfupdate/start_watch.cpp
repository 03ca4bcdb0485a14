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

class HeldLock {
public:
    explicit HeldLock(int fd) : fd_(fd) {}
    ~HeldLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool held() const { return fd_ >= 0; }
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
}

bool waitForEnd(int pidfd, int timeoutMs) {
    pollfd p{pidfd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

std::optional<double> modifiedAt(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

bool sameInode(const struct stat& a, const fs::path& path) {
    struct stat b {};
    return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Ends the build the watcher started, when it still runs: the process the record names, and
// only when it is that trial's own process. It must run the executable now at the install
// path or the staged new build (whatever file the record itself names), and it must have
// started after the watch was written, so a process that later took the id, or one that only
// runs the same program, is left alone.
void endTrialProcess(const StartWatch& watch) {
    const RecordText text = readRecord(trialProcessFile(watch.location, watch.version), 4096);
    if (text.state == RecordText::State::NotPlain)
        setRecordAside(trialProcessFile(watch.location, watch.version), "is not a plain file of its size");
    const nlohmann::json document = text.state == RecordText::State::Read ? parseJson(text.text) : nlohmann::json();
    if (text.state == RecordText::State::Read && !document.is_object())
        setRecordAside(trialProcessFile(watch.location, watch.version), "does not read as a trial's process");
    if (!document.is_object()) return;
    const auto pid = document.value("pid", std::uint32_t{0});
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX) || pid == static_cast<std::uint32_t>(::getpid())) return;
    const int pidfd = platform::desktop::pidfdOpen(static_cast<pid_t>(pid));
    if (pidfd < 0) return;  // gone
    // Asked after the descriptor is open, so the answers are about the process it refers to.
    struct stat st {};
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    const bool runsTheBuild = ::stat(exe.c_str(), &st) == 0 &&
                              (sameInode(st, watch.location.root / watch.location.relativeExe) ||
                               sameInode(st, watch.stagedRoot / watch.location.relativeExe));
    const std::optional<double> started = platform::desktop::startedAtSeconds(static_cast<pid_t>(pid));
    const std::optional<double> watched = modifiedAt(startWatchFile(watch.location, watch.version));
    // The boot time is counted in whole seconds: a second's slack keeps a process started just
    // after the watch from looking older than it.
    const bool startedInTrial = started && watched && *started + 1.0 >= *watched;
    if (runsTheBuild && startedInTrial) {
        log(LogLevel::Warn, "update", "ending %s (process %u), still running from its trial", watch.version.c_str(), pid);
        platform::desktop::pidfdSendSignal(pidfd, SIGTERM);
        if (!waitForEnd(pidfd, 5000)) {
            platform::desktop::pidfdSendSignal(pidfd, SIGKILL);
            waitForEnd(pidfd, 5000);
        }
    } else {
        log(LogLevel::Warn, "update", "process %u is not the trial of %s; left alone", pid, watch.version.c_str());
    }
    ::close(pidfd);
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
    auto started = launcher.launch(startSpec(watch.location, std::move(args)));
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
    auto started = launcher.launch(startSpec(watch.location, std::move(args)));
    if (!started) {
        log(LogLevel::Error, "update", "could not start the launcher again: %s (start Zenvar Games again)",
            started.error().message.c_str());
        return;
    }
    started->reset();
}

// A path of an older watch (plain) or of one with escaped paths; empty when it does not read.
std::optional<fs::path> watchPath(const nlohmann::json& document, const char* name, bool escaped) {
    const std::string text = stringMember(document, name);
    if (!escaped) return fs::path(text);
    return unescapePath(text);
}

// The id of what lies at an install path, links not followed; zero when nothing is there.
FileId idAtInstallPath(const AppLocation& location, const fs::path& relative) {
    struct stat st {};
    if (::lstat((location.root / relative).c_str(), &st) != 0) return {};
    return {st.st_dev, st.st_ino};
}

// The work folder holding a watch is a real folder (not a link to one elsewhere).
bool workFolderIsAFolder(const fs::path& file) {
    struct stat st {};
    return ::lstat(file.parent_path().c_str(), &st) != 0 || S_ISDIR(st.st_mode);
}

// What a release's version can be: a short name of digits, letters and ".-+_", led by a digit.
bool readsAsVersion(std::string_view name) {
    constexpr std::size_t kLongestVersion = 64;
    if (name.empty() || name.size() > kLongestVersion || name[0] < '0' || name[0] > '9') return false;
    return std::ranges::all_of(name, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
               c == '+' || c == '_';
    });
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
        const FileId id = f.id.inode != 0 ? f.id : idAtInstallPath(watch.location, f.relative);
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

std::error_code undoSwap(const StartWatch& watch, FileOps& files) {
    if (watch.location.bundle) return restoreBundle(files, watch.location.root, watch.stagedRoot);
    std::vector<fs::path> relatives;
    std::vector<FileId> ids;
    for (const SwappedFile& f : watch.files) {
        relatives.push_back(f.relative);
        ids.push_back(f.id);
    }
    // Older watches name no ids: each file then moves as the record says.
    if (std::ranges::all_of(ids, [](const FileId& id) { return id.inode == 0; })) ids.clear();
    return restoreFlatFiles(files, watch.location.root, watch.stagedRoot, relatives, ids, watch.location.relativeExe);
}

void recordPutBackVerdict(const StartWatch& watch) {
    // Without its report the trial reads as failed to every start that finds the watch, so the
    // decision holds from here whatever ends this process before the files are back.
    const fs::path marker = startedMarker(watch.location, watch.version);
    if (::unlink(marker.c_str()) == 0) {
        syncFolder(marker.parent_path());
        return;
    }
    if (errno == ENOENT) return;
    // The folder refuses: the report stays, so the verdict is kept where this user can write.
    const int error = errno;
    log(LogLevel::Error, "update", "cannot remove the report of %s (%s); noting the put-back outside the install",
        watch.version.c_str(), std::strerror(error));
    notePutBackVerdict(watch.location, watch.version);
}

bool waitUntilWatchHeld(const fs::path& file, const platform::Process& watcher, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const int probe = lockWatchFile(file);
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
    // A trial starts undecided: a verdict noted for an earlier trial of this version is spent.
    removePutBackVerdictNote(watch.location, watch.version);
    auto started = launcher.launch(watchedStartSpec(watch));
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
            keepNewBuild(watch, files);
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
    }
    return 1;
}

fs::path trialProcessFile(const AppLocation& location, std::string_view version) {
    return updateTempDir(location, version) / "trial-process.json";
}

void recordTrialProcess(const StartWatch& watch, std::uint32_t pid) {
    struct stat st {};
    if (watch.location.bundle || ::stat((watch.location.root / watch.location.relativeExe).c_str(), &st) != 0) return;
    const nlohmann::json document = {{"pid", pid}, {"exe_device", st.st_dev}, {"exe_inode", st.st_ino}};
    if (auto written = writeRecord(realFileOps(), trialProcessFile(watch.location, watch.version), compactJson(document));
        !written)
        log(LogLevel::Warn, "update", "cannot note the process on trial: %s", written.error().message.c_str());
}

PutBackResult putBackTrial(const StartWatch& watch, FileOps& files, bool swapLockHeld) {
    recordPutBackVerdict(watch);
    SwapLock lock;
    if (!swapLockHeld) {
        // A start settling at the same moment lets it go within moments.
        lock = SwapLock::holdWithin(watch.location, kSettleWait);
        if (lock.openError()) {
            log(LogLevel::Error, "update", "cannot open the launcher's folder to lock it (%s); %s stays to be put back",
                lock.openError().message().c_str(), watch.version.c_str());
            return PutBackResult::Unwritable;
        }
        if (!lock.held()) {
            log(LogLevel::Warn, "update", "another process is moving the launcher's files; leaving %s to it",
                watch.version.c_str());
            return PutBackResult::Busy;
        }
    }
    SwapJournal journal;
    journal.step = kStepPuttingBack;
    journal.version = watch.version;
    journal.bundle = watch.location.bundle;
    journal.stagedRoot = watch.stagedRoot;
    for (const SwappedFile& f : watch.files) {
        journal.files.push_back(f.relative);
        journal.fileIds.push_back(f.id);
    }
    // A watch that names no ids (an older one) moves each file as it says: its journal names
    // the files at the install paths now, before anything moved, so it reads back like any other.
    if (std::ranges::all_of(journal.fileIds, [](const FileId& id) { return id.inode == 0; }))
        for (std::size_t i = 0; i < journal.files.size(); ++i)
            journal.fileIds[i] = idAtInstallPath(watch.location, journal.files[i]);
    struct stat st {};
    if (watch.location.bundle &&
        ::stat((bundleAsidePath(watch.location.root) / watch.location.relativeExe).c_str(), &st) == 0) {
        journal.oldExeDevice = st.st_dev;
        journal.oldExeInode = st.st_ino;
    }
    // Without it a kill in the middle would leave a mixed install no start finishes; putting
    // back still beats leaving a build that failed in place.
    if (auto written = writeSwapJournal(watch.location, journal, files); !written)
        log(LogLevel::Error, "update", "cannot note the put-back of %s: %s", watch.version.c_str(),
            written.error().message.c_str());
    std::error_code failed = undoSwap(watch, files);
    if (!refusesWrites(failed)) {
        failed.clear();
        fs::remove(startWatchFile(watch.location, watch.version), failed);
        removeQuietly(startedMarker(watch.location, watch.version));
        // Noted before the journal goes: a start that finds no record left hands over to the
        // build put back at once, and the launcher that gets the profile must find the note.
        if (!failed) leaveFailedNote(watch.location, watch.version);
        if (!failed) failed = removeSwapJournal(watch.location);
    }
    if (refusesWrites(failed)) {
        log(LogLevel::Error, "update", "the launcher's folder cannot be written (%s); %s stays to be put back",
            failed.message().c_str(), watch.version.c_str());
        return PutBackResult::Unwritable;
    }
    removePutBackVerdictNote(watch.location, watch.version);
    return PutBackResult::Done;
}

fs::path failedNote(const AppLocation& location, std::string_view version) {
    return recordsFolder(location) / (".zg-failed-" + std::string(version));
}

void leaveFailedNote(const AppLocation& location, std::string_view version) {
    if (touchRecord(failedNote(location, version))) syncFolder(recordsFolder(location));
}

std::vector<std::string> failedNotes(const AppLocation& location, std::string_view runningVersion) {
    constexpr std::string_view kPrefix = ".zg-failed-";
    std::vector<std::string> versions;
    std::error_code ec;
    for (fs::directory_iterator it(recordsFolder(location), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(kPrefix) || !it->is_regular_file(ec)) continue;
        const std::string version = name.substr(kPrefix.size());
        if (readsAsVersion(version) && version != runningVersion) versions.push_back(version);
    }
    return versions;
}

void forgetFailedNote(const AppLocation& location, std::string_view version) {
    if (version.empty() || !safeRelative(std::string(version))) return;
    if (::unlink(failedNote(location, version).c_str()) == 0) syncFolder(recordsFolder(location));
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

void removeKeptLeftovers(const AppLocation& location, std::string_view version) {
    if (startWatched(location, version)) return;
    // What a watcher ended during its last removals of a kept build left: the report, and a
    // work folder with nothing in it.
    const fs::path marker = startedMarker(location, version);
    std::error_code ec;
    if (fs::symlink_status(marker, ec).type() == fs::file_type::regular) removeQuietly(marker);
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
    const HeldLock lock(lockWatchFile(file));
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
    if (markerThere(startedMarker(location, version)) && !putBackVerdictNoted(location, version)) {
        keepNewBuild(*watch, files);
        return TrialOutcome::Kept;
    }
    log(LogLevel::Warn, "update", "%s did not start; putting %s back", watch->version.c_str(),
        watch->previousVersion.c_str());
    // The previous build must find its profile free.
    endTrialProcess(*watch);
    switch (putBackTrial(*watch, files, swapLockHeld)) {
    case PutBackResult::Busy: return TrialOutcome::Watched;
    case PutBackResult::Unwritable: return TrialOutcome::Unfinished;
    case PutBackResult::Done: break;
    }
    startPrevious(*watch, launcher);
    return TrialOutcome::PutBack;
}

} // namespace zg::services::selfupdate
