#pragma once
// The explorer's end of the shim (tests/explorer-shim): every change a launcher is about to
// make to its install comes here as one file step, while that process waits for the answer.
// Each step is first shown to the look that runs at every step (the invariants that must hold
// between any two changes), then to the hold the driver armed; the step it takes is held for
// the driver, which applies its fault there and lets the process go on, or not. One step is
// handled at a time: every other process that reaches a step waits meanwhile, so what the
// driver sees while it holds one stays as it is.
#include "tests/explorer/launcher_processes.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zg::test::explorer {

struct FileStep {
    pid_t pid = 0;
    Role role = Role::Other;
    // rename, exchange, link, symlink, unlink, rmdir, mkdir, write, lock (taken), spawn
    std::string op;
    // Relative to the install when inside it ("zenvar-games", ".zg-update-0.1.3/start-watch.json").
    std::string path;
    // rename, exchange and link: the second name; spawn: the first argument; symlink: the target.
    std::string second;

    std::string describe() const;
};

class StepTracer {
public:
    // Listens at `socket` for the launchers of the install at `root`.
    StepTracer(std::filesystem::path socket, std::filesystem::path root);
    ~StepTracer();
    StepTracer(const StepTracer&) = delete;
    StepTracer& operator=(const StepTracer&) = delete;

    // What a launcher's environment needs for its steps to come here.
    std::vector<std::pair<std::string, std::string>> environment() const;

    // Runs at every step, on the tracer's thread, while the step's process waits.
    void lookAtEveryStep(std::function<void(const FileStep&)> look);

    // A process at a step `crashes` accepts crashes as soon as it has made that change.
    void crashAfter(std::function<bool(const FileStep&)> crashes);

    // Every sync a launcher makes of a file or folder (its absolute path) comes to `synced`
    // before it is made, while the launcher waits; no step of the update, none is held or
    // traced. Asked before environment(), which then asks the launchers for them.
    void tellSyncs(std::function<void(const std::string&)> synced);

    // The first later step `takes` accepts is held until release().
    void arm(std::function<bool(const FileStep&)> takes);
    void disarm();
    // The held step once there is one; none when `stopWaiting` says so first (checked now and
    // then) or at `limit`.
    std::optional<FileStep> waitForHeld(const std::function<bool()>& stopWaiting, std::chrono::seconds limit);
    // Lets the held process make its change (it may have been stopped or hung up meanwhile);
    // `answer` false leaves it without an answer (it was killed, and has ended). A start held
    // and then `refused` fails as at a limit of processes, the program never started.
    void release(bool answer = true, bool refused = false);
    bool holding() const;

    // The lines a process wrote to its log about the update, in order (told, never held).
    std::vector<std::string> updateLinesOf(pid_t pid) const;
    std::vector<pid_t> processesThatLogged() const;

    // Every step so far, in order.
    std::vector<FileStep> trace() const;
    std::size_t stepsSoFar() const;

private:
    void serve();
    std::optional<FileStep> readStep(int connection) const;

    std::filesystem::path socket_;
    std::filesystem::path root_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};  // ends the serving thread
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void(const FileStep&)> look_;
    std::function<bool(const FileStep&)> takes_;
    std::function<bool(const FileStep&)> crashes_;
    std::function<void(const std::string&)> synced_;
    std::optional<FileStep> held_;
    bool released_ = false;
    bool stopping_ = false;
    std::uint64_t holdsTaken_ = 0, holdsEnded_ = 0;
    bool answer_ = true;
    bool refused_ = false;
    std::vector<FileStep> trace_;
    std::map<pid_t, std::vector<std::string>> updateLines_;
    std::thread thread_;
};

} // namespace zg::test::explorer
