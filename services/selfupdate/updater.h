#pragma once
// The launcher's self-update service: release check, preparation of a new build (download,
// checks, extraction, probe run), swap with rollback, relaunch and clean-up. Its state is fixed
// at construction; every operation blocks its caller (a pool thread for the check and the
// preparation, the main thread for the rest).
#include "core/cancel_token.h"
#include "core/error.h"
#include "platform/http_transport.h"
#include "platform/process_launcher.h"
#include "services/selfupdate/file_ops.h"
#include "services/selfupdate/release.h"
#include "services/selfupdate/swap_journal.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zg::services::selfupdate {

// One file of a finished flat swap: where it went and whether an older copy was set aside.
struct SwappedFile {
    std::filesystem::path relative;
    bool movedAside = false;
    bool installed = false;
    FileId id;  // the new file's, taken before it moved
};

// A swap that took place and is not yet known to start: what undoing it needs.
struct CompletedSwap {
    std::string version;  // of the build now in place
    std::filesystem::path stagedRoot;
    std::vector<SwappedFile> files;  // flat layout only, in the order they moved
    // The swap's record as it was written: until a watch takes over, it is what undoes the swap.
    SwapJournal journal;
};

// The error code of an applyUpdate that moved nothing because another process holds the swap lock.
inline constexpr const char* kUpdateBusy = "update_busy";
// The error code of an applyUpdate that moved nothing because an earlier update's record (a
// swap or put-back journal, or a watch of the same version) is still unfinished.
inline constexpr const char* kUpdateUnfinished = "update_unfinished";
// The error code of an applyUpdate that failed after files moved and could not move them all
// back (the folder refused): its journal stays as the update's record, and the work folder
// with it, for a start that can write to undo the swap.
inline constexpr const char* kUpdateLeftToUndo = "update_left_to_undo";
// The error code of an applyUpdate that failed after files moved and, an older copy its undo
// needed being gone, was finished instead: the new build is whole in place, with no trial and
// no way back, and the running build hands over to it as after an install.
inline constexpr const char* kUpdateFinishedForward = "update_finished_forward";

class Updater {
public:
    // The references must outlive the Updater. Never fails; touches neither disk nor network.
    Updater(platform::HttpTransport& transport, platform::ProcessLauncher& launcher, UpdaterConfig config,
            FileOps& files = realFileOps());

    // One GET of "/v1/site/state": an error, no update (empty), or the release to offer.
    // Any thread, several at once.
    Result<std::optional<Release>> checkForRelease() const;

    // Downloads, checks, extracts and test-runs `release` in its work folder and returns the
    // folder of the prepared application. `progress` (may be empty) is called on this thread
    // with the fraction received, then once with exactly 1.0 after the size and digest checks.
    // `cancel` stops the download. On failure the work folder is gone.
    Result<std::filesystem::path> prepare(const Release& release, const std::function<void(float)>& progress,
                                          const CancelToken& cancel) const;

    // Starts `executable --version-file F` with F in a private temporary folder and returns
    // the first line it wrote; empty when it did not start, failed or wrote nothing. An error
    // (kind NoSpace) when the temporary folder is full: the answer had no room, whatever the build.
    Result<std::string> probeVersion(const std::filesystem::path& executable) const;

    // Puts the prepared copy at `stagedRoot` in place of the installed one; the old files stay
    // beside it under their ".zg-old" names. On failure every move made has been undone, or,
    // where the folder refused the undo, the failure is kUpdateLeftToUndo and its journal stays,
    // or, where an older copy the undo needed was gone, kUpdateFinishedForward: the new build is
    // installed after all.
    // Given the new build's version, the swap is remembered so that the relaunch watches the
    // new build start and undoes the swap when it does not; until the relaunch its journal and
    // lock stay, so a process that ends first leaves a swap the next start undoes. Fails
    // without moving anything when another process holds the swap lock or the journal cannot
    // be written.
    Result<void> applyUpdate(const std::filesystem::path& stagedRoot, std::string_view newVersion = {}) const;

    // Starts the installed program with `args` then "--wait-pid" and this process's id; the
    // caller must end its own process promptly after success. After a remembered swap the
    // program is started through a watcher (the previous build, run from its set-aside copy)
    // that puts the previous files back and starts them when the new build does not report
    // that it started within `startBoundMs`.
    Result<void> relaunch(std::vector<std::string> args) const;

    // Removes what an update left behind (work folders, set-aside files); failures are logged.
    void cleanupUpdate() const;

    const AppLocation& location() const { return location_; }
    const std::string& currentVersion() const { return currentVersion_; }
    const std::string& platformId() const { return platform_; }

private:
    // With a version the journal stays after success, the update's record until its watch is written.
    // `journal` gets the record the swap wrote.
    Result<void> swapBundle(const std::filesystem::path& stagedRoot, std::string_view version,
                            SwapJournal& journal) const;
    Result<void> swapFlat(const std::filesystem::path& stagedRoot, std::string_view version,
                          std::vector<SwappedFile>& moves, SwapJournal& journal) const;
    // Starts the new build through the watcher. PutBack: the watch could not be written or its
    // watcher could not be started, and the previous files are back in place (logged);
    // Unwatched: not even that could be done, and the watch stays for the next start to settle.
    enum class WatchedStart { Watched, Unwatched, PutBack };
    WatchedStart relaunchWatched(const CompletedSwap& swap, const std::vector<std::string>& args) const;

    platform::HttpTransport& transport_;
    platform::ProcessLauncher& launcher_;
    std::string apiBase_;
    std::string currentVersion_;
    std::string platform_;
    std::filesystem::path appPath_;
    std::vector<TrustedKey> trustedKeys_;
    AppLocation location_;
    FileOps& files_;
    std::int64_t startBoundMs_;
    std::int64_t trialMs_;
    std::function<void(std::string_view)> pauseAt_;
    // Set by a remembered swap on the main thread, read by the relaunch that follows it.
    mutable std::optional<CompletedSwap> completedSwap_;
    // Held from the swap of a remembered swap until its watch takes over.
    mutable SwapLock swapLock_;
};

// The work folder of a version: ".zg-update-<version>" inside root (beside it for a bundle).
std::filesystem::path updateTempDir(const AppLocation& location, std::string_view version);

// What cleanupUpdate removes, for a location without an Updater (the start watcher).
void removeUpdateLeftovers(const AppLocation& location, FileOps& files);

// Whether this installed copy may replace its own files; writes and removes one test file per folder.
bool canUpdateHere(const AppLocation& location);
bool canWriteTo(const std::filesystem::path& folder);

// A failed file-system step: kind Io, "io_error", "<step>: <system text>".
Error ioError(std::string step, const std::error_code& ec);

} // namespace zg::services::selfupdate
