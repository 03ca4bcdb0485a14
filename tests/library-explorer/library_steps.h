#pragma once
// The steps of a run and the faults the explorer puts at them. A step is every change of the
// disk the pipeline reports before it makes it (each swap step of services/detail/swap_steps.h,
// each rename and sync of the file-operations seam) and every request the platform answers
// (the release, the manifest, each chunk). A step is named by what it does to which part of the
// library ("sync staged/bin/explore", "rename staging -> game", "swap write") and, when the same
// change comes again, its turn ("swap write#3"); with one connection a clean run meets them in
// one order. "#7" names a run's seventh step, whatever it is.
#include "services/detail/file_ops.h"
#include "tests/library-explorer/library_world.h"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zg::test {
class PowerLossDisk;
}

namespace zg::test::library {

enum class Fault {
    Kill,                // the launcher is killed before the step
    PowerCut,            // the power goes before the step: every write not synced is lost
    DiskFull,            // the step's rename or sync fails with a full disk, once
    StagedFileDeleted,   // a file of the build being staged or set aside is deleted
    StagedFileLinked,    // ... or replaced by a link to a file outside the library
    GameFolderImmutable, // killed before the step; at the next start the game folder is immutable
    MountInside,         // killed before the step, while a file system the player mounted lies inside the game folder
    LibraryChanged,      // killed before the step; the player then chose another library folder
    LinkedAtTheNextStart, // killed before the step; a staged file is a link when the next start opens it
    ReadFails,           // the first read of a file of the game from the step on fails with EIO, and every read of
                         // that file after it, for as long as the start lasts
    ReadFailsAtTheNextStart, // killed before the step; at the next start, reading a file of the game fails so
    // The player's actions at the step, through the calls the launcher's buttons make; the road
    // then goes on.
    Pause,     // ... and Resume at the next start
    Resume,    // Pause, then Resume at once
    Cancel,
    Verify,
    Uninstall,
    Play,      // the launch's own checks: refused unless the game is installed and no swap runs
    SecondStart, // a second launcher started on the same profile: it hands over to this one
    SecondGame,  // the player queues another game's install
    // The network's faults, at a request the platform answers (tests/library-explorer/faulty_network.h).
    ConnectionCut,  // the answer stops mid-body, as a dropped connection
    BytesCorrupted, // a byte of the answer is changed on the way: the right length, the wrong content
    TokenExpired,   // the chunk token in use expires (at a chunk's request); a manifest fetched again brings a new one
    ServerBusy,     // the server answers 503 with Retry-After to this request and the next few
    NetworkGone,    // every request from this one to the end of the start fails as with no network
};
// The faults that are the player's actions.
bool isPlayersAction(Fault fault);
const char* faultName(Fault fault);
std::optional<Fault> faultNamed(const std::string& name);
// The faults that end the process at their step.
bool endsTheProcess(Fault fault);
// The faults of the network, and those of them a chunk's download rides out in the same start
// (it asks again, with a new token or after a wait): all but the network gone.
bool isNetworkFault(Fault fault);
bool ridOutAtAChunk(Fault fault);
// Requests a busy server refuses: fewer than the attempts a chunk's download makes.
inline constexpr int kBusyRequests = 3;

// What lies on the disk as a step comes, for the table: which faults can bite there.
struct StepSeen {
    std::string step;
    bool canFail = false;      // a rename or a sync, which a full disk refuses
    bool stagedFile = false;   // a staged or set-aside file of the game exists
    bool gameFolder = false;   // the game folder exists
    bool readLater = false;    // a file of the game is read after it, in the same start
    bool checkedKept = false;  // chunks checked are kept for the next start (a progress record, the staging folder)
};

// A fault put at a step: it lands at the first step from there on where it bites.
struct PlannedFault {
    std::string step;
    Fault fault;
};

// Where a run records what happened to it beside the library, for the starts after it.
std::filesystem::path tamperedLog(const std::filesystem::path& base);
// A staged or set-aside file of the game deleted, or made a link to a file outside the library
// (`linked`); noted in the tampered log. False when there is none.
bool tamperWithAStagedFile(LibraryWorld& world, bool linked);
// The progress record as it was when the power went, kept beside the library.
std::filesystem::path progressAtTheCut(const std::filesystem::path& base);
// Left by a start a fault ended, for the next start's reads to fail with EIO.
std::filesystem::path readsFailAtTheNextStart(const std::filesystem::path& base);
// Left by a player who paused the install, for the next start to resume it.
std::filesystem::path resumeAtTheNextStart(const std::filesystem::path& base);
// Left by a player whose Cancel or Uninstall was taken: no later start retries the install.
std::filesystem::path playerStopped(const std::filesystem::path& base);
// Left by a player who queued the second game: a planned one whose step the road never
// reached (its job failed or was paused before) was never queued, and nothing of it is owed.
std::filesystem::path secondGameQueued(const std::filesystem::path& base);

class StepTracer final : public services::detail::FileOps {
public:
    // Installs itself as the file operations (forwarding to `inner`, else the real calls), as
    // the swap-step hook and as the world's request hook; `disk` is cut at a power cut.
    StepTracer(LibraryWorld& world, std::vector<PlannedFault> plan, services::detail::FileOps* inner,
               PowerLossDisk* disk);
    ~StepTracer() override;
    StepTracer(const StepTracer&) = delete;
    StepTracer& operator=(const StepTracer&) = delete;

    std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    bool syncFile(int fd, const std::filesystem::path& path) override;
    void syncFolder(const std::filesystem::path& folder) override;
    ssize_t pread(int fd, void* data, std::size_t size, std::uint64_t offset, const std::filesystem::path& path) override;

    // The swap-step hook's and the request hook's way in.
    void swapStep(const char* name);
    void request(const std::string& what);

    // Called, on the thread that met the step, with each player's action due there; it returns
    // once the action has begun.
    std::function<void(Fault)> playerActs;

    // Every step met so far, in order.
    std::vector<StepSeen> seen() const;
    // Planned faults that never landed.
    std::vector<PlannedFault> unlanded() const;

private:
    // Names the step, lands the faults due at it; true when the step is to fail as a full disk.
    bool at(const std::string& what, bool canFail);
    // The same under the lock, the player's actions due at the step left in `actions`.
    bool atStep(const std::string& what, bool canFail, std::vector<Fault>& actions);
    std::string role(const std::filesystem::path& path) const;
    void tamper(Fault fault);

    LibraryWorld& world_;
    services::detail::FileOps* inner_;
    PowerLossDisk* disk_;
    mutable std::recursive_mutex mutex_;
    std::vector<PlannedFault> plan_;
    std::vector<bool> due_;    // reached its step, waiting for one where it bites
    std::vector<bool> landed_;
    std::map<std::string, int> turns_;
    std::vector<StepSeen> seen_;
    std::size_t readUpTo_ = 0;          // the steps before it are known to have a read after them
    std::filesystem::path unreadable_;  // the file a landed ReadFails made unreadable
};

} // namespace zg::test::library
