#include "services/selfupdate/swap_journal.h"

#include "core/json_reader.h"
#include "core/json_text.h"
#include "core/log.h"
#include "services/library_files.h"

#include <sys/stat.h>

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

Result<void> writeSwapJournal(const AppLocation& location, const SwapJournal& journal) {
    nlohmann::json files = nlohmann::json::array();
    for (const fs::path& relative : journal.files) files.push_back(relative.string());
    const nlohmann::json document = {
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

bool undoInterruptedSwap(const AppLocation& location, FileOps& files) {
    const fs::path path = swapJournalPath(location);
    std::error_code ec;
    if (!fs::exists(path, ec)) return false;
    auto text = readFile(path, 16 << 20);
    const nlohmann::json document = text ? parseJson(*text) : nlohmann::json();
    if (!document.is_object()) {
        // Written atomically: a journal that does not read was never complete, so nothing moved.
        removeSwapJournal(location);
        return false;
    }
    const fs::path stagedRoot = stringMember(document, "staged_root");
    log(LogLevel::Warn, "update", "an update was interrupted; putting the previous files back");
    if (document.value("bundle", false)) {
        const auto device = document.value("old_exe_device", std::uint64_t{0});
        const auto inode = document.value("old_exe_inode", std::uint64_t{0});
        const fs::path aside = bundleAsidePath(location.root);
        if (isFile(stagedRoot / location.relativeExe, device, inode)) {
            // Traded places, the old bundle not yet under its own name.
            files.exchange(stagedRoot, location.root, ec);
            if (ec) log(LogLevel::Error, "update", "rollback failed: %s", ec.message().c_str());
        } else if (isFile(aside / location.relativeExe, device, inode)) {
            restoreBundle(files, location.root, stagedRoot);
        }
    } else {
        std::vector<fs::path> relatives;
        if (auto list = document.find("files"); list != document.end() && list->is_array())
            for (const auto& item : *list)
                if (item.is_string()) relatives.push_back(item.get<std::string>());
        restoreFlatFiles(files, location.root, stagedRoot, relatives);
    }
    removeSwapJournal(location);
    return true;
}

} // namespace zg::services::selfupdate
