#include "tests/explorer/explorer_run.h"

#include "core/format.h"
#include "platform/desktop/instance_lock.h"
#include "tests/explorer/earlier_attempts.h"
#include "tests/explorer/invariants.h"
#include "tests/explorer/player_database.h"
#include "tests/explorer/update_check.h"
#include "tests/explorer/update_faults.h"
#include "tests/services/power_loss_disk.h"
#include "tests/services/selfupdate_fixture.h"
#include "tools/platform-server/local_platform_server.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace zg::test::explorer {
namespace {

// How long a run may take to come to rest after a fault: past every bound the launchers keep
// (a start's wait for the update lock, a watcher's for its build's report).
constexpr auto kRestBound = 100s;
constexpr const char* kNextAfter[] = {"0.1.3", "0.1.4", "0.1.5"};
// Asks for the launcher on a profile: a short one where the question is asked again until its
// event, a long one where the answer is a verdict.
constexpr std::chrono::milliseconds kLookingAsk{1000};
constexpr std::chrono::milliseconds kVerdictAsk{15000};

const char* kInvariants[] = {
    "",
    "one whole build",
    "a whole way back while a trial is undecided",
    "every start ends in a window or a message",
    "nothing outside is touched",
    "a later update is never blocked for good",
    "every launcher runs the build installed",
};

bool sameFile(const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

std::string PlannedFault::describe() const {
    const std::string where = step ? step->name : "change " + std::to_string(afterSteps) + " after it";
    return where + " x " + (fault ? fault->name : "nothing");
}

std::string RunPlan::describe() const {
    std::string text = std::string("road ") + roadSpec(road).id;
    for (const PlannedFault& f : faults) text += "; " + f.describe();
    return text;
}

ExplorerRun::ExplorerRun(tools::LocalPlatformServer& server, RunPlan plan) : server_(server), plan_(std::move(plan)) {}

ExplorerRun::~ExplorerRun() {
    processes_.endAll();
    server_.releaseStalls();
    server_.clearFaults();
    starts_.reset();
    tracer_.reset();
    world_.reset();
}

pid_t ExplorerRun::heldProcess() const {
    if (held_) return held_->pid;
    return starts_ && !starts_->all().empty() ? starts_->all().front().pid : 0;
}

void ExplorerRun::note(const std::string& what) { report_.notes.push_back(what); }

void ExplorerRun::broke(int invariant, const std::string& what) {
    std::lock_guard lock(brokenMutex_);
    report_.broken.push_back("invariant " + std::to_string(invariant) + " (" + kInvariants[invariant] + "): " + what);
}

void ExplorerRun::markExcused(pid_t pid) {
    excused_.insert(pid);
    chainEnded_ = true;
}

void ExplorerRun::kill(pid_t pid) {
    if (pid <= 0) return;
    const Role role = roleOf(pid);
    judgeBeforeItsWindowGoes(pid);
    ::kill(pid, SIGKILL);
    const auto deadline = Clock::now() + 10s;
    while (processes_.runs(pid) && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    markExcused(pid);
    // A start that has ended went on in what it started (a watcher running its trial again, a
    // put-back): a watcher, build on trial or put-back killed may be the one that was to bring
    // its window, so it is excused as the player's first start is. A window that was up went
    // to the starts before it (judgeBeforeItsWindowGoes).
    if (role != Role::Start)
        for (const auto& [index, endedAt] : ends_)
            if (!judged_.count(index) && processes_.endOf(starts_->all()[index].pid))
                excused_.insert(starts_->all()[index].pid);
    if (role == Role::Start) excuseTheStartsShownBeforeItsRestart(pid);
    note("killed " + std::string(roleName(role)) + " " + std::to_string(pid));
}

void ExplorerRun::excuseTheStartsShownBeforeItsRestart(pid_t installer) {
    const std::vector<PlayerStart>& all = starts_->all();
    const auto found = std::find_if(all.begin(), all.end(), [&](const PlayerStart& s) { return s.pid == installer; });
    if (found == all.end()) return;
    const std::optional<std::string> restartDecided = found->loggedAt("; restarting");
    if (!restartDecided) return;
    // Its window was to stay when it showed it to these; the restart it then decided on closes
    // that window and was to bring the new build's, which this kill cuts off, as it cuts off the
    // player's first start's. A start that asked once the restart was decided is told nothing
    // and waits for the profile: one told then would never see a window, and is judged.
    for (const auto& [index, endedAt] : ends_) {
        const PlayerStart& start = all[index];
        if (judged_.count(index) || start.profile != found->profile) continue;
        const std::optional<std::string> asked = start.loggedAt("asking it to show its window");
        if (asked && *asked <= *restartDecided && start.loggedAt("it was asked to show its window"))
            excused_.insert(start.pid);
    }
}

void ExplorerRun::hangUp(pid_t pid) {
    const Role role = roleOf(pid);
    judgeBeforeItsWindowGoes(pid);
    ::kill(pid, SIGHUP);
    // A launcher with a window quits at a hang-up, as at a closed window; a watcher has none.
    if (role == Role::Start || role == Role::Trial || role == Role::PutBack) markExcused(pid);
    note("hung up " + std::string(roleName(role)) + " " + std::to_string(pid));
}

void ExplorerRun::stop(pid_t pid, bool forGood) {
    ::kill(pid, SIGSTOP);
    // Every thread stops, the one that answers on the profile too, before anything else goes on.
    const auto deadline = Clock::now() + 10s;
    while (!isStopped(pid) && processes_.runs(pid) && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    if (forGood) {
        stoppedForGood_.insert(pid);
        markExcused(pid);
    } else {
        stoppedUntilRestart_.push_back(pid);
        stoppedAWhile_.insert(pid);
    }
    note(std::string(forGood ? "stopped for good " : "stopped ") + roleName(roleOf(pid)) + " " + std::to_string(pid));
}

pid_t ExplorerRun::startAnother(const std::string& why, const fs::path& profile, Output output) {
    return start(why, profile, output, roadSpec(plan_.road).quickTrial);
}

pid_t ExplorerRun::start(const std::string& why, const fs::path& profile, Output output, bool quickTrial) {
    std::vector<std::pair<std::string, std::string>> trial;
    // A build that crashes right after its report is put back only when the crash comes within
    // its trial: a trial of a millisecond would leave that to how soon the machine runs it.
    // A swap to such a build, the newest offered, gets the launcher's own trial.
    if (quickTrial && !crashingVersions_.contains(newestOffered())) trial.push_back({"ZG_UPDATE_TRIAL_MS", "1"});
    const pid_t pid = starts_->start(why, profile, output, trial);
    if (pid != 0) ends_.push_back({starts_->all().size() - 1, std::nullopt});
    return pid;
}

void ExplorerRun::killAtItsFirstChange(pid_t pid) {
    killAtChange_ = pid;
    arm(nextFault_);
}

void ExplorerRun::cutThePower() {
    for (const pid_t pid : processes_.running()) kill(pid);
    std::lock_guard lock(diskMutex_);
    if (!disk_) return note("no disk to cut the power of: the run was not planned with a power cut");
    disk_->cut();
    // Once: what the player does after is on a disk that keeps it.
    disk_.reset();
    note("the power was cut: every launcher ended, the disk kept what was synced");
}

void ExplorerRun::refuseTheHeldStart() { refuseHeld_ = true; }

void ExplorerRun::offer(const LauncherRelease& release) {
    tools::LauncherReleaseSpec spec;
    spec.version = release.version;
    spec.archive = release.archive;
    server_.publishLauncherRelease(spec);
    ledger_.offered(release);
    offeredVersions_.insert(release.version);
}

void ExplorerRun::crashAfterItsReport(const std::string& version) {
    crashingVersions_.insert(version);
    tracer_->crashAfter([versions = crashingVersions_](const FileStep& step) {
        return step.role == Role::Trial && step.op == "write" && step.path.starts_with(".zg-started-") &&
               versions.count(step.path.substr(std::string(".zg-started-").size())) > 0;
    });
}

void ExplorerRun::wayBackTakenByTheFault() {
    wayBackTaken_ = true;
    note("the fault took a set-aside copy: a whole way back is no longer asked of the launcher");
}

void ExplorerRun::letAnUpdateCheckThrough() { server_.passNext("/v1/site/state", 1); }

std::string ExplorerRun::newestOffered() const {
    std::string newest = kCurrentVersion;
    for (const std::string& version : offeredVersions_)
        if (zg::compareVersions(version, newest) > 0) newest = version;
    return newest;
}

void ExplorerRun::letTheChecksAfterATrialThrough() {
    // A release let through that waits for the build's own trial is looked for again once the
    // trial is decided: that check is the same offer's, and sees it too.
    std::size_t waiting = 0;
    for (const pid_t pid : tracer_->processesThatLogged())
        for (const std::string& line : tracer_->updateLinesOf(pid))
            waiting += line.starts_with("update to ") && line.find(" waits until ") != std::string::npos;
    for (; checksAfterATrial_ < waiting; ++checksAfterATrial_) letAnUpdateCheckThrough();
}

void ExplorerRun::liftBeforeTheRestart(std::function<void()> lift) { lifts_.push_back(std::move(lift)); }

void ExplorerRun::startThenContinueTheStopped(const std::string& why) {
    const std::size_t index = starts_->all().size();
    startAnother(why, world_->profile());
    const auto deadline = Clock::now() + kStartBound + 5s;
    while (index < starts_->all().size() && Clock::now() < deadline) {
        while (serveHolds()) {
        }
        const pid_t pid = starts_->all()[index].pid;
        if (processes_.exitOf(pid) || holderOf(world_->profile(), kLookingAsk) == pid) break;
        std::this_thread::sleep_for(50ms);
    }
    continueTheStopped();
}

void ExplorerRun::continueTheStopped() {
    for (const pid_t pid : stoppedUntilRestart_) ::kill(pid, SIGCONT);
    stoppedUntilRestart_.clear();
}

void ExplorerRun::liftRefusals() {
    // The last made goes first: a folder made read-only after a file in it was made immutable
    // would refuse clearing that file's flag.
    while (!lifts_.empty()) {
        const std::function<void()> lift = std::move(lifts_.back());
        lifts_.pop_back();
        lift();
    }
}

void ExplorerRun::begin() {
    const RoadSpec& road = roadSpec(plan_.road);
    bool smallVolume = false;
    for (const PlannedFault& f : plan_.faults) smallVolume = smallVolume || (f.fault && f.fault->smallVolume);
    world_ = std::make_unique<ExplorerInstall>(server_, smallVolume);
    release_ = &launcherRelease(kNextVersion, road.build);
    ledger_.learn(kCurrentVersion, world_->install());
    server_.clearLauncherReleases();
    server_.clearFaults();
    // Only the checks the run means to find a release see one; every other fails (and its
    // launcher says so), so no update starts that the run does not walk.
    server_.failNext("/v1/site/state", -1, 503);
    letAnUpdateCheckThrough();  // the player's first start's; or, staged, the earlier run's
    offer(*release_);
    if (road.staged && !leaveAPreparedUpdate(server_, world_->install(), world_->profile(), release_->version))
        broke(5, "the update could not even be prepared for the road");
    if (road.movesTheDatabaseOn) leaveThePlayersDatabase(world_->profileData(world_->profile()));
    tracer_ = std::make_unique<StepTracer>(world_->folder() / "steps.sock", world_->install());
    bool cutsThePower = false;
    for (const PlannedFault& f : plan_.faults) cutsThePower = cutsThePower || (f.fault && f.fault->cutsThePower);
    if (cutsThePower) {
        // The player's disk: the install's volume, the profiles and the user's state. The run's
        // own files (the steps' socket, the starts' outputs) lie beside it.
        disk_ = std::make_unique<PowerLossDisk>(std::vector<fs::path>{
            world_->install().parent_path(), world_->profile(), world_->otherProfile(), world_->stateHome()});
        tracer_->tellSyncs([this](const std::string& path) {
            std::lock_guard lock(diskMutex_);
            if (disk_) disk_->syncedElsewhere(path);
        });
    }
    // Between any two changes: the files unpacked are known by their build, and a trial that
    // is undecided has a whole way back.
    tracer_->lookAtEveryStep([this, movesTheDatabaseOn = road.movesTheDatabaseOn](const FileStep& step) {
        ledger_.learnUnpacked(world_->install());
        // The build on trial has opened (and so migrated) its profile's database by its report.
        if (movesTheDatabaseOn && step.role == Role::Trial && step.op == "write" && step.path.starts_with(".zg-started-")) {
            const bool onTheOther = (commandLineOf(step.pid) + " ").find(" --profile " + world_->otherProfile().string() + " ") !=
                                    std::string::npos;
            if (moveTheDatabaseOn(world_->profileData(onTheOther ? world_->otherProfile() : world_->profile())))
                ++databaseMovesOn_;
        }
        if (wayBackBroken_ || wayBackTaken_) return;
        const std::vector<std::string> breaks =
            anUndecidedTrialHasAWholeWayBack(world_->install(), world_->stateHome(), ledger_);
        if (breaks.empty()) return;
        wayBackBroken_ = true;
        broke(2, breaks.front() + ", seen before the step " + step.describe());
    });
    auto environment = world_->environment();
    for (auto& entry : tracer_->environment()) environment.push_back(entry);
    starts_ = std::make_unique<PlayerStarts>(*world_, environment);
    if (road.crashesAfterItsReport) crashAfterItsReport(release_->version);
}

void ExplorerRun::arm(std::size_t index) {
    std::function<bool(const FileStep&)> planned;
    if (index < plan_.faults.size() && heldRequest_.empty()) {
        const PlannedFault& next = plan_.faults[index];
        if (next.step && next.step->request) {
            heldRequest_ = next.step->request;
            requestsBefore_ = server_.requestCount(heldRequest_);
            server_.stall(heldRequest_, 1);
        } else if (next.step) {
            const StepPattern pattern = next.step->file;
            planned = [pattern, seen = std::make_shared<int>(0)](const FileStep& step) {
                return pattern.fits(step) && ++*seen == pattern.nth;
            };
        } else {
            planned = [k = next.afterSteps, seen = std::make_shared<int>(0)](const FileStep&) { return ++*seen == k; };
        }
    }
    const pid_t killAt = killAtChange_;
    tracer_->arm([planned, killAt](const FileStep& step) {
        if (killAt != 0 && step.pid == killAt) return true;
        return planned && planned(step);
    });
}

void ExplorerRun::applyFault(const PlannedFault& planned) {
    const std::string where = held_ ? held_->describe() : "the request " + heldRequest_ + " of the installer";
    if (!planned.fault) return;
    const bool applied = planned.fault->apply(*this);
    if (applied) ++report_.faultsApplied;
    note(std::string(applied ? "applied " : "could not apply ") + planned.fault->name + " at " + where);
}

bool ExplorerRun::serveHolds() {
    if (!heldRequest_.empty() && server_.requestCount(heldRequest_) > requestsBefore_) {
        held_.reset();
        applyFault(plan_.faults[nextFault_]);
        server_.releaseStalls();
        heldRequest_.clear();
        arm(++nextFault_);
        return true;
    }
    if (!tracer_->holding()) return false;
    held_ = tracer_->waitForHeld({}, 0s);
    if (!held_) return false;
    bool answer = true;
    if (killAtChange_ != 0 && held_->pid == killAtChange_) {
        kill(held_->pid);
        killAtChange_ = 0;
        answer = false;
    } else {
        applyFault(plan_.faults[nextFault_]);
        ++nextFault_;
        answer = processes_.runs(held_->pid);
    }
    arm(nextFault_);
    tracer_->release(answer, refuseHeld_);
    refuseHeld_ = false;
    held_.reset();
    return true;
}

pid_t ExplorerRun::holderOf(const fs::path& profile, std::chrono::milliseconds bound) {
    // With no launcher of that profile running, nothing can answer: no ask waits out its bound.
    const std::string onProfile = " --profile " + profile.string() + " ";
    bool anyOnProfile = false;
    for (const pid_t pid : processes_.running()) {
        const Role role = roleOf(pid);
        anyOnProfile = anyOnProfile || ((role == Role::Start || role == Role::Trial || role == Role::PutBack) &&
                                        (commandLineOf(pid) + " ").find(onProfile) != std::string::npos);
    }
    if (!anyOnProfile) return 0;
    pid_t holder = 0;
    if (!platform::desktop::askRunningInstanceToShow(world_->profileData(profile), static_cast<int>(bound.count()), {},
                                                     &holder))
        return 0;
    return holder;
}

bool ExplorerRun::waitUntilAtRest(std::chrono::seconds bound, const std::string& what) {
    const auto deadline = Clock::now() + bound;
    for (;;) {
        while (serveHolds()) {
        }
        letTheChecksAfterATrialThrough();
        const auto now = Clock::now();
        const pid_t holder = holderOf(world_->profile(), kLookingAsk);
        const pid_t otherHolder = holderOf(world_->otherProfile(), kLookingAsk);
        for (auto& [index, endedAt] : ends_) {
            const PlayerStart& start = starts_->all()[index];
            if (!endedAt && (start.pid == holder || start.pid == otherHolder)) endedAt = now;
        }
        std::vector<pid_t> busy;
        // A launcher whose build left the install's path under it is on its way to hand over to
        // the build there: not at rest until it has, but past the bound it is the sixth
        // invariant's to name, not a start that never came to rest.
        std::vector<pid_t> handingOver;
        // A build on trial that crashes at its report has not come to rest with its window: it
        // may hold the profile for a moment before it reports, the longer the busier the machine.
        const auto crashesAtItsReport = [&](pid_t pid) {
            return roleOf(pid) == Role::Trial && crashingVersions_.contains(ledger_.versionRunBy(pid));
        };
        // A watcher waits while its build is on trial with its window (a trial that lasts) or
        // is stopped: it moves nothing until the build ends or its bound passes.
        const std::vector<pid_t> onTrial = processes_.running(Role::Trial);
        const bool trialWaits =
            std::any_of(onTrial.begin(), onTrial.end(), [](pid_t pid) { return isStopped(pid); }) ||
            (holder != 0 && roleOf(holder) == Role::Trial && !roadSpec(plan_.road).quickTrial &&
             !crashesAtItsReport(holder));
        // A build on trial that waits for its own trial's verdict waits on its watcher, which
        // decides at once on a quick trial; a watcher a fault stopped decides nothing until it goes
        // on, at the player's next start. Meanwhile that window is at rest as the player sees it:
        // it is up, and nothing more comes of it.
        const std::vector<pid_t> watchers = processes_.running(Role::Watcher);
        const bool verdictWaits = !roadSpec(plan_.road).quickTrial ||
                                  std::any_of(watchers.begin(), watchers.end(), [](pid_t pid) { return isStopped(pid); });
        for (const pid_t pid : processes_.running()) {
            if (stoppedForGood_.count(pid) || isStopped(pid)) continue;
            if (crashesAtItsReport(pid)) {
                busy.push_back(pid);
                continue;
            }
            // A window is at rest once its launcher has decided on the update it checked for, or
            // waits for its own trial where that lasts (until the player closes it, or until its
            // stopped watcher goes on).
            // A build of the newest version offered finds nothing to do, whatever its check says.
            const UpdateCheck check = updateCheckOf(tracer_->updateLinesOf(pid));
            if ((pid == holder || pid == otherHolder) &&
                (check == UpdateCheck::Decided ||
                 (check == UpdateCheck::WaitsForItsTrial && verdictWaits) ||
                 ledger_.versionRunBy(pid) == newestOffered()))
                continue;
            if (roleOf(pid) == Role::Watcher && trialWaits) continue;
            busy.push_back(pid);
        }
        for (const pid_t pid : processes_.running()) {
            const Role role = roleOf(pid);
            if ((role == Role::Start || role == Role::Trial || role == Role::PutBack) && !stoppedForGood_.count(pid) &&
                !isStopped(pid) && !everyLauncherRunsTheInstalledBuild(world_->install(), {pid}, ledger_).empty())
                handingOver.push_back(pid);
        }
        if (busy.empty() && handingOver.empty() && !tracer_->holding()) return true;
        if (now >= deadline && busy.empty() && !tracer_->holding()) return true;
        if (now >= deadline) {
            std::string left;
            for (const pid_t pid : busy) left += "\n  " + std::to_string(pid) + " " + roleName(roleOf(pid)) + ": " + commandLineOf(pid);
            broke(3, what + ": the launchers did not come to rest within " + std::to_string(bound.count()) +
                         " s; still running:" + left);
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
}

void ExplorerRun::judgeBeforeItsWindowGoes(pid_t pid) {
    const Role role = roleOf(pid);
    if (role != Role::Start && role != Role::Trial && role != Role::PutBack) return;
    if (!processes_.runs(pid) || !stoppedAWhile_.empty()) return;
    bool anyEnded = false;
    for (const auto& [index, endedAt] : ends_)
        anyEnded = anyEnded || (!judged_.count(index) && processes_.endOf(starts_->all()[index].pid));
    if (!anyEnded) return;
    // Only a window that is there: a launcher not yet holding its profile has none to take away.
    for (const fs::path& profile : {world_->profile(), world_->otherProfile()})
        if (holderOf(profile, kVerdictAsk) == pid) return judgeStarts(0, false, true);
}

void ExplorerRun::judgeStarts(std::size_t from, bool stoppedOnesToo, bool endedOnly) {
    // A start's end is when it was collected, however late this looks.
    for (auto& [index, endedAt] : ends_)
        if (const auto end = processes_.endOf(starts_->all()[index].pid); end && (!endedAt || *end < *endedAt))
            endedAt = end;
    std::vector<StartOutcome> outcomes;
    // Asked once: a busy machine may take its time to answer, and no answer is a verdict here.
    const pid_t holder = holderOf(world_->profile(), kVerdictAsk);
    const pid_t otherHolder = holderOf(world_->otherProfile(), kVerdictAsk);
    for (const auto& [index, endedAt] : ends_) {
        if (index < from || judged_.count(index)) continue;
        const PlayerStart& start = starts_->all()[index];
        if (endedOnly && !processes_.endOf(start.pid)) continue;
        // While a fault keeps a process stopped, what a start shows may be that process's
        // window, frozen: every start is judged once it goes on.
        if (!stoppedOnesToo && !stoppedAWhile_.empty()) continue;
        judged_.insert(index);
        StartOutcome outcome;
        outcome.start = &start;
        outcome.endedAt = endedAt;
        outcome.holdsTheProfile = start.pid == holder || start.pid == otherHolder;
        outcome.windowOnItsProfile = (start.profile == world_->profile() ? holder : otherHolder) != 0;
        outcome.excused = excused_.count(start.pid) || (index == 0 && chainEnded_);
        outcome.stoppedForAWhile = stoppedAWhile_.count(start.pid) > 0 || (index == 0 && !stoppedAWhile_.empty());
        outcomes.push_back(outcome);
    }
    for (const std::string& line : everyStartEndedInAWindowOrAMessage(outcomes, *world_)) broke(3, line);
}

void ExplorerRun::checkTheInstall(const std::string& when) {
    std::string installed;
    const std::vector<std::string> notWhole = installIsOneWholeBuild(world_->install(), ledger_, &installed);
    for (const std::string& line : notWhole) broke(1, when + ": " + line);
    if (roadSpec(plan_.road).movesTheDatabaseOn) {
        note("the build on trial moved the database on " + std::to_string(databaseMovesOn_.load()) + " times");
        if (notWhole.empty())
            for (const std::string& line : theProfileAsThePlayerLeftIt(world_->profileData(world_->profile()), installed))
                broke(1, when + ": " + installed + " runs, but " + line);
    }
    if (!wayBackBroken_ && !wayBackTaken_)
        for (const std::string& line : anUndecidedTrialHasAWholeWayBack(world_->install(), world_->stateHome(), ledger_)) {
            wayBackBroken_ = true;
            broke(2, when + ": " + line);
        }
}

void ExplorerRun::checkTheLaunchers(const std::string& when) {
    // The launchers the player meets: the watcher is the previous build by design (it has no
    // window, and ends with its trial), and a process a fault stopped is the fault's.
    std::vector<pid_t> launchers;
    for (const pid_t pid : processes_.running()) {
        const Role role = roleOf(pid);
        if ((role == Role::Start || role == Role::Trial || role == Role::PutBack) && !stoppedForGood_.count(pid) &&
            !isStopped(pid))
            launchers.push_back(pid);
    }
    for (const std::string& line : everyLauncherRunsTheInstalledBuild(world_->install(), launchers, ledger_))
        broke(6, when + ": " + line);
}

void ExplorerRun::closeEverything() {
    // As the player closes every window; what a watcher starts after its build ended goes too.
    const auto deadline = Clock::now() + 60s;
    for (;;) {
        std::vector<pid_t> left;
        for (const pid_t pid : processes_.running())
            if (!stoppedForGood_.count(pid)) left.push_back(pid);
        if (left.empty()) return;
        if (Clock::now() >= deadline) {
            note("still running after every window was closed, ended: " + std::to_string(left.size()));
            for (const pid_t pid : left) ::kill(pid, SIGKILL);
            return;
        }
        while (serveHolds()) {
        }
        for (const pid_t pid : left)
            if (roleOf(pid) != Role::Watcher) ::kill(pid, SIGTERM);
        std::this_thread::sleep_for(100ms);
    }
}

void ExplorerRun::offerTheNextVersion() {
    // The fault is gone by now: a fault not yet reached is never applied.
    for (std::size_t i = nextFault_; i < plan_.faults.size(); ++i) note("never reached: " + plan_.faults[i].describe());
    nextFault_ = plan_.faults.size();
    killAtChange_ = 0;
    if (!heldRequest_.empty()) server_.releaseStalls();
    heldRequest_.clear();
    tracer_->disarm();
    liftRefusals();
    continueTheStopped();
    closeEverything();
    std::string installed;
    (void)installIsOneWholeBuild(world_->install(), ledger_, &installed);
    // A version some launcher judged failed and set out to put back is not offered to the
    // player again (the launcher that next holds the profile records it): the next one is. Only
    // the launcher that decides says why it puts back; the build put back telling of it, and
    // an update check skipping the version since, follow from any put-back, so a good build put
    // back with no reason given is a good update skipped, and it is offered again.
    bool judgedFailed = false;
    for (const pid_t pid : tracer_->processesThatLogged())
        for (const std::string& line : tracer_->updateLinesOf(pid))
            judgedFailed = judgedFailed || (line.find(release_->version) != std::string::npos &&
                                            line.find("putting ") != std::string::npos);
    const LauncherRelease* inPlace = ledger_.release(installed);
    if (inPlace && inPlace->kind == LauncherRelease::Kind::FailsAtStart)
        return note(installed + " stays in place whole and fails at every start: no launcher is left to update it");
    // A launcher looks only at the newest release listed: an older one stays out of its sight.
    std::string next;
    for (const char* candidate : kNextAfter) {
        if (zg::compareVersions(candidate, installed.empty() ? kCurrentVersion : installed) <= 0) continue;
        const bool offeredAlready = offeredVersions_.count(candidate) > 0;
        const bool goodAndUntold = candidate == release_->version && candidate == newestOffered() &&
                                   release_->kind == LauncherRelease::Kind::Real &&
                                   !crashingVersions_.count(candidate) && !judgedFailed;
        if (!offeredAlready || goodAndUntold) {
            next = candidate;
            break;
        }
    }
    if (next.empty()) return note("no later version left to offer");
    if (!offeredVersions_.count(next)) offer(launcherRelease(next, LauncherRelease::Kind::Real));
    note("offered " + next + " with the fault gone");
    std::vector<std::string> breaks;
    // A start that finds the folder busy leaves the update to the next one: two starts may
    // come before it is in; a third never would.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const std::size_t firstStart = starts_->all().size();
        letAnUpdateCheckThrough();
        // The next version's trial ends as soon as it reports in: nothing of the fault is left.
        start("the player, the next version offered", world_->profile(), Output::File, true);
        const bool atRest = waitUntilAtRest(kRestBound, "after " + next + " was offered");
        judgeStarts(firstStart, true);
        if (!atRest) return;
        breaks = theNextVersionWasInstalled(world_->install(), ledger_, next);
        if (breaks.empty()) {
            const pid_t holder = holderOf(world_->profile(), kVerdictAsk);
            if (holder == 0 || !sameFile("/proc/" + std::to_string(holder) + "/exe", world_->executable()))
                breaks.push_back(next + " is installed, but no window of it came up (holder " + std::to_string(holder) +
                                 ": " + commandLineOf(holder) + ")");
            break;
        }
        if (attempt == 1) closeEverything();
    }
    for (const std::string& line : breaks) broke(5, line);
    if (breaks.empty()) checkTheLaunchers("once " + next + " was offered");
}

RunReport ExplorerRun::run() {
    // A run ends at its first broken phase: what follows a break would only wait out its bounds.
    const auto finish = [this] {
        if (!report_.ok() || report_.faultsApplied < static_cast<int>(plan_.faults.size()) ||
            std::getenv("ZG_EXPLORER_VERBOSE"))
            report_.details = details();
        return report_;
    };
    begin();
    arm(0);
    if (!startAnother("the player", world_->profile())) {
        broke(3, "the launcher could not be started");
        return finish();
    }

    // The road walked to rest, with the faults applied on the way.
    const bool atRest = waitUntilAtRest(kRestBound, "after the faults");
    // What the player saw of the starts so far, before a start of theirs could mend it; while a
    // fault keeps a process stopped, the starts are judged once it goes on.
    judgeStarts(0, !atRest);
    if (!atRest) return finish();

    // The player starts again, the refused files writable again; a process stopped comes back
    // once that start has come to its end.
    liftRefusals();
    const int faultsBeforeTheRestart = report_.faultsApplied;
    startThenContinueTheStopped("the player, again");
    const bool atRestAgain = waitUntilAtRest(kRestBound, "after the player started again");
    judgeStarts(0, true);
    if (!atRestAgain) return finish();
    // A fault met on the way there (by a process stopped until that start had ended) came
    // after every start of the player's: what it left, a launcher killed half way through its
    // moves, is the player's next start's to settle, as it would be out of a test.
    std::string when = "after the player started again";
    for (int faultsBefore = faultsBeforeTheRestart; report_.faultsApplied > faultsBefore;) {
        faultsBefore = report_.faultsApplied;
        when = "after the player started once more";
        // A refusal met on the way there is gone for that start too, and a process stopped
        // there comes back once it has come to its end, as for the restart.
        liftRefusals();
        startThenContinueTheStopped("the player, once more");
        const bool settled = waitUntilAtRest(kRestBound, when);
        judgeStarts(0, true);
        if (!settled) return finish();
    }
    checkTheInstall(when);
    checkTheLaunchers(when);
    for (const std::string& line : nothingOutsideWasTouched(*world_)) broke(4, line);
    if (!report_.ok()) return finish();

    offerTheNextVersion();
    for (const std::string& line : nothingOutsideWasTouched(*world_)) broke(4, "in the end: " + line);
    return finish();
}

std::string ExplorerRun::details() {
    std::string text = "the run: " + plan_.describe() + "\nwhat happened:\n";
    for (const std::string& line : report_.notes) text += "  " + line + "\n";
    text += "the steps (" + std::to_string(tracer_->stepsSoFar()) + "):\n";
    for (const FileStep& step : tracer_->trace()) text += "  " + step.describe() + "\n";
    text += "the update's lines of each launcher:\n";
    std::set<pid_t> seen;
    for (const FileStep& step : tracer_->trace())
        if (seen.insert(step.pid).second)
            for (const std::string& line : tracer_->updateLinesOf(step.pid))
                text += "  " + std::to_string(step.pid) + ": " + line + "\n";
    text += "the starts:\n" + starts_->outputs();
    text += "the profile's log:\n" + readBytes(world_->logOf(world_->profile()));
    const std::string other = readBytes(world_->logOf(world_->otherProfile()));
    if (!other.empty()) text += "the other profile's log:\n" + other;
    return text;
}

} // namespace zg::test::explorer
