#pragma once
// The last half of an update: a relaunched new build reports that it started, and the previous
// build, run from its set-aside copy, watches for that report and then for a while longer (the
// trial). When the new build ends or the bound passes without the report, or it crashes or
// exits with an error during the trial, the previous files are put back and the previous build
// is started with "--update-failed" and the version that did not start. A watcher that is
// killed leaves its watch file behind; the next start of the new build decides in its place.
#include "platform/process_launcher.h"
#include "services/selfupdate/file_ops.h"
#include "services/selfupdate/updater.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zg::services::selfupdate {

struct StartWatch {
    std::string version;          // the new build's
    std::string previousVersion;  // the build that is put back
    AppLocation location;
    std::filesystem::path stagedRoot;
    std::vector<SwappedFile> files;
    std::vector<std::string> newArgs;       // the new build's arguments, "--wait-pid" included
    std::vector<std::string> previousArgs;  // the options of the run that installed the update
    std::uint32_t installerPid = 0;         // the process that installed the update
    std::int64_t boundMs = 0;
    std::int64_t trialMs = 0;  // after the report
    // This trial's own id, which its verdict names; empty in watches of an older kind.
    std::string trial;
    // Read from a watch with escaped paths: one this build's own kind writes, which names the
    // id of every file.
    bool pathsEscaped = false;
};

// Milliseconds on a clock that never goes back; empty for the steady clock.
using WatchClock = std::function<std::int64_t()>;

// Where the watch is written for the watcher: inside the new version's work folder.
std::filesystem::path startWatchFile(const AppLocation& location, std::string_view version);
// The file the new build creates once it is up; outside every folder the clean-up removes.
std::filesystem::path startedMarker(const AppLocation& location, std::string_view version);

// Its paths are written escaped and relative to the folder that holds the update's work
// folders; the install root is read from where the watch lies. Older watches, with plain
// absolute paths, read as before. The temporary is created through `files`.
Result<void> writeStartWatch(const std::filesystem::path& file, const StartWatch& watch,
                             FileOps& files = realFileOps());
// Empty when nothing plain of a watch's size lies at `file`, or it does not read as a watch.
std::optional<StartWatch> readStartWatch(const std::filesystem::path& file);

// How a build at `location` is started with `args` (the flat executable, or the bundle opened anew).
platform::LaunchSpec startSpec(const AppLocation& location, std::vector<std::string> args);

// Called by the new build once its window and UI are up; failures are logged.
void reportStarted(const AppLocation& location, std::string_view version);

// True when the watch read from `file` lies where its own fields place it (so its install
// folder is the one holding the file), every path it names stays inside that folder and is
// reached there through real folders only, and (escaped paths) every file has its id.
bool startWatchStaysInside(const std::filesystem::path& file, const StartWatch& watch);
// A watch that failed that check: renamed aside (".rejected", numbered when taken) and logged.
// When its work folder is a link, the link itself is set aside: nothing it points to moves.
void setAsideStartWatch(const std::filesystem::path& file);

// Waits (up to `bound`) until `watcher` holds the lock of its watch at `file`, or has ended.
// The installing process keeps the update lock meanwhile: until the watcher holds its watch,
// a start would take the trial for one whose watcher is gone and put a good update back.
// False when the bound passed or the watcher ended first.
bool waitUntilWatchHeld(const std::filesystem::path& file, const platform::Process& watcher,
                        std::chrono::milliseconds bound);

// The watcher: starts the new build and waits for its report. 0 when it came; otherwise the
// new build is ended, the swap undone, the previous build started, and 1 is returned.
int watchStart(const StartWatch& watch, platform::ProcessLauncher& launcher, FileOps& files = realFileOps(),
               const WatchClock& nowMs = {});

// True while the start of `version` is watched: its watch file is there.
bool startWatched(const AppLocation& location, std::string_view version);

// True while a live watcher holds the trial of `version`: only the build it started may take
// the profile until the trial is decided.
bool trialOn(const AppLocation& location, std::string_view version);

// Unfinished: the trial could not be decided or put back because the folder takes no writes;
// the records stay for a start that can write, and a build on trial that never reported is
// ended all the same (that needs no write), so this start can take the profile.
// Retried: undecided; a watcher runs the trial again (this process must end now).
enum class TrialOutcome { NoTrial, Watched, Kept, PutBack, Unfinished, Retried };

// How often an undecided trial is run again before it counts as failed: the runs a watcher
// began (`trialRunsBegun`) are counted, so a run whose watcher could not even start is none.
inline constexpr int kTrialReruns = 1;

// The first step of a start of `version`, before anything that can fail: a trial whose
// watcher is gone is decided here as the watcher would have. It is kept when its watcher wrote
// that verdict on this trial; put back when it wrote that one; with no verdict written, run
// again once, and put back when that run is undecided too
// (PutBack: this process must end now). A put-back that would need an older copy that is gone
// keeps what is there instead. Watched: a live watcher decides.
// A watch that is not a plain file is set aside. `swapLockHeld`: the caller holds the swap lock.
TrialOutcome settleOrphanedTrial(const AppLocation& location, std::string_view version,
                                 platform::ProcessLauncher& launcher, FileOps& files = realFileOps(),
                                 bool swapLockHeld = false);

// What a kept trial's watcher, ended during its last removals, can leave once the watch is
// gone: the report of `version` and its empty work folder. Removed; nothing while a watch is there.
void removeKeptLeftovers(const AppLocation& location, std::string_view version);

} // namespace zg::services::selfupdate

// The put-back and the process on trial, which every user of the watch reaches through here.
#include "services/selfupdate/put_back.h"      // IWYU pragma: export
#include "services/selfupdate/trial_process.h" // IWYU pragma: export
