#pragma once
// The download manager's private records, shared by its source files.
#include "core/cancel_token.h"
#include "model/release.h"
#include "services/detail/background.h"
#include "services/detail/placed_file.h"
#include "services/detail/staged_build.h"
#include "services/download_manager.h"
#include "services/local_db_records.h"
#include "services/manifest.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zg::services {

enum class JobInterrupt : int { None = 0, Pause = 1, Cancel = 2, Shutdown = 3 };

struct Job {
    std::string gameId;
    std::string name;
    std::string channel;
    JobSnapshot snapshot;
    CancelToken cancel;
    JobInterrupt interrupt = JobInterrupt::None;
    std::atomic<std::int64_t> bytesReceived{0};
    std::atomic<std::int64_t> bytesToFetch{0};
    std::filesystem::path chunkDir;
    std::filesystem::path stagingDir;
    std::vector<std::string> chunkHashes;
};

// Token bucket shared by every chunk download of the manager.
class BandwidthLimiter {
public:
    BandwidthLimiter();
    void setRate(std::uint64_t bytesPerSecond);
    // Blocks until `bytes` may pass; false when `cancel` was raised meanwhile.
    bool acquire(std::size_t bytes, const CancelToken& cancel);
    // Wakes every waiting writer so it re-checks its token and the rate.
    void wakeAll();

private:
    static double burstOf(double rate);
    void refillLocked(std::chrono::steady_clock::time_point now);

    std::mutex mutex_;
    std::condition_variable wake_;
    double rate_ = 0;
    double tokens_ = 0;
    std::chrono::steady_clock::time_point lastRefill_;
};

struct ChunkSource {
    std::filesystem::path file;
    std::uint64_t offset = 0;
};

struct DownloadManager::Impl {
    Impl(ApiClient& api, LocalDb& db, platform::System& system, DownloadSettings settings, std::vector<TrustedKey> keys);

    ApiClient& api;
    LocalDb& db;
    platform::System& system;
    mutable std::mutex mutex;
    std::condition_variable wake;
    DownloadSettings settings;
    std::vector<TrustedKey> trustedKeys;
    std::vector<std::shared_ptr<Job>> jobs;
    std::shared_ptr<Job> current;
    // Cancelled jobs whose files are still to be deleted. The worker deletes them between runs,
    // so a clean-up never meets a newer run of the same game in the same folders.
    std::vector<std::shared_ptr<Job>> discards;
    bool stopping = false;
    bool housekeepingDue = false;
    // Games whose uninstall is under way: the worker does not start their jobs meanwhile.
    std::set<std::string> uninstalling;
    std::function<void(const JobSnapshot&)> listener;
    // Its own lock, held across the question, so clearing it waits for a question in flight.
    mutable std::shared_mutex runningGamesMutex;
    const RunningGames* runningGames = nullptr;
    // What is being done to a game's folder while a launch of it is refused.
    enum class FolderChange { Swap, Removal };
    // Games whose folder a swap, a recovery or an uninstall is changing (one entry for each
    // change under way); checked against launches under launchMutex.
    mutable std::mutex launchMutex;
    std::multimap<std::string, FolderChange> folderChanges;
    Result<void> launchAllowed(const std::string& gameId) const;
    // The running check and the mark a launch is refused by, as one step: a game cannot start
    // between them, and none starts until the returned mark is let go. Null, and no mark,
    // when `refuseRunning` and the game is running.
    std::shared_ptr<void> markFolderChange(const std::string& gameId, FolderChange change, bool refuseRunning);
    BandwidthLimiter limiter;
    std::thread worker;
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    detail::Inflight inflight;
    // Retry waits are multiplied by this; tests shorten them.
    double retryDelayScale = 1.0;

    struct Ctx {
        std::shared_ptr<Job> job;
        CancelToken cancel;
        std::filesystem::path root;
        std::filesystem::path chunkDir;
        std::filesystem::path stagingDir;
        std::filesystem::path gameDir;
        std::filesystem::path rollbackDir;
        Manifest manifest;
        model::ManifestEnvelope envelope;
        model::Release release;
        std::optional<InstallRecord> installed;
        std::unordered_map<std::string, std::vector<ChunkSource>> chunkSources;
        std::unordered_map<std::string, std::filesystem::path> fileSources;
        std::mutex mutex;
        std::uint64_t credentialGeneration = 0;
        std::string chunkBaseUrl;
        std::string chunkToken;
        std::string platform;
        int parallel = 1;
        // The job's own folder in the chunk cache, and the build being written there.
        std::filesystem::path buildDir;
        std::unique_ptr<detail::StagedBuild> staged;
        // Each file of the new build (by its manifest index) as assembly left it, its bytes
        // checked: what the swap installs. A file assembly did not vouch for is hashed there.
        std::vector<std::optional<detail::PlacedFile>> placed;
    };

    static std::uint64_t peakSpaceNeeded(const Ctx& ctx, bool linkOwnFiles);

    struct ResolvedRelease {
        model::Release release;
        std::string platform;
    };

    // Manager record (download_manager.cpp).
    std::shared_ptr<Job> findJobLocked(const std::string& gameId) const;
    // A newer job of the same game took this one's place in the list (install after cancel).
    bool replacedLocked(const std::shared_ptr<Job>& job) const;
    std::shared_ptr<Job> createJobLocked(const std::string& gameId, const std::string& name, const std::string& channel);
    static void rearmLocked(Job& job);
    void publish(const std::shared_ptr<Job>& job);
    void setState(const std::shared_ptr<Job>& job, JobState state);
    std::filesystem::path libraryRoot() const;
    bool gameIsRunning(const std::string& gameId) const;
    void wakeAll();
    // The game's job stops where it stands: the worker's is interrupted, from the moment the
    // worker took it (its state still says Queued then); one still waiting is paused in place.
    void pause(const std::string& gameId);
    // Why the game cannot be uninstalled now, if it cannot: its job runs, or the worker has taken
    // it (its state says Queued until the run's first step), or an uninstall of it runs already.
    std::optional<Error> uninstallRefusalLocked(const std::string& gameId) const;
    void persistQueued(const Job& job, bool paused, std::int64_t enqueuedAt, const char* warning);
    void persistRemoved(const std::string& gameId, const char* warning);
    // Failed jobs whose reason outlived an earlier run (download_failures.cpp); listed after
    // the restored queue, not published (nothing new happened to them).
    void restoreFailedJobs();
    // The stored reason of a game's failed install is dropped once it is queued again.
    void forgetFailure(const std::string& gameId);

    // Worker (download_worker.cpp).
    void workerLoop();
    void runJob(const std::shared_ptr<Job>& job);
    void discardJobFiles(const std::shared_ptr<Job>& job);

    // Install run (install_job.cpp, run_context.cpp).
    Result<void> runInstall(const std::shared_ptr<Job>& job);
    Result<ResolvedRelease> resolveRelease(const std::string& gameId, const std::string& channel) const;
    static Result<model::ManifestEnvelope> fetchManifestEnvelope(ApiClient& api, const std::string& gameId,
                                                                 const std::string& buildId);
    std::string makeChunkBaseUrl(const model::ManifestEnvelope& envelope) const;
    static void collectLocalSources(LocalDb& db, Ctx& ctx);

    // Opens the staged build of `Ctx::buildDir` for the manifest (the files taken whole from
    // installed games left out), checking what an earlier run left there (install_job.cpp).
    Result<void> openStagedBuild(Ctx& ctx);

    // Chunk transfer (chunk_transfer.cpp): each chunk is written straight to its places in
    // the staged build.
    Result<void> downloadAll(Ctx& ctx, const std::vector<ManifestChunk>& plan);
    Result<void> downloadChunk(Ctx& ctx, const ManifestChunk& chunk);
    bool waitForRetry(Ctx& ctx, int milliseconds);

    // Assembly and commit (assembly_commit.cpp), recovery (journal_recovery.cpp).
    // Completes the staged build (files reused whole, chunks from installed files, anything
    // still missing downloaded), makes it durable and moves it to `Ctx::stagingDir`.
    Result<void> assembleFiles(Ctx& ctx);
    // True when manifest file `index` was taken whole from an installed game.
    Result<bool> placeReusedFile(Ctx& ctx, std::size_t index, bool linkOwnFiles);
    Result<void> fillPiece(Ctx& ctx, const detail::StagedBuild::Piece& piece);
    Result<void> commitInstall(Ctx& ctx);
    Result<void> writeJournal(Ctx& ctx, const std::string& step, bool hadOld);
    // keepStaging: the game's staging folder holds a build assembled by the running job, whose
    // progress record is then not given an earlier build.
    // Why the journal stays (its swap unsettled), empty once settled.
    std::string recoverJournal(const std::filesystem::path& journalFile, bool keepStaging = false);
    // Completes an uninstall that a crash interrupted, from its journal line.
    void finishUninstall(const std::filesystem::path& journalFile);

    // Housekeeping (housekeeping.cpp).
    void runHousekeeping();
    // A game's staged progress that no job or failure knows of: kept and shown as a failed
    // install the player can retry (true), or of no use any more (false).
    bool keepCutOffInstall(const std::filesystem::path& progress);
    // Called by housekeeping between its reading of the jobs and of the remembered failures,
    // with what guards those reads held; a test seam to reach a start-up Retry at that point.
    std::function<void()> betweenHousekeepingReads;
    std::vector<std::filesystem::path> libraryRoots() const;

    // Background bodies (verify_uninstall.cpp).
    Result<bool> verifyBody(const std::string& gameId);
    Result<bool> uninstallBody(const std::string& gameId);
    Result<std::vector<std::string>> updateCheckBody();
};

// One installed file to check against its signed chunk list.
struct VerifyTarget {
    std::filesystem::path path;
    const ManifestFile* file = nullptr;
};
// How many threads a verification reads with: one for each core the process may use.
unsigned verifyThreads();
// Checks every chunk range of the files (read by offset, on up to `threads` threads, the
// cancel flag looked at before each chunk). Per file: true when every chunk matches. An error
// when a file cannot be opened or read: the first such file in order.
Result<std::vector<bool>> verifyChunks(const std::vector<VerifyTarget>& targets, const CancelToken& cancel,
                                       unsigned threads);

// The folder name of a new install, made from its display title (else the game id).
std::string installFolderName(const std::string& name, const std::string& gameId);
// A game id that may name one folder or file: one segment, nothing that climbs or hides.
bool isSafeGameId(const std::string& gameId);
Error unsafeGameIdError();
// An update refused because the game runs from the folder it would change.
Error gameRunningError();
// The kept copy of a game's previous install record while its swap is in progress; empty
// content means the game had none.
std::filesystem::path savedRecordPath(const std::filesystem::path& root, const std::string& gameId);

} // namespace zg::services
