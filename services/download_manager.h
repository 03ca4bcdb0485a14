#pragma once
// The install queue: one job per game, run one at a time by a worker thread through
// release lookup, signed manifest, chunk transfer, assembly and a journalled swap.
// Verify, uninstall and update checks run on the "io" pool. Every public operation is
// called on the main thread; listener calls and callbacks arrive there too.
#include "core/error.h"
#include "services/running_games.h"
#include "services/trusted_key.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zg::platform {
class System;
}

namespace zg::services {

class ApiClient;
class LocalDb;

enum class JobState : int {
    Queued = 0,
    Preparing = 1,
    Downloading = 2,
    Verifying = 3,
    Installing = 4,
    Paused = 5,
    Installed = 6,
    Failed = 7,
    Cancelled = 8,
};

// "Queued", "Preparing", ... for screens; "Unknown" for other values.
const char* stateName(JobState state);
// "queued", "fetching_manifest", ... for the log; "unknown" for other values.
const char* stateId(JobState state);
bool isFinished(JobState state);
bool isRunning(JobState state);

struct DownloadSettings {
    // Empty: the system's default library folder.
    std::filesystem::path libraryDir;
    // Clamped to 1..16 whenever applied.
    int parallelConnections = 4;
    // Bytes per second over all chunk downloads; 0 is unlimited.
    std::uint64_t bandwidthLimit = 0;
    // Empty: "stable".
    std::string channel;
};

struct JobSnapshot {
    std::string gameId;
    std::string name;
    std::string version;
    JobState state = JobState::Queued;
    bool isUpdate = false;
    std::int64_t bytesDone = 0;
    std::int64_t bytesTotal = 0;
    std::int64_t installSize = 0;
    double speed = 0;
    std::int64_t secondsLeft = -1;
    Error error;
    std::int64_t finishedAt = 0;
};

// The swap journal of a game in a library root.
std::filesystem::path journalPath(const std::filesystem::path& root, const std::string& gameId);
// The line an uninstall writes before it starts, so that a crash midway is finished at the next start.
std::filesystem::path uninstallJournalPath(const std::filesystem::path& root, const std::string& gameId);

class DownloadManager final : public LaunchGate {
public:
    DownloadManager(ApiClient& api, LocalDb& db, platform::System& system, DownloadSettings settings,
                    std::vector<TrustedKey> trustedKeys);
    // Stops the worker (a running job goes back to the stored queue) and waits for
    // the background work.
    ~DownloadManager();
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    void setListener(std::function<void(const JobSnapshot&)> listener);
    // Asked before an update or uninstall touches a game's folder: a running game's folder is
    // refused with "in_use". Not owned; clearing it (nullptr) waits for a question in flight.
    void setRunningGames(const RunningGames* games);
    // Refused with "update_in_progress" while the game's swap or its recovery runs, with
    // "uninstall_in_progress" while its uninstall does; any thread.
    Result<void> launchAllowed(const std::string& gameId) const override;
    DownloadSettings settings() const;
    void setSettings(const DownloadSettings& settings);
    std::vector<JobSnapshot> jobs() const;

    void install(const std::string& gameId, const std::string& name);
    void pause(const std::string& gameId);
    void resume(const std::string& gameId);
    void cancel(const std::string& gameId);
    // Recreates the stored queue; the worker then tidies the libraries once.
    void restoreQueue();
    // Removes a finished job from the list, and a failed one's stored reason with it.
    void dismiss(const std::string& gameId);

    void checkForUpdates(std::function<void(Result<std::vector<std::string>>)> callback);
    void verify(const std::string& gameId, std::function<void(Result<bool>)> callback);
    // Refused while the game's job is running, and with "in_use" while the game runs.
    void uninstall(const std::string& gameId, std::function<void(Result<bool>)> callback);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace zg::services
