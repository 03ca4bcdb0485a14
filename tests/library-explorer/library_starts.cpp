#include "tests/library-explorer/library_starts.h"

#include "platform/desktop/instance_lock.h"
#include "services/detail/download_impl.h"
#include "services/download_manager.h"
#include "services/failed_installs.h"
#include "tests/services/power_loss_disk.h"
#include "tests/support/main_loop.h"
#include "tests/support/own_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace zg::test::library {
namespace fs = std::filesystem;
using services::DownloadManager;
using services::JobSnapshot;
using services::JobState;

std::string roadArg(Road road) { return roadName(road); }

std::optional<Road> roadNamed(const std::string& name) {
    for (Road r : {Road::FreshInstall, Road::Update, Road::Uninstall})
        if (name == roadName(r)) return r;
    return std::nullopt;
}

namespace {

const char* kindArg(StartKind kind) {
    switch (kind) {
    case StartKind::Road: return "road";
    case StartKind::Restart: return "restart";
    case StartKind::RestartRetrying: return "retry";
    }
    return "?";
}

std::optional<JobSnapshot> jobOf(const std::vector<JobSnapshot>& jobs) {
    for (const auto& job : jobs)
        if (job.gameId == kGame) return job;
    return std::nullopt;
}

void seeJob(const std::vector<JobSnapshot>& jobs, PlayerView& view) {
    const auto job = jobOf(jobs);
    view.jobShown = job.has_value();
    view.failed = job && job->state == JobState::Failed;
    if (view.failed) view.message = job->error.message;
}

bool atTarget(LibraryWorld& world, Road road) {
    const TestBuild* target = targetOf(road);
    const auto row = world.db->findInstall(kGame);
    if (!row) return false;
    if (!target) return !*row;
    return *row && (*row)->build_id == target->buildId;
}

// The player's hand: a step met on a worker thread asks for an action, which the main thread
// (where the launcher's buttons call the services) makes at its next turn; the worker goes on
// once the call has returned, so the action meets the disk as the step left it. Answers of the
// actions that give one are awaited before the start ends.
class PlayersHand {
public:
    PlayersHand(LibraryWorld& world, DownloadManager& manager, Road road)
        : world_(world), manager_(manager), road_(road), main_(std::this_thread::get_id()) {}

    // On the thread that met the step; `midSwap` when it is a step of the swap.
    void ask(Fault action, bool midSwap) {
        midSwap_ = midSwap;
        if (std::this_thread::get_id() == main_) return act(action);
        std::unique_lock lock(mutex_);
        pending_.push_back(action);
        const std::size_t mine = ++asked_;
        begun_.wait_for(lock, std::chrono::minutes(3), [&] { return taken_ >= mine; });
    }
    // On the main thread, at each turn of its loop.
    void takeTurn() {
        std::unique_lock lock(mutex_);
        while (!pending_.empty()) {
            const Fault action = pending_.front();
            pending_.erase(pending_.begin());
            lock.unlock();
            act(action);
            lock.lock();
            ++taken_;
            begun_.notify_all();
        }
        lock.unlock();
        // Resume is pressed once the job shows as paused, as a player sees the button change.
        const auto job = jobOf(manager_.jobs());
        if (resumeWhenPaused_ && job && job->state == JobState::Paused) {
            resumeWhenPaused_ = false;
            manager_.resume(kGame);
        }
    }
    bool answered() const { return awaited_ == 0; }

private:
    void act(Fault action) {
        std::cout << "ACTION\t" << faultName(action) << "\n";
        switch (action) {
        case Fault::Pause:
            manager_.pause(kGame);
            std::ofstream(resumeAtTheNextStart(world_.base)) << "resume\n";
            break;
        case Fault::Resume:
            manager_.pause(kGame);
            resumeWhenPaused_ = true;
            break;
        case Fault::Cancel:
            manager_.cancel(kGame);
            std::ofstream(playerStopped(world_.base)) << "cancel\n";
            break;
        case Fault::Verify:
            ++awaited_;
            manager_.verify(kGame, [this, midSwap = midSwap_.load()](Result<bool> r) {
                --awaited_;
                std::cout << "VERIFY\t" << (r ? (*r ? "whole" : "damaged") : "error: " + r.error().message) << "\n";
                // Asked while the swap moves the folder, of a game no fault touched.
                if (r && !*r && midSwap) std::cout << "BROKEN\t1. Verify called the game damaged while its update moved it\n";
                // A fresh install has nothing to call whole until its row is written.
                const auto row = world_.db->findInstall(kGame);
                if (r && *r && road_ == Road::FreshInstall && !(row && *row))
                    std::cout << "BROKEN\t1. Verify called a game not installed yet whole\n";
            });
            break;
        case Fault::Uninstall:
            ++awaited_;
            manager_.uninstall(kGame, [this](Result<bool> r) {
                --awaited_;
                std::cout << "UNINSTALL\t" << (r ? "done" : "refused: " + r.error().message) << "\n";
                if (r) std::ofstream(playerStopped(world_.base)) << "uninstall\n";
            });
            break;
        case Fault::Play: {
            // What a launch asks before it starts the game: no swap or uninstall of it runs, and
            // it is installed. A launch that would go on finds the build its row names, whole.
            const auto allowed = manager_.launchAllowed(kGame);
            const auto row = world_.db->findInstall(kGame);
            const bool installed = row && *row;
            std::cout << "PLAY\t" << (!allowed ? "refused: " + allowed.error().message : installed ? "starts" : "not installed")
                      << "\n";
            if (allowed && installed) {
                const TestBuild* build = nullptr;
                const TestBuild builds[] = {firstBuild(), nextBuild()};
                for (const auto& b : builds)
                    if (b.buildId == (*row)->build_id) build = &b;
                bool whole = build != nullptr;
                for (std::size_t i = 0; whole && i < build->files.size(); ++i)
                    whole = readAll((*row)->install_dir / build->files[i].path) == build->files[i].content;
                if (!whole) std::cout << "BROKEN\t1. Play would start a game whose files are not the build its row names\n";
            }
            break;
        }
        case Fault::SecondGame:
            manager_.install(kSecondGame, kSecondName);
            std::ofstream(secondGameQueued(world_.base)) << "queued\n";
            break;
        case Fault::SecondStart: {
            // The player starts the launcher again while this one runs the road.
            const auto end = runInOwnProcess("LibraryExplorer.start", {world_.base.string(), roadName(road_), "second"},
                                             std::chrono::minutes(2));
            std::size_t steps = 0;
            std::istringstream lines(end.output);
            for (std::string line; std::getline(lines, line);) steps += line.starts_with("STEP\t");
            const bool handed = end.output.find("HANDED\n") != std::string::npos && end.exitCode() == 0;
            std::cout << "SECOND\t" << (handed ? "handed over" : "did not hand over") << ", " << steps << " steps\n";
            if (!handed || steps > 0) std::cout << "BROKEN\t4. a second launcher on the profile did not hand over to the first\n";
            break;
        }
        default: break;
        }
    }

    LibraryWorld& world_;
    DownloadManager& manager_;
    Road road_;
    std::thread::id main_;
    std::mutex mutex_;
    std::condition_variable begun_;
    std::vector<Fault> pending_;
    std::size_t asked_ = 0, taken_ = 0;
    int awaited_ = 0;               // on the main thread only
    bool resumeWhenPaused_ = false; // on the main thread only
    std::atomic<bool> midSwap_{false};
};

// Until the game's job has ended, from the moment it shows as waiting or running, and the
// player's actions have had their answers.
bool waitForTheJobsEnd(DownloadManager& manager, PlayersHand* hand = nullptr) {
    return pumpUntil([&] {
        if (hand) hand->takeTurn();
        // A second game the player queued runs to its end too.
        const auto jobs = manager.jobs();
        const bool ended = std::all_of(jobs.begin(), jobs.end(), [](const JobSnapshot& job) {
            return services::isFinished(job.state) || job.state == JobState::Paused;
        });
        return ended && (!hand || hand->answered());
    }, std::chrono::minutes(3));
}

bool uninstallOnce(DownloadManager& manager, PlayerView& view) {
    bool done = false;
    manager.uninstall(kGame, [&](Result<bool> r) {
        done = true;
        view.uninstallFailed = !r;
        if (!r) view.message = r.error().message;
    });
    return pumpUntil([&] { return done; }, std::chrono::minutes(3));
}

int startEntry(const std::vector<std::string>& args) {
    const fs::path base = args.at(0);
    const Road road = *roadNamed(args.at(1));
    const StartKind kind = args.at(2) == "road" ? StartKind::Road
                           : args.at(2) == "retry" ? StartKind::RestartRetrying
                                                  : StartKind::Restart;
    std::vector<PlannedFault> plan;
    for (std::size_t i = 3; i + 1 < args.size(); i += 2) plan.push_back({args[i], *faultNamed(args[i + 1])});
    // A read that failed at the start a fault ended fails again at this one, from its beginning.
    if (std::error_code ec; kind != StartKind::Road && fs::remove(readsFailAtTheNextStart(base), ec))
        plan.push_back({"", Fault::ReadFails});
    // As the launcher starts: the profile's lock first, before the database is opened. A start
    // that finds it held asks the holder to show its window and leaves.
    std::atomic<int> asksToShow{0};
    std::error_code made;
    fs::create_directories(base / "data", made);
    auto instance = platform::desktop::InstanceLock::acquire(base / "data");
    if (!instance && instance.error().code == "profile_in_use" &&
        platform::desktop::showHolderOrTakeLock(base / "data", 60000, instance)) {
        std::cout << "HANDED\n";
        std::cout.flush();
        return 0;
    }
    if (!instance) {
        std::cout << "NO PROFILE\t" << instance.error().message << "\n";
        return 5;
    }
    if (auto listening = (*instance)->listen([&asksToShow] { ++asksToShow; }); !listening)
        std::cout << "NOT LISTENING\t" << listening.error().message << "\n";
    Pools pools;
    StartResult result;
    {
        std::optional<PowerLossDisk> disk;
        for (const auto& p : plan)
            if (p.fault == Fault::PowerCut && !disk) disk.emplace(base / "library");
        LibraryWorld world(base);
        StepTracer tracer(world, plan, disk ? &*disk : nullptr, disk ? &*disk : nullptr);
        result.exitCode = 0;
        PlayerView view;
        {
            publishFor(world, road);
            DownloadManager manager(world.api, *world.db, world.system, world.settings(), world.platform.keys());
            PlayersHand hand(world, manager, road);
            tracer.playerActs = [&hand, &tracer](Fault action) {
                const auto seen = tracer.seen();
                hand.ask(action, !seen.empty() && seen.back().step.starts_with("swap "));
            };
            const auto queue = world.db->loadQueue();
            const bool queued = queue && !queue->empty();
            if (queued) {
                // The worker tidies the libraries first, then runs the queue.
                manager.restoreQueue();
                // The player paused it at the start before, and resumes it now.
                if (std::error_code ec; kind != StartKind::Road && fs::remove(resumeAtTheNextStart(base), ec))
                    manager.resume(kGame);
            } else {
                // Nothing to run: the start's housekeeping is all the worker does, done here to
                // its end, so an Uninstall the player presses next meets a tidied library in
                // every run alike. The failures it would show are read as it reads them.
                DownloadManager::Impl tidy(world.api, *world.db, world.system, world.settings(), world.platform.keys());
                tidy.runHousekeeping();
            }
            if (kind == StartKind::Road) {
                if (road == Road::Uninstall) {
                    if (!uninstallOnce(manager, view)) result.exitCode = 4;
                } else {
                    manager.install(kGame, kName);
                }
            }
            if (!waitForTheJobsEnd(manager, &hand)) result.exitCode = 4;
            seeJob(manager.jobs(), view);
            if (!view.jobShown)
                for (const auto& failure : services::loadFailedInstalls(*world.db))
                    if (failure.game_id == kGame) {
                        view.jobShown = view.failed = true;
                        view.message = failure.error.message;
                    }
            view.reachedTarget = atTarget(world, road);
            // What the player saw as the start came to rest is the start's view; the Retry after
            // it only brings the machine to its end for the checks.
            // What the player cancelled or uninstalled stays so: nobody presses Retry for it.
            std::error_code stopped;
            if (kind == StartKind::RestartRetrying && !view.reachedTarget && !fs::exists(playerStopped(base), stopped)) {
                PlayerView retry;
                if (road == Road::Uninstall) {
                    if (!uninstallOnce(manager, retry)) result.exitCode = 4;
                } else if (view.failed || !view.jobShown) {
                    manager.install(kGame, kName);
                    if (!waitForTheJobsEnd(manager)) result.exitCode = 4;
                }
            }
            tracer.playerActs = nullptr;
        }
        for (const auto& step : tracer.seen())
            std::cout << "STEP\t" << step.step << "\t" << step.canFail << step.stagedFile << step.gameFolder
                      << step.readLater << step.checkedKept << "\n";
        const auto unlanded = tracer.unlanded();
        if (!plan.empty() && !unlanded.empty() && unlanded.front().step == plan.front().step) {
            // A read fault waits from its step for the next read: a later fault that ended the
            // road before any read came (the player's Cancel mid-download) left it none to land
            // at, and the run goes on with the fault that did.
            const bool leftNoRead = plan.front().fault == Fault::ReadFails && unlanded.size() < plan.size();
            if (!leftNoRead) result.exitCode = 3;
        }
        std::cout << "END\t" << view.jobShown << view.failed << view.uninstallFailed << view.reachedTarget << "\t" << view.message << "\n";
    }
    std::cout.flush();
    return result.exitCode;
}
const OwnProcessEntry startEntryRegistered("LibraryExplorer.start", startEntry);

} // namespace

StartResult startOwnProcess(const fs::path& base, Road road, StartKind kind, const std::vector<PlannedFault>& plan) {
    std::vector<std::string> args{base.string(), roadArg(road), kindArg(kind)};
    for (const auto& p : plan) {
        args.push_back(p.step);
        args.push_back(faultName(p.fault));
    }
    const auto end = runInOwnProcess("LibraryExplorer.start", args, std::chrono::minutes(4));
    StartResult result;
    result.exitCode = end.exitCode().value_or(-1);
    result.output = end.output;
    std::istringstream lines(end.output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cols;
        std::istringstream in(line);
        for (std::string col; std::getline(in, col, '\t');) cols.push_back(col);
        if (cols.size() >= 3 && cols[0] == "STEP" && cols[2].size() == 5)
            result.steps.push_back(
                {cols[1], cols[2][0] == '1', cols[2][1] == '1', cols[2][2] == '1', cols[2][3] == '1', cols[2][4] == '1'});
        if (cols.size() >= 2 && cols[0] == "END" && cols[1].size() == 4) {
            result.view.jobShown = cols[1][0] == '1';
            result.view.failed = cols[1][1] == '1';
            result.view.uninstallFailed = cols[1][2] == '1';
            result.view.reachedTarget = cols[1][3] == '1';
            result.view.message = cols.size() > 2 ? cols[2] : "";
        }
    }
    return result;
}

std::vector<StepSeen> observeRoad(Road road) {
    TempDir dir;
    {
        Pools pools;
        prepareMachine(dir.path(), road);
    }
    return startOwnProcess(dir.path(), road, StartKind::Road, {}).steps;
}

void tidyingStart(const fs::path& base) {
    LibraryWorld world(base);
    DownloadManager::Impl tidy(world.api, *world.db, world.system, world.settings(), world.platform.keys());
    tidy.runHousekeeping();
}

std::optional<bool> verifySays(const fs::path& base) {
    LibraryWorld world(base);
    publishFor(world, Road::FreshInstall);
    const auto row = world.db->findInstall(kGame);
    if (!row || !*row) return std::nullopt;
    DownloadManager manager(world.api, *world.db, world.system, world.settings(), world.platform.keys());
    std::optional<bool> said;
    bool done = false;
    manager.verify(kGame, [&](Result<bool> r) {
        done = true;
        said = r && *r;
    });
    pumpUntil([&] { return done; }, std::chrono::minutes(3));
    return said.value_or(false);
}

} // namespace zg::test::library
