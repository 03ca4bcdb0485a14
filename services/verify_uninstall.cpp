#include "core/json_reader.h"
#include "core/log.h"
#include "core/random.h"
#include "core/text.h"
#include "platform/system.h"
#include "services/detail/download_impl.h"
#include "services/detail/file_ops.h"
#include "services/detail/folder_refusal.h"
#include "services/detail/swap_steps.h"
#include "services/library_files.h"
#include "services/tree_removal.h"
#include "services/local_db.h"

#include <nlohmann/json.hpp>

#include <cctype>

namespace zg::services {
namespace fs = std::filesystem;
namespace {

Error notInstalled() { return Error(Error::Kind::NotFound, "not_installed", "The game is not installed"); }

// Removes a game's folder once it was moved to the trash as `entry`. A file system mounted
// inside it (a player's bind mount, a tmpfs) is not the game's: it keeps its place and what it
// holds, so the folders that lead to it go back where the game's folder was. What failed for
// another reason stays in the trash, which a later start empties. Says what stays for good,
// nothing when nothing does.
std::string removeTrashedGameFolder(const std::string& gameId, const fs::path& entry, const fs::path& gameDir) {
    std::error_code ec;
    removeTreeOnItsFileSystem(entry, ec);
    if (!ec) return {};
    if (ec != std::errc::device_or_resource_busy) {
        log(LogLevel::Warn, "downloads", "some files of %s could not be deleted yet: %s", gameId.c_str(),
            ec.message().c_str());
        return {};
    }
    std::error_code there;
    fs::path kept = entry;
    if (!fs::exists(fs::symlink_status(gameDir, there)) && !detail::fileOps().rename(entry, gameDir)) {
        syncFolder(gameDir.parent_path());
        kept = gameDir;
    }
    log(LogLevel::Warn, "downloads", "uninstall %s: %s stays, a file system is mounted inside it", gameId.c_str(),
        kept.c_str());
    return "the folder " + pathToUtf8(kept) +
           " stays: another drive or folder is mounted inside it, and the launcher deletes nothing of it. "
           "Unmount it, then delete the folder.";
}

} // namespace

Result<bool> DownloadManager::Impl::verifyBody(const std::string& gameId) {
    // While a swap or an uninstall moves the game's folder its files are not all in place: the
    // player hears that, not that the game is damaged.
    {
        std::lock_guard lock(launchMutex);
        if (const auto change = folderChanges.find(gameId); change != folderChanges.end()) {
            if (change->second == FolderChange::Removal)
                return std::unexpected(Error(Error::Kind::Io, "uninstall_in_progress", "The game is being uninstalled"));
            return std::unexpected(Error(Error::Kind::Io, "update_in_progress",
                                         "The game is being updated; verify it once the update is done"));
        }
    }
    auto record = db.findInstall(gameId);
    if (!record) return std::unexpected(record.error());
    if (!*record) return std::unexpected(notInstalled());
    const auto manifest = readInstalledManifest(**record);
    if (!manifest)
        return std::unexpected(Error(Error::Kind::InvalidData, "no_manifest",
                                     "The install record is missing or damaged; reinstall to repair"));
    const CancelToken cancel;
    bool intact = true;
    std::vector<VerifyTarget> targets;
    for (const auto& file : manifest->files) {
        const fs::path local = (*record)->install_dir / pathFromUtf8(file.path);
        std::error_code ec;
        const auto status = fs::status(local, ec);
        const bool sizeOk = !ec && fs::is_regular_file(status) && fs::file_size(local, ec) == file.size && !ec;
        if (!sizeOk) {
            log(LogLevel::Warn, "downloads", "verify %s: missing or wrong size: %s", gameId.c_str(), file.path.c_str());
            intact = false;
            continue;
        }
        targets.push_back({local, &file});
    }
    // The signed chunk list covers every byte of a file, so its chunks are checked instead of
    // one hash over the whole file, which lets every core read.
    auto checked = verifyChunks(targets, cancel, verifyThreads());
    if (!checked) return std::unexpected(checked.error());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if ((*checked)[i]) continue;
        log(LogLevel::Warn, "downloads", "verify %s: modified file: %s", gameId.c_str(), targets[i].file->path.c_str());
        intact = false;
    }
    return intact;
}

void DownloadManager::Impl::finishUninstall(const fs::path& journal) {
    const fs::path root = journal.parent_path().parent_path().parent_path();
    const std::string gameId = journal.stem().string();
    auto text = readFile(journal, 65536);
    const nlohmann::json doc = text ? parseJson(*text) : nlohmann::json();
    const std::string gameDirText = doc.is_object() ? doc.value("game_dir", std::string()) : std::string();
    const bool keepFolder = doc.is_object() && doc.value("keep_folder", false);
    // Only the game's own folder directly in this library is ever moved away.
    const fs::path gameDir = pathFromUtf8(gameDirText).lexically_normal();
    const std::string leaf = gameDir.filename().string();
    if (!isSafeGameId(gameId) || doc.value("game_id", std::string()) != gameId || !isValidUtf8(gameDirText) ||
        gameDir.parent_path() != root.lexically_normal() || leaf.empty() || leaf == ".zg" || leaf == "." || leaf == "..") {
        log(LogLevel::Warn, "downloads", "uninstall journal %s kept: it does not name a game folder of its library",
            journal.filename().c_str());
        return;
    }
    const auto removing = markFolderChange(gameId, FolderChange::Removal, true);
    if (!removing) {
        log(LogLevel::Warn, "downloads", "uninstall journal %s kept: the game is running", journal.filename().c_str());
        return;
    }
    if (auto r = db.removeInstall(gameId); !r) {
        log(LogLevel::Warn, "downloads", "recovery: cannot finish the uninstall of %s: %s", gameId.c_str(),
            r.error().message.c_str());
        return;
    }
    bool claimed = false;
    for (const auto& other : db.installs())
        if (other.install_dir.lexically_normal() == gameDir) claimed = true;
    std::error_code ec;
    if (!keepFolder && !claimed && fs::exists(fs::symlink_status(gameDir, ec))) {
        const fs::path trash = libraryMetaDir(root) / "trash";
        createFoldersDurable(trash, ec);
        const fs::path entry = trash / (gameId + "-" + randomHex(4));
        if (auto err = detail::fileOps().rename(gameDir, entry)) {
            log(LogLevel::Warn, "downloads", "recovery: cannot finish the uninstall of %s: %s", gameId.c_str(),
                err.message().c_str());
            return;
        }
        syncFolder(root);
        (void)removeTrashedGameFolder(gameId, entry, gameDir);
    }
    fs::remove(installRecordPath(root, gameId), ec);
    detail::removeFileDurable(journal);
    log(LogLevel::Info, "downloads", "recovery: finished the uninstall of %s", gameId.c_str());
}

Result<bool> DownloadManager::Impl::uninstallBody(const std::string& gameId) {
    auto record = db.findInstall(gameId);
    if (!record) return std::unexpected(record.error());
    if (!*record) return std::unexpected(notInstalled());
    if (!isSafeGameId(gameId)) return std::unexpected(unsafeGameIdError());
    // Held to the end: no launch reads the row or starts from the folder while they go.
    const auto removing = markFolderChange(gameId, FolderChange::Removal, true);
    if (!removing)
        return std::unexpected(
            Error(Error::Kind::Io, "in_use", "The game folder is in use (is the game running?): the game is running"));
    const fs::path gameDir = (*record)->install_dir;
    const fs::path root = gameDir.parent_path();
    const fs::path trash = libraryMetaDir(root) / "trash";
    const fs::path entry = trash / (gameId + "-" + randomHex(4));

    // A folder that another game's row names is that game's (two rows could come to name one
    // folder before installs kept clear of folders that rows name); only the row goes then.
    auto rows = db.loadInstalls();
    if (!rows) return std::unexpected(rows.error());
    bool shared = false;
    for (const auto& other : *rows)
        if (other.game_id != gameId && other.install_dir.lexically_normal() == gameDir.lexically_normal()) shared = true;
    std::error_code ec;
    const bool present = !shared && fs::exists(fs::symlink_status(gameDir, ec)) && !ec;
    if (shared) log(LogLevel::Warn, "downloads", "uninstall %s: its folder belongs to another game and stays", gameId.c_str());

    // Recorded before anything changes: a crash from here on is finished at the next start
    // instead of the game being found again from its install record.
    const fs::path journal = uninstallJournalPath(root, gameId);
    createFoldersDurable(journal.parent_path(), ec);
    if (auto written = writeFileAtomic(journal, nlohmann::json{{"game_id", gameId}, {"game_dir", pathToUtf8(gameDir)},
                                                               {"keep_folder", !present}}.dump());
        !written)
        return std::unexpected(written.error());
    // The row goes first: a crash after it leaves at worst files without a row, which the
    // journal finishes, never a row whose files are gone.
    if (auto r = db.removeInstall(gameId); !r) {
        detail::removeFileDurable(journal);
        return std::unexpected(r.error());
    }
    detail::swapStep("uninstall_row_removed");
    if (present) {
        createFoldersDurable(trash, ec);
        if (auto err = detail::fileOps().rename(gameDir, entry)) {
            if (auto back = db.saveInstall(**record); !back)
                log(LogLevel::Error, "downloads", "uninstall %s: cannot restore its row: %s", gameId.c_str(),
                    back.error().message.c_str());
            detail::removeFileDurable(journal);
            Error refused = detail::gameFolderRefusal(err, "The game folder is in use (is the game running?)");
            // The uninstall's messages are sentences of their own.
            refused.message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(refused.message[0])));
            return std::unexpected(std::move(refused));
        }
        syncFolder(root);
        syncFolder(trash);
    }
    fs::remove(installRecordPath(root, gameId), ec);
    detail::removeFileDurable(journal);
    const std::string kept = present ? removeTrashedGameFolder(gameId, entry, gameDir) : std::string();
    {
        std::lock_guard lock(mutex);
        std::erase_if(jobs, [&](const std::shared_ptr<Job>& job) {
            return job->gameId == gameId && isFinished(job->snapshot.state);
        });
    }
    if (!kept.empty())
        return std::unexpected(
            Error(Error::Kind::Io, "folder_kept", "The game was removed from the library, but " + kept));
    return true;
}

Result<std::vector<std::string>> DownloadManager::Impl::updateCheckBody() {
    std::vector<std::string> updates;
    std::optional<Error> lastError;
    int checked = 0;
    for (const auto& record : db.installs()) {
        auto resolved = resolveRelease(record.game_id, record.channel);
        if (!resolved) {
            log(LogLevel::Warn, "downloads", "update check for %s failed: %s", record.game_id.c_str(),
                resolved.error().message.c_str());
            lastError = resolved.error();
            continue;
        }
        ++checked;
        const std::string installedPlatform = record.platform.empty() ? system.platformId() : record.platform;
        if (resolved->release.build_id != record.build_id || resolved->platform != installedPlatform)
            updates.push_back(record.game_id);
    }
    if (checked == 0 && lastError) return std::unexpected(*lastError);
    return updates;
}

} // namespace zg::services
