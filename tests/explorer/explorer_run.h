#pragma once
// One run of the explorer: a fresh install of 0.1.2 walks the road of an update to 0.1.3 with
// real launchers; at each planned step its fault is applied (the process held there meanwhile);
// the run comes to rest, the player starts again (once a refused file is writable again), and
// the invariants are checked; last, the next version is offered and must be installed.
#include "tests/explorer/build_ledger.h"
#include "tests/explorer/explorer_install.h"
#include "tests/explorer/launcher_processes.h"
#include "tests/explorer/player_starts.h"
#include "tests/explorer/step_tracer.h"
#include "tests/explorer/update_roads.h"
#include "tests/explorer/update_steps.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zg::tools {
class LocalPlatformServer;
}

namespace zg::test {
class PowerLossDisk;
}

namespace zg::test::explorer {

struct UpdateFault;

struct PlannedFault {
    // The named step; or, with none, the `afterSteps`-th change of the install by any process
    // once the fault before it was applied.
    const UpdateStep* step = nullptr;
    int afterSteps = 0;
    const UpdateFault* fault = nullptr;
    std::string describe() const;
};

struct RunPlan {
    Road road = Road::Kept;
    std::vector<PlannedFault> faults;
    std::string describe() const;
};

struct RunReport {
    std::vector<std::string> broken;  // "invariant 1 (...): ..." one per break
    std::vector<std::string> notes;   // what happened: steps reached, faults applied or left out
    std::string details;              // the steps, the logs and the outputs, for a failure
    int faultsApplied = 0;
    bool ok() const { return broken.empty(); }
};

class ExplorerRun {
public:
    ExplorerRun(tools::LocalPlatformServer& server, RunPlan plan);
    ~ExplorerRun();
    ExplorerRun(const ExplorerRun&) = delete;
    ExplorerRun& operator=(const ExplorerRun&) = delete;

    RunReport run();

    // What a fault acts on and through, while the step it is applied at is held.
    const ExplorerInstall& world() const { return *world_; }
    ExplorerInstall& world() { return *world_; }
    const std::optional<FileStep>& held() const { return held_; }
    // The request held at the server while no file step is held ("/v1/site/state", the offer).
    const std::string& heldRequest() const { return heldRequest_; }
    pid_t heldProcess() const;  // the process at the held step (the installer at a held request)
    std::string version() const { return release_->version; }  // the version the run updates to
    LauncherProcesses& processes() { return processes_; }
    tools::LocalPlatformServer& server() { return server_; }
    // Ends `pid` (SIGKILL) and waits until it is gone.
    void kill(pid_t pid);
    // SIGHUP: a closed terminal, a logout.
    void hangUp(pid_t pid);
    // Stopped until the player's next start has come to its end; or for good.
    void stop(pid_t pid, bool forGood);
    pid_t startAnother(const std::string& why, const std::filesystem::path& profile, Output output = Output::File);
    // Holds `pid` at its first change of the install and kills it there.
    void killAtItsFirstChange(pid_t pid);
    // The power goes: every launcher ends at once, and the disks of the install, the profiles
    // and the user's state keep only what was synced (a file system that writes no data at a
    // rename). Only in a run planned with a fault that cuts the power.
    void cutThePower();
    // The held start of a program fails as at a limit of processes (EAGAIN).
    void refuseTheHeldStart();
    void offer(const LauncherRelease& release);
    // The next update check of any launcher sees the releases; every other one fails.
    void letAnUpdateCheckThrough();
    void letTheChecksAfterATrialThrough();
    std::string newestOffered() const;
    // The build of `version` on trial crashes as soon as it has reported in.
    void crashAfterItsReport(const std::string& version);
    // The fault itself took a set-aside copy: no way back can be whole any more, and the
    // launcher is held only to keep the install whole.
    void wayBackTakenByTheFault();
    // Undone before the player starts again (a refused file that is writable again).
    void liftBeforeTheRestart(std::function<void()> lift);
    void note(const std::string& what);

private:
    enum class Phase { Walking, Restart, NextVersion };
    void begin();
    void liftRefusals();
    // What a fault stopped until the player's next start goes on.
    void continueTheStopped();
    // The player starts again; a process stopped until then comes back once that start has come
    // to its end or holds the profile.
    void startThenContinueTheStopped(const std::string& why);
    void arm(std::size_t index);
    bool serveHolds();
    void applyFault(const PlannedFault& planned);
    void markExcused(pid_t pid);
    bool waitUntilAtRest(std::chrono::seconds bound, const std::string& what);
    pid_t holderOf(const std::filesystem::path& profile, std::chrono::milliseconds bound);
    // Judges the starts from `from` on not judged yet; while a fault keeps any process stopped,
    // only with `stoppedOnesToo`; with `endedOnly`, only those that have ended.
    void judgeStarts(std::size_t from, bool stoppedOnesToo, bool endedOnly = false);
    // Before a fault ends the launcher `pid`: a start that gave way to its window saw a window.
    void judgeBeforeItsWindowGoes(pid_t pid);
    // A fault ended `installer` after it decided to restart into the update it installed: the
    // starts it showed its window to before that are excused, as the player's first start is.
    void excuseTheStartsShownBeforeItsRestart(pid_t installer);
    void checkTheInstall(const std::string& when);
    void checkTheLaunchers(const std::string& when);
    void offerTheNextVersion();
    pid_t start(const std::string& why, const std::filesystem::path& profile, Output output, bool quickTrial);
    void closeEverything();
    void broke(int invariant, const std::string& what);
    std::string details();

    tools::LocalPlatformServer& server_;
    RunPlan plan_;
    const LauncherRelease* release_ = nullptr;
    std::unique_ptr<ExplorerInstall> world_;
    BuildLedger ledger_;
    std::unique_ptr<StepTracer> tracer_;
    std::mutex diskMutex_;  // the syncs come from the tracer's thread
    std::unique_ptr<PowerLossDisk> disk_;
    bool refuseHeld_ = false;
    std::unique_ptr<PlayerStarts> starts_;
    LauncherProcesses processes_;
    RunReport report_;

    std::size_t nextFault_ = 0;         // the planned fault armed now
    std::string heldRequest_;           // the request pattern armed at the server
    int requestsBefore_ = 0;
    std::optional<FileStep> held_;
    pid_t killAtChange_ = 0;
    std::vector<std::function<void()>> lifts_;
    std::vector<pid_t> stoppedUntilRestart_;
    std::set<pid_t> stoppedForGood_;
    std::set<pid_t> stoppedAWhile_;
    std::set<pid_t> excused_;
    std::set<std::size_t> judged_;
    bool chainEnded_ = false;  // a fault ended a process the player's first start leads to
    std::vector<std::pair<std::size_t, std::optional<std::chrono::steady_clock::time_point>>> ends_;
    std::set<std::string> offeredVersions_;
    std::set<std::string> crashingVersions_;
    std::size_t checksAfterATrial_ = 0;
    std::atomic<bool> wayBackTaken_ = false;
    std::atomic<int> databaseMovesOn_ = 0;  // by the build on trial of a road that moves it on
    std::mutex brokenMutex_;  // the look at every step reports from the tracer's thread
    std::atomic<bool> wayBackBroken_ = false;  // told once a run
};

} // namespace zg::test::explorer
