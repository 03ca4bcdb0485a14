#pragma once
// What a swap writes down before it moves anything, and how the previous build is put back
// from whatever a swap left: after a failed step, after a new build that did not start, and at
// a start that follows a crash in the middle of a swap. Every step keeps a whole executable at
// the target path: old files get their set-aside name as a second link before a new file is
// renamed over them, and a bundle trades places with its staged copy in one step.
#include "core/error.h"
#include "services/selfupdate/file_ops.h"
#include "services/selfupdate/record_file.h"
#include "services/selfupdate/release.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zg::services::selfupdate {

inline constexpr const char* kStepSwapping = "swapping";
inline constexpr const char* kStepPuttingBack = "putting_back";

// Which file a path held when the update put it there (0 for records that did not say).
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// The id of what lies at `path`, links not followed; zero when nothing is there.
FileId fileIdAt(const std::filesystem::path& path);

struct SwapJournal {
    std::string step = kStepSwapping;
    std::string version;  // the new build's; empty in journals of builds that did not write it
    // A put-back's: what became of the build put back ("crashed", ...); empty when not known.
    std::string failedStart;
    bool bundle = false;
    std::filesystem::path stagedRoot;
    std::vector<std::filesystem::path> files;  // flat layout: relative paths, in swap order
    std::vector<FileId> fileIds;               // the new file of each, when known
    // Beside `files`: true where the update replaced a file (its older copy is set aside),
    // false where it added one. What an undo does with a file comes from here, never from
    // which copies happen to be there. Empty in journals of builds that did not write it.
    std::vector<bool> replaced;
    // Bundle layout: the running executable's file, which tells the old bundle from the new.
    std::uint64_t oldExeDevice = 0;
    std::uint64_t oldExeInode = 0;
    // Read from a journal with escaped paths: one this build's own kind writes, which names
    // the id of every file.
    bool pathsEscaped = false;
};

// In the folder that holds the swapped files (beside a bundle); not a name the clean-up removes.
std::filesystem::path swapJournalPath(const AppLocation& location);
// Where a journal that fails its checks is set aside, for a person to look at.
std::filesystem::path rejectedJournalPath(const AppLocation& location);

// An exclusive lock (flock) on the folder that holds the journal, held for as long as its
// owner acts on the journal and dropped when the process ends however it ends.
class SwapLock {
public:
    // Without waiting: not held() when another process (or another holder here) has it, or
    // when the folder cannot be opened (then openError() says why).
    static SwapLock tryHold(const AppLocation& location);
    // Waits up to `bound` for a holder to let it go (its steps take well under a second);
    // not held() when the bound passed first. A folder that cannot be opened is no holder to
    // wait for: that gives up at once. `whileWaiting`, when given, is called every half second
    // of the wait: a caller may end a holder it knows to be hung.
    static SwapLock holdWithin(const AppLocation& location, std::chrono::milliseconds bound,
                               const std::function<void()>& whileWaiting = {});
    SwapLock() = default;
    SwapLock(SwapLock&& other) noexcept;
    SwapLock& operator=(SwapLock&& other) noexcept;
    ~SwapLock();
    bool held() const { return fd_ >= 0; }
    // Set when the folder could not be opened to lock it: not busy, unreachable.
    std::error_code openError() const { return openError_; }

private:
    explicit SwapLock(int fd) : fd_(fd) {}
    int fd_ = -1;
    std::error_code openError_;
};

// How long a start, or a watcher about to put a build back, waits for the one that holds the
// swap lock before it goes on without it.
inline constexpr std::chrono::milliseconds kSettleWait{30000};

struct JournalRecord {
    RecordText::State state = RecordText::State::Missing;
    std::optional<SwapJournal> journal;  // when it was read and reads as a journal
};

// The journal as written (files and staged root relative to the folder that holds it, every
// path escaped; older journals with plain absolute paths read as before).
JournalRecord readSwapJournal(const AppLocation& location);
// True when every path the journal names stays where an update's files are: each file a
// relative path without "." or ".." inside the install folder, the staged root inside one
// of the update work folders, the version a plain name; no link on the way to any of them
// (the folders of each file beneath the install, the staged root's beneath the records'
// folder); and, in a journal with escaped paths, an id for every file.
bool journalStaysInside(const AppLocation& location, const SwapJournal& journal);
// The link checks alone: the staged root, and the folders of each of `files` both in the
// install and in the staged root, reached through real folders only.
bool filesReachedBeneath(const AppLocation& location, const std::filesystem::path& stagedRoot,
                         const std::vector<std::filesystem::path>& files);
// A path a record gives relative to the install folder that can only name something inside it.
bool safeRelative(const std::filesystem::path& relative);
// The staged root of an update, which must lie inside the work folder of `version` (of any
// version when it is empty), inside the install folder or beside a bundle.
bool stagedRootInside(const AppLocation& location, const std::filesystem::path& stagedRoot, std::string_view version);
// Written durably before the first move; the temporary is created through `files`.
Result<void> writeSwapJournal(const AppLocation& location, const SwapJournal& journal, FileOps& files = realFileOps());
std::error_code removeSwapJournal(const AppLocation& location);

std::filesystem::path asidePath(const std::filesystem::path& p);
std::filesystem::path bundleAsidePath(const std::filesystem::path& root);

// Makes the renames of a swap, an undo or a put-back durable: every folder of the install a
// file moved into or out of, up to the install's own, and the same folders of the staged root,
// deepest first. Until then a power cut could keep a later, synced step (the older copies'
// removal, a record's) and lose the files' names.
void syncMovedFolders(const std::filesystem::path& root, const std::filesystem::path& stagedRoot,
                      const std::vector<std::filesystem::path>& relatives);

// Each listed file back as it was before the swap, last first, judged by what lies at its
// three names (target, set-aside, staged); new files go back to the staged root. A failed step
// is logged and the rest still go back; the first failure is returned.
// A file whose new copy is known (`ids`, beside `relatives`) moves only while the path holds
// that very file: an installed file the update did not put there stays where it is. The
// launcher's own `executable` (relative to root) never leaves its path without an older copy
// to take its place: the next start must have something to run. Where `replaced` (beside
// `relatives`, or empty when not known) says a file replaced an older one whose copy is gone,
// the file stays where it is: moved away, it would leave nothing at its path. What moved is
// durable when it returns.
std::error_code restoreFlatFiles(FileOps& files, const std::filesystem::path& root,
                                 const std::filesystem::path& stagedRoot,
                                 const std::vector<std::filesystem::path>& relatives,
                                 const std::vector<FileId>& ids, const std::filesystem::path& executable,
                                 const std::vector<bool>& replaced = {});
// When an undo cannot give a replaced file its older copy back (gone, or only a link at its
// set-aside name) and the update's own file holds its path: that file. Empty when the undo
// restores every file, or the journal does not name the ids and which files were replaced.
std::optional<std::filesystem::path> copyGoneForUndo(FileOps& files, const std::filesystem::path& root,
                                                     const SwapJournal& journal);
// Every new file of `journal` is at its install path or still in the staged root.
bool newBuildWhole(const std::filesystem::path& root, const SwapJournal& journal);
// The swap carried to its end instead, as its own steps do it: each new file still in the
// staged root moves to its install path, what lies there keeping its set-aside name first. The
// first failure; what moved is durable when it returns.
std::error_code finishSwapForward(FileOps& files, const std::filesystem::path& root, const SwapJournal& journal);

// A finished bundle swap undone: the set-aside bundle trades places with the new one, which
// then goes back to the staged root.
std::error_code restoreBundle(FileOps& files, const std::filesystem::path& root,
                              const std::filesystem::path& stagedRoot);

// True while an update of the launcher is unfinished in the install: its journal is there (a
// temporary alone is a write cut off before anything moved), or the trial of any version is
// undecided (its watch is there), the running build's own included. No swap starts then, and no
// update is prepared over it: a swap during a trial would set the build on trial aside in
// place of the copies its own put-back needs.
bool updateUnfinished(const AppLocation& location);

// A failure that says the folder takes no writes now (read-only, an I/O error, no permission),
// so trying again at once would fail the same way.
bool refusesWrites(const std::error_code& ec);

struct UndoneSwap {
    bool undone = false;        // files were put back: the program at the target path may have changed
    // An older copy the undo needed was gone, so the swap was finished instead: the new build
    // is whole at the install path, with no trial and no way back.
    bool finishedForward = false;
    std::string failedVersion;  // set when the work finished was a put-back after a failed trial
    // The folder refused a step: the journal stays, for a start that can write to finish.
    bool unfinished = false;
    std::string reason;  // why, when unfinished
    explicit operator bool() const { return undone; }
};

// The first step of a start: a swap or put-back that never finished (its journal is still
// there, its lock free) is undone; or, when an older copy the undo needs is gone and every new
// file is at hand, finished forward, so the install is one whole build either way. A journal
// another process holds is left alone; one that names a path outside the install is set aside
// and logged, and nothing moves.
UndoneSwap undoInterruptedSwap(const AppLocation& location, FileOps& files = realFileOps());
// The same for a caller that holds the swap lock already.
UndoneSwap undoJournaledSwap(const AppLocation& location, FileOps& files);

} // namespace zg::services::selfupdate
