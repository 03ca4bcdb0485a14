#include "services/selfupdate/swap_journal.h"

#include "core/json_reader.h"
#include "core/json_text.h"
#include "core/log.h"
#include "core/text.h"
#include "services/library_files.h"
#include "services/selfupdate/path_beneath.h"
#include "services/selfupdate/put_back.h"
#include "services/selfupdate/record_path.h"
#include "services/selfupdate/watch_record.h"
#include "services/selfupdate/verdict_note.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <iterator>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace zg::services::selfupdate {
namespace {

bool present(FileOps& files, const fs::path& p) {
    std::error_code ec;
    const fs::file_type type = files.symlinkStatus(p, ec).type();
    return type != fs::file_type::not_found && type != fs::file_type::none;
}

// An older copy at a set-aside name is a plain file: a link there (to anything) is no copy, and
// never moves into the install.
bool plainCopy(FileOps& files, const fs::path& p) {
    std::error_code ec;
    return files.symlinkStatus(p, ec).type() == fs::file_type::regular;
}

// Ids are of the names themselves, never of what a link there points to.
bool sameFile(const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool isFile(const fs::path& p, std::uint64_t device, std::uint64_t inode) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

// Logs a failed step and keeps the first failure of the whole restore in `first`.
void logged(const fs::path& relative, const std::error_code& ec, std::error_code& first) {
    if (!ec) return;
    log(LogLevel::Error, "update", "rollback (%s): %s", relative.c_str(), ec.message().c_str());
    if (!first) first = ec;
}

void keptExecutable(const fs::path& relative) {
    log(LogLevel::Warn, "update", "rollback (%s): the launcher's executable has no older copy to take its place; left in place",
        relative.c_str());
}

void copyGone(const fs::path& relative) {
    log(LogLevel::Error, "update", "rollback (%s): the older copy of this file is gone; left in place", relative.c_str());
}

// Moves the older copy at `aside` to `target` as the plain file it is when looked at. A name can
// change under the launcher at any moment (a cleaner, another hand in the folder), so the copy
// first takes a second name of its own in the work folder (a link made of a link is a link, and
// is seen as one there), and only that name moves: whatever takes the copy's name meanwhile
// never reaches the install's path, not even for the moment a kill would make lasting. A copy
// that is no plain file stays where it is, and the restore counts it gone.
void moveCopyBack(FileOps& files, const fs::path& aside, const fs::path& target, const fs::path& stagedRoot,
                  const fs::path& relative, std::error_code& ec) {
    const fs::path held = stagedRoot.parent_path() / "back" / relative;
    std::error_code ignored;
    // Left by a restore cut short. One that will not go (immutable) says why, as a folder that
    // cannot be made does: the link would report only that the name is taken.
    files.remove(held, ec);
    if (ec) return;
    // A folder that cannot be made says why (a read-only folder is a refusal, kept for a start
    // that can write), not the missing folder the link would then report.
    files.createDirectories(held.parent_path(), ec);
    if (ec) return;
    files.createHardLink(aside, held, ec);
    if (ec == std::errc::cross_device_link) {
        // A caller's staged root on another file system: the copy moves by its own name.
        ec.clear();
        files.rename(aside, target, ec);
        return;
    }
    if (ec) return;
    if (!plainCopy(files, held)) {
        log(LogLevel::Error, "update", "rollback (%s): the older copy was no plain file when it was to move; left",
            relative.c_str());
        files.remove(held, ignored);
        return;
    }
    files.rename(held, target, ec);
    if (ec) return;
    // Its set-aside name goes once the copy is in place, unless that name is no longer it.
    if (sameFile(aside, target)) files.remove(aside, ec);
}

void restoreOne(FileOps& files, const fs::path& root, const fs::path& stagedRoot, const fs::path& relative,
                const std::optional<FileId>& id, bool executable, std::optional<bool> replaced, std::error_code& first) {
    const fs::path target = root / relative;
    const fs::path aside = asidePath(target);
    const fs::path staged = stagedRoot / relative;
    const bool oldAside = plainCopy(files, aside);
    std::error_code ec;
    if (present(files, staged)) {
        if (sameFile(target, staged)) {
            // Undone half way: the new file has its staged name back, the old one not yet its own.
            if (oldAside)
                moveCopyBack(files, aside, target, stagedRoot, relative, ec);
            else if (executable)
                keptExecutable(relative);
            else if (replaced.value_or(false))
                copyGone(relative);
            else
                files.remove(target, ec);
        } else if (oldAside && sameFile(target, aside)) {
            files.remove(aside, ec);  // set aside, never replaced
        }
        logged(relative, ec, first);
        return;
    }
    // Moved back already, its set-aside name not yet gone.
    if (oldAside && sameFile(target, aside)) {
        files.remove(aside, ec);
        logged(relative, ec, first);
        return;
    }
    // The new file is in place (or nothing is, when it had no older copy to keep).
    if (!present(files, target)) {
        if (oldAside) moveCopyBack(files, aside, target, stagedRoot, relative, ec);
        logged(relative, ec, first);
        return;
    }
    if (id && !isFile(target, id->device, id->inode)) {
        log(LogLevel::Warn, "update", "rollback (%s): not the file the update put there; left in place", relative.c_str());
        return;
    }
    if (!oldAside && executable) {
        keptExecutable(relative);
        return;
    }
    if (!oldAside && replaced.value_or(false)) {
        copyGone(relative);
        return;
    }
    files.createDirectories(staged.parent_path(), ec);
    ec.clear();
    if (!oldAside) {
        files.rename(target, staged, ec);
        logged(relative, ec, first);
        return;
    }
    files.createHardLink(target, staged, ec);
    logged(relative, ec, first);
    ec.clear();
    moveCopyBack(files, aside, target, stagedRoot, relative, ec);
    logged(relative, ec, first);
}

// After a swap finished forward: the older copies it set aside at the names of its own files,
// and a link planted at such a name (its name only goes, never what it points to): neither is
// any build's file, and the install is the new build and nothing else.
void removeOlderCopies(FileOps& files, const fs::path& root, const SwapJournal& journal) {
    for (const fs::path& relative : journal.files) {
        const fs::path aside = asidePath(root / relative);
        std::error_code status;
        const bool link = files.symlinkStatus(aside, status).type() == fs::file_type::symlink;
        if (!plainCopy(files, aside) && !link) continue;
        std::error_code ec;
        files.remove(aside, ec);
        if (ec) log(LogLevel::Warn, "update", "cleanup %s: %s", aside.c_str(), ec.message().c_str());
    }
}

fs::path journalFolder(const AppLocation& location) { return swapJournalPath(location).parent_path(); }

// A path of an older journal (plain) or of one with escaped paths.
std::optional<fs::path> pathMember(const nlohmann::json& value, bool escaped) {
    if (!value.is_string()) return std::nullopt;
    if (!escaped) return fs::path(value.get<std::string>());
    return unescapePath(value.get<std::string>());
}

} // namespace

// The first file an undo of `journal` could not give its older copy back: the swap replaced
// it, the update's own file holds its path, and no plain copy of the older one lies at its
// set-aside name (gone, or a link). Empty when the undo restores every file, or when the
// journal does not name which files were replaced and their ids (an older build's).
std::optional<fs::path> copyGoneForUndo(FileOps& files, const fs::path& root, const SwapJournal& journal) {
    if (journal.bundle || journal.fileIds.size() != journal.files.size() ||
        journal.replaced.size() != journal.files.size())
        return std::nullopt;
    for (std::size_t i = 0; i < journal.files.size(); ++i) {
        const fs::path target = root / journal.files[i];
        if (!journal.replaced[i] || plainCopy(files, asidePath(target))) continue;
        if (isFile(target, journal.fileIds[i].device, journal.fileIds[i].inode)) return journal.files[i];
    }
    return std::nullopt;
}

// Every new file of the journal is at its install path or still waits in the staged root.
bool newBuildWhole(const fs::path& root, const SwapJournal& journal) {
    for (std::size_t i = 0; i < journal.files.size(); ++i) {
        const FileId& id = journal.fileIds[i];
        if (!isFile(root / journal.files[i], id.device, id.inode) &&
            !isFile(journal.stagedRoot / journal.files[i], id.device, id.inode))
            return false;
    }
    return true;
}

// The swap carried to its end, as its own steps do it: each new file still in the staged root
// moves to its install path, what lies there first keeping a name of its own at its set-aside
// name. Only the update's own files move (by id). The first failure.
std::error_code finishSwapForward(FileOps& files, const fs::path& root, const SwapJournal& journal) {
    std::error_code first;
    for (std::size_t i = 0; i < journal.files.size(); ++i) {
        const fs::path& relative = journal.files[i];
        const FileId& id = journal.fileIds[i];
        const fs::path target = root / relative;
        const fs::path staged = journal.stagedRoot / relative;
        std::error_code ec;
        if (isFile(target, id.device, id.inode)) {
            // Undone half way: the new file has its staged name too.
            if (sameFile(target, staged)) files.remove(staged, ec);
            logged(relative, ec, first);
            continue;
        }
        if (!isFile(staged, id.device, id.inode)) continue;
        files.createDirectories(target.parent_path(), ec);
        ec.clear();
        if (present(files, target) && !plainCopy(files, asidePath(target))) {
            std::error_code ignored;
            files.remove(asidePath(target), ignored);
            files.createHardLink(target, asidePath(target), ec);
            logged(relative, ec, first);
            if (ec) continue;
        }
        files.rename(staged, target, ec);
        logged(relative, ec, first);
    }
    syncMovedFolders(root, journal.stagedRoot, journal.files);
    return first;
}

FileId fileIdAt(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return {st.st_dev, st.st_ino};
}

fs::path asidePath(const fs::path& p) { return p.parent_path() / (p.filename().string() + ".zg-old"); }

fs::path bundleAsidePath(const fs::path& root) {
    return root.parent_path() / ("." + root.filename().string() + ".zg-old");
}

fs::path swapJournalPath(const AppLocation& location) {
    return recordsFolder(location) / ".zg-swap.json";
}

fs::path rejectedJournalPath(const AppLocation& location) {
    fs::path path = swapJournalPath(location);
    path += ".rejected";
    return path;
}

SwapLock SwapLock::tryHold(const AppLocation& location) {
    // The folder itself is locked: no file of its own to leave in the install.
    const fs::path folder = swapJournalPath(location).parent_path();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        SwapLock unreachable;
        unreachable.openError_ = std::error_code(errno, std::generic_category());
        return unreachable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return SwapLock();
    }
    return SwapLock(fd);
}

SwapLock SwapLock::holdWithin(const AppLocation& location, std::chrono::milliseconds bound,
                              const std::function<void()>& whileWaiting) {
    constexpr auto kLookEvery = std::chrono::milliseconds(500);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    auto nextLook = std::chrono::steady_clock::now() + kLookEvery;
    for (;;) {
        SwapLock lock = tryHold(location);
        if (lock.held() || lock.openError() || std::chrono::steady_clock::now() >= deadline) return lock;
        if (whileWaiting && std::chrono::steady_clock::now() >= nextLook) {
            whileWaiting();
            nextLook = std::chrono::steady_clock::now() + kLookEvery;
        }
        // flock has no timed wait; a short poll is enough for steps that take well under a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

SwapLock::SwapLock(SwapLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), openError_(std::exchange(other.openError_, {})) {}

SwapLock& SwapLock::operator=(SwapLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        openError_ = std::exchange(other.openError_, {});
    }
    return *this;
}

SwapLock::~SwapLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool safeRelative(const fs::path& relative) {
    // The rule every update archive's entries already passed, so a real journal always meets it.
    return !relative.empty() && relative.is_relative() && isSafeRelativePath(relative.generic_string());
}

bool stagedRootInside(const AppLocation& location, const fs::path& stagedRoot, std::string_view version) {
    const fs::path base = recordsFolder(location);
    if (!stagedRoot.is_absolute() || stagedRoot.lexically_normal() != stagedRoot) return false;
    const fs::path relative = stagedRoot.lexically_relative(base);
    // A work folder's name, then at least one folder inside it.
    if (!safeRelative(relative) || std::distance(relative.begin(), relative.end()) < 2) return false;
    const std::string workFolder = relative.begin()->string();
    return version.empty() ? workFolder.starts_with(".zg-update-")
                           : workFolder == updateTempDir(location, version).filename().string();
}

bool journalStaysInside(const AppLocation& location, const SwapJournal& journal) {
    if (!journal.version.empty() && (journal.version.find('/') != std::string::npos || !safeRelative(journal.version)))
        return false;
    if (!stagedRootInside(location, journal.stagedRoot, journal.version)) return false;
    for (const fs::path& relative : journal.files)
        if (!safeRelative(relative)) return false;
    // A zero id stands for "no file of the update's there": nothing at that target moves.
    if (journal.pathsEscaped && journal.fileIds.size() != journal.files.size()) return false;
    if (!journal.fileIds.empty() && journal.fileIds.size() != journal.files.size()) return false;
    if (!journal.replaced.empty() && journal.replaced.size() != journal.files.size()) return false;
    return filesReachedBeneath(location, journal.stagedRoot, journal.files);
}

bool filesReachedBeneath(const AppLocation& location, const fs::path& stagedRoot, const std::vector<fs::path>& files) {
    const fs::path base = recordsFolder(location);
    const fs::path staged = stagedRoot.lexically_relative(base);
    // A staged root elsewhere (a caller's own folder) is the caller's: records never name one.
    const bool stagedInside = !staged.empty() && *staged.begin() != "..";
    if (stagedInside && !folderWayBeneath(base, staged)) return false;
    return std::ranges::all_of(files, [&](const fs::path& relative) {
        return folderWayBeneath(location.root, relative.parent_path()) &&
               (!stagedInside || folderWayBeneath(base, staged / relative.parent_path()));
    });
}

JournalRecord readSwapJournal(const AppLocation& location) {
    JournalRecord record;
    RecordText text = readRecord(swapJournalPath(location), 16 << 20);
    record.state = text.state;
    if (text.state != RecordText::State::Read) return record;
    const nlohmann::json document = parseJson(text.text);
    if (!document.is_object()) return record;
    const bool escaped = stringMember(document, "path_encoding") == kPercentPaths;
    SwapJournal journal;
    journal.pathsEscaped = escaped;
    journal.step = stringMember(document, "step");
    if (journal.step.empty()) journal.step = kStepSwapping;
    journal.version = stringMember(document, "version");
    journal.failedStart = stringMember(document, "failed_start");
    journal.bundle = document.value("bundle", false);
    if (auto root = document.find("staged_root"); root != document.end()) {
        const std::optional<fs::path> stagedRoot = pathMember(*root, escaped);
        if (!stagedRoot) return record;
        // Escaped journals name it from their own folder: the install root is where the journal lies.
        journal.stagedRoot = escaped ? journalFolder(location) / *stagedRoot : *stagedRoot;
    }
    if (auto list = document.find("files"); list != document.end() && list->is_array())
        for (const auto& item : *list) {
            std::optional<fs::path> relative = pathMember(item, escaped);
            if (!relative) return record;
            journal.files.push_back(std::move(*relative));
        }
    if (auto replaced = document.find("replaced"); replaced != document.end() && replaced->is_array())
        for (const auto& item : *replaced) {
            if (!item.is_boolean()) return record;
            journal.replaced.push_back(item.get<bool>());
        }
    if (auto ids = document.find("file_ids"); ids != document.end() && ids->is_array())
        for (const auto& item : *ids) {
            if (!item.is_array() || item.size() != 2 || !item[0].is_number_unsigned() || !item[1].is_number_unsigned())
                return record;
            journal.fileIds.push_back({item[0].get<std::uint64_t>(), item[1].get<std::uint64_t>()});
        }
    journal.oldExeDevice = document.value("old_exe_device", std::uint64_t{0});
    journal.oldExeInode = document.value("old_exe_inode", std::uint64_t{0});
    record.journal = std::move(journal);
    return record;
}

Result<void> writeSwapJournal(const AppLocation& location, const SwapJournal& journal, FileOps& files) {
    nlohmann::json list = nlohmann::json::array();
    for (const fs::path& relative : journal.files) list.push_back(escapePath(relative));
    nlohmann::json ids = nlohmann::json::array();
    for (const FileId& id : journal.fileIds) ids.push_back({id.device, id.inode});
    const nlohmann::json document = {
        {"path_encoding", kPercentPaths},
        {"step", journal.step},
        {"version", journal.version},
        {"failed_start", journal.failedStart},
        {"bundle", journal.bundle},
        {"staged_root", escapePath(journal.stagedRoot.lexically_relative(journalFolder(location)))},
        {"files", list},
        {"file_ids", ids},
        {"replaced", journal.replaced},
        {"old_exe_device", journal.oldExeDevice},
        {"old_exe_inode", journal.oldExeInode},
    };
    return writeRecord(files, swapJournalPath(location), compactJson(document));
}

std::error_code removeSwapJournal(const AppLocation& location) {
    std::error_code ec;
    fs::remove(swapJournalPath(location), ec);
    if (!ec) syncFolder(swapJournalPath(location).parent_path());
    return ec;
}

bool updateUnfinished(const AppLocation& location) {
    std::error_code ec;
    return fs::symlink_status(swapJournalPath(location), ec).type() != fs::file_type::not_found ||
           !watchedVersions(location).empty();
}

bool refusesWrites(const std::error_code& ec) {
    return ec == std::errc::read_only_file_system || ec == std::errc::io_error ||
           ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}

void syncMovedFolders(const fs::path& root, const fs::path& stagedRoot, const std::vector<fs::path>& relatives) {
    std::set<fs::path> folders;
    for (const fs::path& relative : relatives)
        for (fs::path folder = relative.parent_path();; folder = folder.parent_path()) {
            folders.insert(folder);
            if (folder.empty()) break;
        }
    // Deepest first, so each folder's own entry is made durable after what went into it.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        syncFolder(it->empty() ? root : root / *it);
        syncFolder(it->empty() ? stagedRoot : stagedRoot / *it);
    }
}

std::error_code restoreFlatFiles(FileOps& files, const fs::path& root, const fs::path& stagedRoot,
                                 const std::vector<fs::path>& relatives, const std::vector<FileId>& ids,
                                 const fs::path& executable, const std::vector<bool>& replaced) {
    std::error_code first;
    for (std::size_t i = relatives.size(); i-- > 0;) {
        // Records that name the files' ids name every one; a path without one is not the update's.
        std::optional<FileId> id;
        if (!ids.empty()) id = i < ids.size() ? ids[i] : FileId{};
        std::optional<bool> wasReplaced;
        if (i < replaced.size()) wasReplaced = replaced[i];
        restoreOne(files, root, stagedRoot, relatives[i], id, relatives[i].lexically_normal() == executable,
                   wasReplaced, first);
    }
    // Before the records that the undo is done (the watch, the journal) go.
    syncMovedFolders(root, stagedRoot, relatives);
    return first;
}

std::error_code restoreBundle(FileOps& files, const fs::path& root, const fs::path& stagedRoot) {
    const fs::path aside = bundleAsidePath(root);
    std::error_code ec;
    files.exchange(aside, root, ec);
    if (ec) {
        log(LogLevel::Error, "update", "rollback failed: %s", ec.message().c_str());
        return ec;
    }
    files.rename(aside, stagedRoot, ec);
    if (ec) log(LogLevel::Error, "update", "rollback failed: %s", ec.message().c_str());
    return ec;
}

UndoneSwap undoInterruptedSwap(const AppLocation& location, FileOps& files) {
    std::error_code ec;
    const bool journalThere = fs::symlink_status(swapJournalPath(location), ec).type() != fs::file_type::not_found;
    const bool tempThere =
        fs::symlink_status(recordTempPath(swapJournalPath(location)), ec).type() != fs::file_type::not_found;
    if (!journalThere && !tempThere) return {};
    const SwapLock lock = SwapLock::tryHold(location);
    if (lock.openError()) {
        log(LogLevel::Error, "update", "cannot open the launcher's folder %s to lock it (%s); leaving its files alone",
            journalFolder(location).c_str(), lock.openError().message().c_str());
        return {};
    }
    if (!lock.held()) {
        // A live swap or put-back: undoing under it would mix two builds.
        log(LogLevel::Info, "update", "another process is moving the launcher's files; leaving them alone");
        return {};
    }
    return undoJournaledSwap(location, files);
}

UndoneSwap undoJournaledSwap(const AppLocation& location, FileOps& files) {
    const fs::path path = swapJournalPath(location);
    std::error_code ec;
    // A write of a journal that never reached its rename: nothing moved after it, and under
    // the lock no one else is writing it now.
    const fs::path temp = recordTempPath(path);
    if (struct stat st {}; ::lstat(temp.c_str(), &st) == 0) {
        if (::unlink(temp.c_str()) == 0) syncFolder(path.parent_path());
        else if (S_ISDIR(st.st_mode)) setRecordAside(temp, "is not a file an update wrote");
    }
    const JournalRecord record = readSwapJournal(location);
    switch (record.state) {
    case RecordText::State::Missing: return {};
    case RecordText::State::NotPlain:
        setRecordAside(path, "is not a plain file of its size", ".rejected");
        return {};
    case RecordText::State::Unreadable:
        log(LogLevel::Error, "update", "cannot read %s; leaving the launcher's files as they are", path.c_str());
        return {};
    case RecordText::State::Read: break;
    }
    if (!record.journal) {
        // Written atomically, a journal that does not read is none this launcher wrote:
        // nothing moves on it, and it stays for a person to look at.
        setRecordAside(path, "does not read as a journal");
        return {};
    }
    const SwapJournal& journal = *record.journal;
    if (!journalStaysInside(location, journal)) {
        setRecordAside(path, "names a path outside the install");
        return {};
    }
    const fs::path& stagedRoot = journal.stagedRoot;
    const bool puttingBack = journal.step == kStepPuttingBack;
    std::error_code failed;
    // Undone, a file whose older copy is gone would stay the new build's among the old build's
    // files: a mix of both. With every new file at hand the swap is finished instead, the
    // install whole as the new build, and the journal stays until it is.
    const std::optional<fs::path> gone = copyGoneForUndo(files, location.root, journal);
    bool forward = gone && newBuildWhole(location.root, journal);
    if (forward) {
        log(LogLevel::Error, "update",
            "the older copy of %s is gone, so the interrupted update cannot be undone; "
            "finishing the update to %s instead",
            gone->c_str(), journal.version.empty() ? "the new build" : journal.version.c_str());
        failed = finishSwapForward(files, location.root, journal);
    } else {
        log(LogLevel::Warn, "update", puttingBack ? "putting the previous build back was interrupted; finishing it"
                                                  : "an update was interrupted; putting the previous files back");
        if (journal.bundle) {
            const fs::path aside = bundleAsidePath(location.root);
            if (isFile(stagedRoot / location.relativeExe, journal.oldExeDevice, journal.oldExeInode)) {
                // Traded places, the old bundle not yet under its own name.
                files.exchange(stagedRoot, location.root, failed);
                if (failed) log(LogLevel::Error, "update", "rollback failed: %s", failed.message().c_str());
            } else if (isFile(aside / location.relativeExe, journal.oldExeDevice, journal.oldExeInode)) {
                failed = restoreBundle(files, location.root, stagedRoot);
            }
        } else {
            failed = restoreFlatFiles(files, location.root, stagedRoot, journal.files, journal.fileIds,
                                      location.relativeExe, journal.replaced);
            // An older copy gone while the undo ran (a cleaner at work meanwhile) leaves its file
            // the new build's among the old one's: the update goes forward after all, as when the
            // copy was gone before the undo began.
            if (const std::optional<fs::path> goneSince = copyGoneForUndo(files, location.root, journal);
                goneSince && !refusesWrites(failed) && newBuildWhole(location.root, journal)) {
                log(LogLevel::Error, "update",
                    "the older copy of %s went while the interrupted update was undone; finishing the update to %s "
                    "instead",
                    goneSince->c_str(), journal.version.empty() ? "the new build" : journal.version.c_str());
                forward = true;
                failed = finishSwapForward(files, location.root, journal);
            }
        }
    }
    UndoneSwap undone;
    undone.undone = true;
    if (!refusesWrites(failed)) {
        failed.clear();
        if (!journal.version.empty()) {
            // The trial is decided: its watch goes before the journal, so no later start finds
            // one without the other and takes it for a trial still to decide.
            fs::remove(startWatchFile(location, journal.version), failed);
            if (!failed) syncFolder(startWatchFile(location, journal.version).parent_path());
            std::error_code ignored;
            fs::remove(startedMarker(location, journal.version), ignored);
            // A watch whose write was cut off before its rename.
            ::unlink(recordTempPath(startWatchFile(location, journal.version)).c_str());
        }
        if (!failed && puttingBack) removeVerdict(Verdict::PutBack, location, journal.version);
        if (!failed && puttingBack && !forward)
            leaveFailedNote(location, journal.version, failedStartFromText(journal.failedStart));
        // Finished forward, nothing can put the previous build back any more: what that would
        // have needed goes, before the journal, so a start after a kill here finishes it again.
        if (!failed && forward) {
            removeOlderCopies(files, location.root, journal);
            if (!journal.version.empty()) removeFailedWorkFolder(location, journal.version);
        }
        if (!failed) failed = removeSwapJournal(location);
        if (!failed && puttingBack && !forward) removeFailedWorkFolder(location, journal.version);
    }
    if (puttingBack && !forward) undone.failedVersion = journal.version;
    undone.finishedForward = forward;
    if (refusesWrites(failed)) {
        // The record is all a later start has to finish this with: it stays, and so does the
        // watch, until a start that can write to the folder finds them.
        log(LogLevel::Error, "update", "the launcher's folder %s cannot be written (%s); the update stays to be undone",
            journalFolder(location).c_str(), failed.message().c_str());
        undone.unfinished = true;
        undone.reason = failed.message();
    }
    return undone;
}

} // namespace zg::services::selfupdate
