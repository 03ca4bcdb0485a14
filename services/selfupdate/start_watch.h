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
#include "services/selfupdate/watch_record.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zg::services::selfupdate {

// Milliseconds on a clock that never goes back; empty for the steady clock.
using WatchClock = std::function<std::int64_t()>;

// How a build at `location` is started with `args` (the flat executable, or the bundle opened anew).
platform::LaunchSpec startSpec(const AppLocation& location, std::vector<std::string> args);

// Called by the new build once its window and UI are up; failures are logged.
void reportStarted(const AppLocation& location, std::string_view version);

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
// `startArgs`, the options of the start that decides (without "--updated-from" or "--wait-pid"):
// the trial run again, or the previous build put back, runs with them, on that start's profile,
// whatever profile the trial had. A count of the runs that does not read, or that cannot be
// written, puts back at once: no start runs the trial again that its watcher cannot count.
TrialOutcome settleOrphanedTrial(const AppLocation& location, std::string_view version,
                                 platform::ProcessLauncher& launcher, FileOps& files = realFileOps(),
                                 bool swapLockHeld = false, const std::vector<std::string>* startArgs = nullptr);

// A put-back its watcher began and was ended in, before it could note it in a journal (the
// folder refused that file): the previous build runs again among files of the one it was
// taking out. Finished as the watcher would have: the rest put back, or, where an older copy
// is gone, the new build kept whole. The caller holds the swap lock. Where the folder refuses,
// the records stay for a start that can write.
void finishCutShortPutBack(const StartWatch& watch, FileOps& files = realFileOps());

// What the update on trial in `watch` made and a keep no longer needs: the older copies its
// swap set aside (of its own files only; not `withCopies`, they stay), then its work folder,
// its watch last. Another version's work folder or copies, and anything else in the install, stay.
void removeTrialLeftovers(const StartWatch& watch, FileOps& files = realFileOps(), bool withCopies = true);

// For a start waiting for the update lock: a build on trial whose watcher is gone and which never
// reported is ended, as the start would end it once it holds the lock (settleOrphanedTrial), so a
// build hung while it holds the lock does not keep it, nor every later start waiting, for good.
void endHungTrialBuilds(const AppLocation& location);

// What a kept trial's watcher, ended during its last removals, can leave once the watch is
// gone: the report of `version` and its empty work folder. Removed; nothing while a watch is there.
void removeKeptLeftovers(const AppLocation& location, std::string_view version);

} // namespace zg::services::selfupdate

// The put-back and the process on trial, which every user of the watch reaches through here.
#include "services/selfupdate/put_back.h"      // IWYU pragma: export
#include "services/selfupdate/trial_process.h" // IWYU pragma: export
