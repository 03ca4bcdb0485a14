#pragma once
// Self-update at start-up: the Updater when this run may have one, the start-of-run step
// (finish an update, or install a staged one), and the arguments a relaunch carries over.
#include "app/launch_options.h"
#include "platform/desktop/instance_lock.h"
#include "services/selfupdate/put_back.h"
#include "services/selfupdate/updater.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace zg::services {
class LocalDb;
}

namespace zg::app {

// The options that describe this run, in the order a relaunched process gets them.
std::vector<std::string> buildRestartArgs(const LaunchOptions& options);

// The Updater when the self-update gate allows one (environment read here), else null.
std::unique_ptr<services::selfupdate::Updater> makeSelfUpdater(const LaunchOptions& options, const std::string& apiBase,
                                                                const std::string& platformId,
                                                                const std::vector<services::TrustedKey>& trustedKeys,
                                                                platform::HttpTransport& transport,
                                                                platform::ProcessLauncher& launcher);

// What the first step of a start found and did.
struct StartSettlement {
    bool handedOver = false;    // another build was started in this one's place: end now, exit code 0
    std::string failedVersion;  // a put-back of that version finished here: this run records and shows it
    bool folderUnwritable = false;  // the folder refused finishing an update: this run tells the player
    // When this start stops waiting for others (the update lock, a build on trial to answer):
    // half a minute after it began, whatever it waited for.
    std::chrono::steady_clock::time_point waitsEndBy;
};

// How many times one chain of starts hands over to the build on disk. Each hand-over follows a
// change of that build (a swap, then a put-back under the start it handed over to), and few
// follow one another; a chain longer than this runs into a build that never settles (or one
// this process cannot tell from its own), where starting again and again helps nobody.
inline constexpr int kMostHandOvers = 3;

// The first step of every start, before the profile, the database or the window. One start
// settles at a time: the others wait for it (bounded) and then read what it left. An update
// that a crash interrupted is undone, and a trial whose watcher is gone is decided as the
// watcher would have. A start whose own executable is then not the build at the install path
// hands over to that build (`args`, this run's own arguments, go with it), while its chain has
// handed over fewer than kMostHandOvers times: `handOvers` is how many times it has.
StartSettlement settleUpdateAtStart(const std::vector<std::string>& args, int handOvers);

// While a trial of this build's version is on, a start that is not the build on trial never
// takes the profile: it waits (until `waitsEndBy`) for the build on trial to answer on it and
// asks it to show its window (`Answered`: this start ends now, exit code 0). Past the bound (a
// watcher or a build on trial stopped or hung, a frozen session) the trial is still undecided,
// and this start, a process of the build on trial, runs no window a put-back would take from
// under it: it tells the player why (`trialUndecidedText`, at ERROR in the log) and ends with
// exit code 1 (`Undecided`); the verdict brings up the build kept or the one put back, and the
// next start settles whatever is left. A start on another profile than the trial's build, or
// one that finds the trial decided, goes its usual way (`No`).
enum class LeftToTrial { No, Answered, Undecided };
LeftToTrial leaveProfileToTrial(const std::filesystem::path& profileFolder, const LaunchOptions& options,
                                std::chrono::steady_clock::time_point waitsEndBy);

// What a start tells the player when it ends because its own build's trial is undecided.
std::string trialUndecidedText();

// Where a test holds this run (ZG_TEST_UPDATE_HOLD names the step and the pipe): nothing
// happens unless it names `step`.
void holdAtTestStep(std::string_view step);

// True when the build on trial, started with `trialArgs` (its watch's), runs on the profile
// whose data folder is `profileFolder`.
bool trialRunsOnProfile(const std::vector<std::string>& trialArgs, const std::filesystem::path& profileFolder);

// The profile's lock, taken by the build on trial even when another start holds it for a
// moment: one of another build gives way (it hands over), so the build on trial waits for it.
// One of its own build means it has started: `ownBuildHolds`, the report made; end now.
struct ProfileTaken {
    Result<std::unique_ptr<platform::desktop::InstanceLock>> lock;
    bool ownBuildHolds = false;
};
ProfileTaken takeProfile(const std::filesystem::path& profileFolder, const LaunchOptions& options);

// True when process `pid` runs the very file this process runs (the same file, not one at the
// same path or of the same version): the holder takeProfile counts as this build.
bool runsThisBuild(pid_t pid);

// How often a running launcher looks whether its build is still the one at the install path,
// and what it tells the player while a game or a download keeps it from handing over.
inline constexpr double kBuildOnDiskLookSeconds = 3.0;
std::string buildReplacedTitle();
std::string buildReplacedText();

// True when the file at the install path is another build than this process runs (put back or
// swapped in since it started): this run must not keep the profile. It is started in this
// one's place with `args` once the caller has let go of the profile (true: end now, exit code
// 0), unless this run's chain has handed over kMostHandOvers times already or the start
// fails: then the player is told why (at ERROR in the log) and this run ends with exit code 1.
bool anotherBuildOnDisk();
bool handOverToBuildOnDisk(const std::vector<std::string>& args, int handOvers);

// What a start tells the player when the build on disk kept changing under its chain of starts.
std::string buildKeptChangingText();
// The same from a launcher that ran with its window and found its build replaced since: it
// recorded what its start was told (a put-back) already, and whatever chain its own start came
// by is over, so the build on disk starts as a fresh hand-over. The caller has let go of the
// profile, and the build on disk waits for this process to end.
void handOverAfterItsRun(const std::vector<std::string>& args);

// In the run that holds the profile: the version a put-back noted as failed, or empty. The
// start that was told on its command line may have lost the profile to another. The note stays
// until the failure is recorded (runStartOfRunUpdate) in a database that keeps it.
std::string notedFailedUpdate();
void forgetFailedUpdate(const std::string& version);

// In the run that holds the profile, before the database is opened: a build on trial keeps a
// copy of the database as it was before its first run opened it (and migrated it); the build
// that a failed trial brings back (`options.updateFailed`) puts that copy back, so it finds its
// profile as it was; a build no longer on trial drops its copy.
void settleDatabaseAroundTrial(const std::filesystem::path& dbFile, const LaunchOptions& options);

// The text of the notice of a run whose launcher folder refused finishing an update.
std::string folderUnwritableText();

// Finishes the update this run follows, or installs a staged one. True: a new version was
// started and this process must end now with exit code 0. `dbKeepsChanges` is false for a
// database that is a temporary copy: a failure recorded there leaves the put-back's note.
bool runStartOfRunUpdate(const services::selfupdate::Updater& updater, services::LocalDb& db,
                         const LaunchOptions& options, bool dbKeepsChanges);

// Once the window and the UI of a relaunched build are up: tells the watcher it started, then
// removes what the previous version left behind (unless a watcher still holds the trial: it
// removes them when the trial ends well).
void reportUpdateStarted(const services::selfupdate::Updater* updater, services::LocalDb& db,
                         const LaunchOptions& options);

// What became of the version a put-back noted (its note, while it is there).
services::selfupdate::FailedStart failedUpdateReason(const std::string& version);

// The text of the "Update not installed" toast of a build that was put back, naming what became
// of the new build (crashed, did not start, did not answer); none otherwise.
std::optional<std::string> updateNotInstalledText(const LaunchOptions& options,
                                                  services::selfupdate::FailedStart why);

// The whole run of a start watcher (see services/selfupdate/start_watch.h); its exit code.
// `beforeWatch` gets the watched build's arguments once the watch is read and found where it
// belongs, before the watch runs (main opens that build's profile log there).
int runStartWatch(const std::string& watchFile,
                  const std::function<void(const std::vector<std::string>& watchedArgs)>& beforeWatch = {});

// After the run loop, when the update flow installed an update: starts the new version.
void relaunchAfterUpdate(const services::selfupdate::Updater& updater, const LaunchOptions& options);

} // namespace zg::app
