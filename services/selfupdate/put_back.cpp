#include "services/selfupdate/put_back.h"

#include "core/log.h"
#include "services/library_files.h"
#include "services/selfupdate/record_file.h"
#include "services/selfupdate/record_path.h"
#include "services/selfupdate/swap_journal.h"
#include "services/tree_removal.h"
#include "services/selfupdate/verdict_note.h"

#include <algorithm>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zg::services::selfupdate {
namespace {

void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// What a release's version can be: a short name of digits, letters and ".-+_", led by a digit.
bool readsAsVersion(std::string_view name) {
    constexpr std::size_t kLongestVersion = 64;
    if (name.empty() || name.size() > kLongestVersion || name[0] < '0' || name[0] > '9') return false;
    return std::ranges::all_of(name, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
               c == '+' || c == '_';
    });
}

// The first file the swap replaced whose older copy is no longer there while the update's own
// file still holds its path: putting back would leave a mix of both builds, or nothing at
// that path. Empty when every copy the put-back needs is there.
std::optional<fs::path> copyGoneFor(const StartWatch& watch) {
    struct stat st {};
    if (watch.location.bundle) {
        if (::lstat(bundleAsidePath(watch.location.root).c_str(), &st) == 0) return std::nullopt;
        return watch.location.relativeExe;
    }
    for (const SwappedFile& f : watch.files) {
        if (!f.movedAside) continue;
        const fs::path target = watch.location.root / f.relative;
        // A link there is no copy: it would move into the install as a link.
        if (::lstat(asidePath(target).c_str(), &st) == 0 && S_ISREG(st.st_mode)) continue;
        const FileId there = fileIdAt(target);
        const bool updatesFileThere =
            f.id.inode == 0 ? there.inode != 0 : there.device == f.id.device && there.inode == f.id.inode;
        if (updatesFileThere && ::lstat((watch.stagedRoot / f.relative).c_str(), &st) != 0) return f.relative;
    }
    return std::nullopt;
}

// Older watches name no ids: each of their files moves as the record says.
bool watchNamesIds(const StartWatch& watch) {
    return !std::ranges::all_of(watch.files, [](const SwappedFile& f) { return f.id.inode == 0; });
}

// The put-back's record, as a start finishing it reads it. A watch that names no ids (an older
// one) moves each file as it says: its journal names the files at the install paths now,
// before anything moved, so it reads back like any other.
SwapJournal putBackJournal(const StartWatch& watch, FailedStart why) {
    SwapJournal journal;
    journal.step = kStepPuttingBack;
    journal.version = watch.version;
    journal.failedStart = std::string(failedStartText(why));
    journal.bundle = watch.location.bundle;
    journal.stagedRoot = watch.stagedRoot;
    for (const SwappedFile& f : watch.files) {
        journal.files.push_back(f.relative);
        journal.fileIds.push_back(f.id);
        journal.replaced.push_back(f.movedAside);
    }
    if (!watchNamesIds(watch))
        for (std::size_t i = 0; i < journal.files.size(); ++i)
            journal.fileIds[i] = fileIdAt(watch.location.root / journal.files[i]);
    return journal;
}

// A put-back the folder refused half way leaves files of both builds at their paths, and what
// is started next runs on that mix: the files it did move go forward again, so the install is
// the new build whole, its older copies beside it, until a start that can write puts it back.
void keepNewBuildWhole(const StartWatch& watch, FileOps& files, const SwapJournal& journal) {
    if (watch.location.bundle || !watchNamesIds(watch) || !newBuildWhole(watch.location.root, journal)) return;
    if (const std::error_code forward = finishSwapForward(files, watch.location.root, journal))
        log(LogLevel::Error, "update", "cannot keep %s whole either: %s", watch.version.c_str(),
            forward.message().c_str());
    else
        log(LogLevel::Warn, "update", "%s stays installed whole until its folder can be written", watch.version.c_str());
}

} // namespace

std::error_code undoSwap(const StartWatch& watch, FileOps& files) {
    if (watch.location.bundle) return restoreBundle(files, watch.location.root, watch.stagedRoot);
    std::vector<fs::path> relatives;
    std::vector<FileId> ids;
    std::vector<bool> replaced;
    for (const SwappedFile& f : watch.files) {
        relatives.push_back(f.relative);
        ids.push_back(f.id);
        replaced.push_back(f.movedAside);
    }
    if (!watchNamesIds(watch)) ids.clear();
    return restoreFlatFiles(files, watch.location.root, watch.stagedRoot, relatives, ids, watch.location.relativeExe,
                            replaced);
}

std::string_view failedStartText(FailedStart why) {
    switch (why) {
    case FailedStart::DidNotStart: return "did not start";
    case FailedStart::DidNotAnswer: return "did not answer";
    case FailedStart::Crashed: return "crashed";
    case FailedStart::Unknown: break;
    }
    return {};
}

FailedStart failedStartFromText(std::string_view text) {
    for (const FailedStart why : {FailedStart::DidNotStart, FailedStart::DidNotAnswer, FailedStart::Crashed})
        if (text == failedStartText(why)) return why;
    return FailedStart::Unknown;
}

PutBackResult putBackTrial(const StartWatch& watch, FileOps& files, bool swapLockHeld, FailedStart why) {
    recordVerdict(Verdict::PutBack, watch);
    SwapLock lock;
    if (!swapLockHeld) {
        // A start settling at the same moment lets it go within moments.
        lock = SwapLock::holdWithin(watch.location, kSettleWait);
        if (lock.openError()) {
            log(LogLevel::Error, "update", "cannot open the launcher's folder to lock it (%s); %s stays to be put back",
                lock.openError().message().c_str(), watch.version.c_str());
            return PutBackResult::Unwritable;
        }
        if (!lock.held()) {
            log(LogLevel::Warn, "update", "another process is moving the launcher's files; leaving %s to it",
                watch.version.c_str());
            return PutBackResult::Busy;
        }
    }
    SwapJournal journal = putBackJournal(watch, why);
    if (const std::optional<fs::path> gone = copyGoneFor(watch)) {
        log(LogLevel::Error, "update", "cannot put %s back: the older copy of %s is gone; keeping %s as it is",
            watch.previousVersion.c_str(), gone->c_str(), watch.version.c_str());
        // A put-back cut short before it could note itself may have moved some of the new
        // build's files back already: carried forward, the build kept is whole. Nothing moves
        // when none did, and a kill meanwhile leaves this same decision to the next start.
        if (watchNamesIds(watch) && !watch.location.bundle && newBuildWhole(watch.location.root, journal)) {
            const std::error_code failed = finishSwapForward(files, watch.location.root, journal);
            if (refusesWrites(failed)) {
                log(LogLevel::Error, "update", "the launcher's folder cannot be written (%s); %s stays to be put back",
                    failed.message().c_str(), watch.version.c_str());
                return PutBackResult::Unwritable;
            }
        }
        removeVerdict(Verdict::PutBack, watch.location, watch.version);
        return PutBackResult::CopiesGone;
    }
    struct stat st {};
    if (watch.location.bundle &&
        ::stat((bundleAsidePath(watch.location.root) / watch.location.relativeExe).c_str(), &st) == 0) {
        journal.oldExeDevice = st.st_dev;
        journal.oldExeInode = st.st_ino;
    }
    // Nothing moves before the journal is there: a folder that refused it may take some of the
    // moves after all (it comes back writable, or only its top refuses), and a put-back cut
    // short then, or refused half way, would leave files of both builds at their paths with no
    // record for any start to finish them from. The failed build stays whole, its watch and
    // verdict with it, for a start that can write.
    if (auto written = writeSwapJournal(watch.location, journal, files); !written) {
        log(LogLevel::Error, "update", "cannot note the put-back of %s (%s); %s stays to be put back",
            watch.version.c_str(), written.error().message.c_str(), watch.version.c_str());
        return PutBackResult::Unwritable;
    }
    std::error_code failed = undoSwap(watch, files);
    const bool undoRefused = refusesWrites(failed);
    // An older copy gone since the check (a cleaner at work meanwhile): its file stays the new
    // build's among the old one's, so the put-back goes forward again and keeps the new build
    // whole, as when the copy was gone before it began.
    if (const auto gone = copyGoneForUndo(files, watch.location.root, journal);
        gone && newBuildWhole(watch.location.root, journal)) {
        log(LogLevel::Error, "update",
            "cannot put %s back: the older copy of %s went during the put-back; keeping %s whole",
            watch.previousVersion.c_str(), gone->c_str(), watch.version.c_str());
        failed = finishSwapForward(files, watch.location.root, journal);
        if (!refusesWrites(failed)) {
            removeVerdict(Verdict::PutBack, watch.location, watch.version);
            removeSwapJournal(watch.location);
            return PutBackResult::CopiesGone;
        }
    }
    if (!refusesWrites(failed)) {
        failed.clear();
        fs::remove(startWatchFile(watch.location, watch.version), failed);
        // Gone for good before the journal goes, or a power cut would leave a watch with no
        // journal: a trial still to decide, over the build put back.
        if (!failed) syncFolder(startWatchFile(watch.location, watch.version).parent_path());
        removeQuietly(startedMarker(watch.location, watch.version));
        // Noted before the journal goes: a start that finds no record left hands over to the
        // build put back at once, and the launcher that gets the profile must find the note.
        if (!failed) leaveFailedNote(watch.location, watch.version, why);
        // Spent once the watch is gone, and removed while the journal still stands, so that a
        // start finishing the journal leaves no verdict behind either.
        if (!failed) removeVerdict(Verdict::PutBack, watch.location, watch.version);
        if (!failed) failed = removeSwapJournal(watch.location);
        // The new build's files went back to its work folder: nothing runs them again.
        if (!failed) removeFailedWorkFolder(watch.location, watch.version);
    }
    if (refusesWrites(failed)) {
        log(LogLevel::Error, "update", "the launcher's folder cannot be written (%s); %s stays to be put back",
            failed.message().c_str(), watch.version.c_str());
        if (undoRefused) keepNewBuildWhole(watch, files, journal);
        return PutBackResult::Unwritable;
    }
    return PutBackResult::Done;
}

void removeFailedWorkFolder(const AppLocation& location, std::string_view version) {
    const fs::path work = updateTempDir(location, version);
    // A link there is no work folder of the update's: the name goes, never what it points to.
    std::error_code ec;
    removeTreeOnItsFileSystem(work, ec);
    if (ec) log(LogLevel::Warn, "update", "cleanup %s: %s", work.c_str(), ec.message().c_str());
}

fs::path failedNote(const AppLocation& location, std::string_view version) {
    return recordsFolder(location) / (".zg-failed-" + std::string(version));
}

void leaveFailedNote(const AppLocation& location, std::string_view version, FailedStart why) {
    const fs::path note = failedNote(location, version);
    if (!touchRecord(note)) return;
    // Its text is written into the marker itself (a temporary beside it would read as a note of
    // another version): a reader meeting it half written reads no reason, never a wrong one.
    if (const std::string_view text = failedStartText(why); !text.empty()) {
        const int fd = ::open(note.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()))
            ::fsync(fd);
        if (fd >= 0) ::close(fd);
    }
    syncFolder(recordsFolder(location));
}

FailedStart failedNoteReason(const AppLocation& location, std::string_view version) {
    if (version.empty() || !safeRelative(std::string(version))) return FailedStart::Unknown;
    const RecordText text = readRecord(failedNote(location, version), 64);
    return text.state == RecordText::State::Read ? failedStartFromText(text.text) : FailedStart::Unknown;
}

std::vector<std::string> failedNotes(const AppLocation& location, std::string_view runningVersion) {
    constexpr std::string_view kPrefix = ".zg-failed-";
    std::vector<std::string> versions;
    std::error_code ec;
    for (fs::directory_iterator it(recordsFolder(location), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(kPrefix) || !it->is_regular_file(ec)) continue;
        const std::string version = name.substr(kPrefix.size());
        if (readsAsVersion(version) && version != runningVersion) versions.push_back(version);
    }
    return versions;
}

void forgetFailedNote(const AppLocation& location, std::string_view version) {
    if (version.empty() || !safeRelative(std::string(version))) return;
    if (::unlink(failedNote(location, version).c_str()) == 0) syncFolder(recordsFolder(location));
}

} // namespace zg::services::selfupdate
