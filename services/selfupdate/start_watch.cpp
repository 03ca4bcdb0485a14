#include "services/selfupdate/start_watch.h"

#include "core/json_reader.h"
#include "core/json_text.h"
#include "core/log.h"
#include "services/library_files.h"
#include "platform/desktop/pidfd.h"
#include "services/selfupdate/swap_journal.h"

#include <algorithm>
#include <chrono>
#include <fstream>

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

// The watcher holds this lock on its watch file for as long as it watches; a start that can
// take it knows the watcher is gone. -1 when the lock is held elsewhere or the file is missing.
int lockWatchFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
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

// Ends the build the watcher started, when it still runs: the process the record names, and
// only while it runs the new build's executable (a process that later took its id is left alone).
void endTrialProcess(const AppLocation& location, std::string_view version) {
    auto text = readFile(trialProcessFile(location, version), 4096);
    const nlohmann::json document = text ? parseJson(*text) : nlohmann::json();
    if (!document.is_object()) return;
    const auto pid = document.value("pid", std::uint32_t{0});
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX) || pid == static_cast<std::uint32_t>(::getpid())) return;
    const int pidfd = platform::desktop::pidfdOpen(static_cast<pid_t>(pid));
    if (pidfd < 0) return;  // gone
    // Asked after the descriptor is open, so the answer is about the process it refers to.
    struct stat st {};
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    const bool same = ::stat(exe.c_str(), &st) == 0 && st.st_dev == document.value("exe_device", std::uint64_t{0}) &&
                      st.st_ino == document.value("exe_inode", std::uint64_t{0});
    if (same) {
        log(LogLevel::Warn, "update", "ending %s (process %u), still running from its trial",
            std::string(version).c_str(), pid);
        platform::desktop::pidfdSendSignal(pidfd, SIGTERM);
        if (!waitForEnd(pidfd, 5000)) {
            platform::desktop::pidfdSendSignal(pidfd, SIGKILL);
            waitForEnd(pidfd, 5000);
        }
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

} // namespace

fs::path startWatchFile(const AppLocation& location, std::string_view version) {
    return updateTempDir(location, version) / "start-watch.json";
}

fs::path startedMarker(const AppLocation& location, std::string_view version) {
    const fs::path base = location.bundle ? location.root.parent_path() : location.root;
    return base / (".zg-started-" + std::string(version));
}

Result<void> writeStartWatch(const fs::path& file, const StartWatch& watch) {
    nlohmann::json files = nlohmann::json::array();
    for (const SwappedFile& f : watch.files)
        files.push_back({{"relative", f.relative.string()}, {"moved_aside", f.movedAside}, {"installed", f.installed}});
    const nlohmann::json document = {
        {"version", watch.version},
        {"previous_version", watch.previousVersion},
        {"root", watch.location.root.string()},
        {"relative_exe", watch.location.relativeExe.string()},
        {"bundle", watch.location.bundle},
        {"staged_root", watch.stagedRoot.string()},
        {"files", files},
        {"new_args", watch.newArgs},
        {"previous_args", watch.previousArgs},
        {"installer_pid", watch.installerPid},
        {"bound_ms", watch.boundMs},
        {"trial_ms", watch.trialMs},
    };
    return writeFileAtomic(file, compactJson(document));
}

std::optional<StartWatch> readStartWatch(const fs::path& file) {
    auto text = readFile(file, 1 << 20);
    if (!text) return std::nullopt;
    const nlohmann::json document = parseJson(*text);
    if (!document.is_object()) return std::nullopt;
    StartWatch watch;
    watch.version = stringMember(document, "version");
    watch.previousVersion = stringMember(document, "previous_version");
    watch.location.root = stringMember(document, "root");
    watch.location.relativeExe = stringMember(document, "relative_exe");
    watch.location.bundle = document.value("bundle", false);
    watch.stagedRoot = stringMember(document, "staged_root");
    if (auto files = document.find("files"); files != document.end() && files->is_array())
        for (const auto& f : *files) {
            if (!f.is_object()) return std::nullopt;
            watch.files.push_back({stringMember(f, "relative"), f.value("moved_aside", false), f.value("installed", false)});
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
    const fs::path marker = startedMarker(location, version);
    std::ofstream out(marker, std::ios::binary | std::ios::trunc);
    if (!out) log(LogLevel::Warn, "update", "cannot report the start at %s", marker.c_str());
}

void undoSwap(const StartWatch& watch, FileOps& files) {
    if (watch.location.bundle) {
        restoreBundle(files, watch.location.root, watch.stagedRoot);
        return;
    }
    std::vector<fs::path> relatives;
    for (const SwappedFile& f : watch.files) relatives.push_back(f.relative);
    restoreFlatFiles(files, watch.location.root, watch.stagedRoot, relatives);
}

int watchStart(const StartWatch& watch, platform::ProcessLauncher& launcher, FileOps& files, const WatchClock& nowMs) {
    const WatchClock now = nowMs ? nowMs : WatchClock(steadyMs);
    const HeldLock lock(lockWatchFile(startWatchFile(watch.location, watch.version)));
    if (!lock.held()) log(LogLevel::Warn, "update", "cannot hold the watch of %s", watch.version.c_str());
    const fs::path marker = startedMarker(watch.location, watch.version);
    removeQuietly(marker);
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
    if (putBackTrial(watch, files)) startPrevious(watch, launcher);
    return 1;
}

fs::path trialProcessFile(const AppLocation& location, std::string_view version) {
    return updateTempDir(location, version) / "trial-process.json";
}

void recordTrialProcess(const StartWatch& watch, std::uint32_t pid) {
    struct stat st {};
    if (watch.location.bundle || ::stat((watch.location.root / watch.location.relativeExe).c_str(), &st) != 0) return;
    const nlohmann::json document = {{"pid", pid}, {"exe_device", st.st_dev}, {"exe_inode", st.st_ino}};
    if (auto written = writeFileAtomic(trialProcessFile(watch.location, watch.version), compactJson(document)); !written)
        log(LogLevel::Warn, "update", "cannot note the process on trial: %s", written.error().message.c_str());
}

bool putBackTrial(const StartWatch& watch, FileOps& files) {
    const SwapLock lock = SwapLock::tryHold(watch.location);
    if (!lock.held()) {
        log(LogLevel::Warn, "update", "another process is moving the launcher's files; leaving %s to it",
            watch.version.c_str());
        return false;
    }
    SwapJournal journal;
    journal.step = kStepPuttingBack;
    journal.version = watch.version;
    journal.bundle = watch.location.bundle;
    journal.stagedRoot = watch.stagedRoot;
    for (const SwappedFile& f : watch.files) journal.files.push_back(f.relative);
    struct stat st {};
    if (watch.location.bundle &&
        ::stat((bundleAsidePath(watch.location.root) / watch.location.relativeExe).c_str(), &st) == 0) {
        journal.oldExeDevice = st.st_dev;
        journal.oldExeInode = st.st_ino;
    }
    // Without it a kill in the middle would leave a mixed install no start finishes; putting
    // back still beats leaving a build that failed in place.
    if (auto written = writeSwapJournal(watch.location, journal); !written)
        log(LogLevel::Error, "update", "cannot note the put-back of %s: %s", watch.version.c_str(),
            written.error().message.c_str());
    undoSwap(watch, files);
    removeQuietly(startWatchFile(watch.location, watch.version));
    removeQuietly(startedMarker(watch.location, watch.version));
    removeSwapJournal(watch.location);
    return true;
}

bool startWatchStaysInside(const fs::path& file, const StartWatch& watch) {
    const bool inside =
        !watch.version.empty() && watch.version.find('/') == std::string::npos && safeRelative(watch.version) &&
        watch.location.root.is_absolute() && watch.location.root.lexically_normal() == watch.location.root &&
        safeRelative(watch.location.relativeExe) && fs::absolute(file).lexically_normal() ==
                                                        startWatchFile(watch.location, watch.version).lexically_normal() &&
        stagedRootInside(watch.location, watch.stagedRoot, watch.version) &&
        std::ranges::all_of(watch.files, [](const SwappedFile& f) { return safeRelative(f.relative); });
    return inside;
}

void setAsideStartWatch(const fs::path& file) {
    fs::path aside = file;
    aside += ".rejected";
    log(LogLevel::Error, "update", "%s names a path outside the install; set aside as %s, nothing moved", file.c_str(),
        aside.c_str());
    std::error_code ec;
    fs::rename(file, aside, ec);
    if (ec) fs::remove(file, ec);
}

bool startWatched(const AppLocation& location, std::string_view version) {
    std::error_code ec;
    return fs::exists(startWatchFile(location, version), ec);
}

TrialOutcome settleOrphanedTrial(const AppLocation& location, std::string_view version,
                                 platform::ProcessLauncher& launcher, FileOps& files) {
    const fs::path file = startWatchFile(location, version);
    if (!startWatched(location, version)) return TrialOutcome::NoTrial;
    const HeldLock lock(lockWatchFile(file));
    if (!lock.held()) return TrialOutcome::Watched;
    const std::optional<StartWatch> watch = readStartWatch(file);
    if (!watch) {
        log(LogLevel::Warn, "update", "cannot read %s; keeping %s", file.c_str(), std::string(version).c_str());
        removeQuietly(file);
        return TrialOutcome::NoTrial;
    }
    if (!startWatchStaysInside(file, *watch) || watch->location.root != location.root) {
        setAsideStartWatch(file);
        return TrialOutcome::NoTrial;
    }
    if (markerThere(startedMarker(location, version))) {
        keepNewBuild(*watch, files);
        return TrialOutcome::Kept;
    }
    log(LogLevel::Warn, "update", "%s did not start; putting %s back", watch->version.c_str(),
        watch->previousVersion.c_str());
    // The previous build must find its profile free.
    endTrialProcess(location, version);
    if (!putBackTrial(*watch, files)) return TrialOutcome::Watched;
    startPrevious(*watch, launcher);
    return TrialOutcome::PutBack;
}

} // namespace zg::services::selfupdate
