#include "services/selfupdate/swap_journal.h"

#include "core/json_reader.h"
#include "core/json_text.h"
#include "core/log.h"
#include "core/text.h"
#include "services/library_files.h"
#include "services/selfupdate/start_watch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <utility>

namespace fs = std::filesystem;

namespace zg::services::selfupdate {
namespace {

bool present(FileOps& files, const fs::path& p) {
    std::error_code ec;
    const fs::file_type type = files.symlinkStatus(p, ec).type();
    return type != fs::file_type::not_found && type != fs::file_type::none;
}

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

bool isFile(const fs::path& p, std::uint64_t device, std::uint64_t inode) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

void logged(const fs::path& relative, const std::error_code& ec) {
    if (ec) log(LogLevel::Error, "update", "rollback (%s): %s", relative.c_str(), ec.message().c_str());
}

void restoreOne(FileOps& files, const fs::path& root, const fs::path& stagedRoot, const fs::path& relative) {
    const fs::path target = root / relative;
    const fs::path aside = asidePath(target);
    const fs::path staged = stagedRoot / relative;
    const bool oldAside = present(files, aside);
    std::error_code ec;
    if (present(files, staged)) {
        if (sameFile(target, staged)) {
            // Undone half way: the new file has its staged name back, the old one not yet its own.
            if (oldAside)
                files.rename(aside, target, ec);
            else
                files.remove(target, ec);
        } else if (oldAside && sameFile(target, aside)) {
            files.remove(aside, ec);  // set aside, never replaced
        }
        logged(relative, ec);
        return;
    }
    // The new file is in place (or nothing is, when it had no older copy to keep).
    if (!present(files, target)) {
        if (oldAside) files.rename(aside, target, ec);
        logged(relative, ec);
        return;
    }
    files.createDirectories(staged.parent_path(), ec);
    ec.clear();
    if (!oldAside) {
        files.rename(target, staged, ec);
        logged(relative, ec);
        return;
    }
    files.createHardLink(target, staged, ec);
    logged(relative, ec);
    ec.clear();
    files.rename(aside, target, ec);
    logged(relative, ec);
}

} // namespace

fs::path asidePath(const fs::path& p) { return p.parent_path() / (p.filename().string() + ".zg-old"); }

fs::path bundleAsidePath(const fs::path& root) {
    return root.parent_path() / ("." + root.filename().string() + ".zg-old");
}

fs::path swapJournalPath(const AppLocation& location) {
    const fs::path base = location.bundle ? location.root.parent_path() : location.root;
    return base / ".zg-swap.json";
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
    if (fd < 0) return SwapLock();
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return SwapLock();
    }
    return SwapLock(fd);
}

SwapLock::SwapLock(SwapLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SwapLock& SwapLock::operator=(SwapLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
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
    const fs::path base = location.bundle ? location.root.parent_path() : location.root;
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
    return true;
}

std::optional<SwapJournal> readSwapJournal(const AppLocation& location) {
    auto text = readFile(swapJournalPath(location), 16 << 20);
    if (!text) return std::nullopt;
    const nlohmann::json document = parseJson(*text);
    if (!document.is_object()) return std::nullopt;
    SwapJournal journal;
    journal.step = stringMember(document, "step");
    if (journal.step.empty()) journal.step = kStepSwapping;
    journal.version = stringMember(document, "version");
    journal.bundle = document.value("bundle", false);
    journal.stagedRoot = stringMember(document, "staged_root");
    if (auto list = document.find("files"); list != document.end() && list->is_array())
        for (const auto& item : *list) {
            if (!item.is_string()) return std::nullopt;
            journal.files.push_back(item.get<std::string>());
        }
    journal.oldExeDevice = document.value("old_exe_device", std::uint64_t{0});
    journal.oldExeInode = document.value("old_exe_inode", std::uint64_t{0});
    return journal;
}

Result<void> writeSwapJournal(const AppLocation& location, const SwapJournal& journal) {
    nlohmann::json files = nlohmann::json::array();
    for (const fs::path& relative : journal.files) files.push_back(relative.string());
    const nlohmann::json document = {
        {"step", journal.step},
        {"version", journal.version},
        {"bundle", journal.bundle},
        {"staged_root", journal.stagedRoot.string()},
        {"files", files},
        {"old_exe_device", journal.oldExeDevice},
        {"old_exe_inode", journal.oldExeInode},
    };
    return writeFileAtomic(swapJournalPath(location), compactJson(document));
}

void removeSwapJournal(const AppLocation& location) {
    std::error_code ec;
    fs::remove(swapJournalPath(location), ec);
    if (!ec) syncFolder(swapJournalPath(location).parent_path());
}

void restoreFlatFiles(FileOps& files, const fs::path& root, const fs::path& stagedRoot,
                      const std::vector<fs::path>& relatives) {
    for (auto it = relatives.rbegin(); it != relatives.rend(); ++it) restoreOne(files, root, stagedRoot, *it);
}

void restoreBundle(FileOps& files, const fs::path& root, const fs::path& stagedRoot) {
    const fs::path aside = bundleAsidePath(root);
    std::error_code ec;
    files.exchange(aside, root, ec);
    if (ec) {
        log(LogLevel::Error, "update", "rollback failed: %s", ec.message().c_str());
        return;
    }
    files.rename(aside, stagedRoot, ec);
    if (ec) log(LogLevel::Error, "update", "rollback failed: %s", ec.message().c_str());
}

UndoneSwap undoInterruptedSwap(const AppLocation& location, FileOps& files) {
    std::error_code ec;
    if (!fs::exists(swapJournalPath(location), ec)) return {};
    const SwapLock lock = SwapLock::tryHold(location);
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
    if (!fs::exists(path, ec)) return {};
    const std::optional<SwapJournal> journal = readSwapJournal(location);
    if (!journal) {
        // Written atomically: a journal that does not read was never complete, so nothing moved.
        removeSwapJournal(location);
        return {};
    }
    if (!journalStaysInside(location, *journal)) {
        log(LogLevel::Error, "update", "%s names a path outside the install; set aside as %s, nothing moved",
            path.c_str(), rejectedJournalPath(location).c_str());
        files.rename(path, rejectedJournalPath(location), ec);
        if (ec) files.remove(path, ec);
        syncFolder(path.parent_path());
        return {};
    }
    const fs::path& stagedRoot = journal->stagedRoot;
    const bool puttingBack = journal->step == kStepPuttingBack;
    log(LogLevel::Warn, "update", puttingBack ? "putting the previous build back was interrupted; finishing it"
                                              : "an update was interrupted; putting the previous files back");
    if (journal->bundle) {
        const fs::path aside = bundleAsidePath(location.root);
        if (isFile(stagedRoot / location.relativeExe, journal->oldExeDevice, journal->oldExeInode)) {
            // Traded places, the old bundle not yet under its own name.
            files.exchange(stagedRoot, location.root, ec);
            if (ec) log(LogLevel::Error, "update", "rollback failed: %s", ec.message().c_str());
        } else if (isFile(aside / location.relativeExe, journal->oldExeDevice, journal->oldExeInode)) {
            restoreBundle(files, location.root, stagedRoot);
        }
    } else {
        restoreFlatFiles(files, location.root, stagedRoot, journal->files);
    }
    UndoneSwap undone;
    undone.undone = true;
    if (!journal->version.empty()) {
        // The trial is decided: its watch goes before the journal, so no later start finds one
        // without the other and takes it for a trial still to decide.
        std::error_code ignored;
        fs::remove(startWatchFile(location, journal->version), ignored);
        fs::remove(startedMarker(location, journal->version), ignored);
        if (puttingBack) undone.failedVersion = journal->version;
    }
    removeSwapJournal(location);
    return undone;
}

} // namespace zg::services::selfupdate
