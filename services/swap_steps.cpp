/*
 * Holds the file-system steps for swapping a game's folders and records, and for recovering after
 * an interrupted swap. Renames and removals sync the folders whose entries changed, and the basic
 * steps first announce themselves to an optional hook. The recovery functions are built from these
 * steps and order them so that the old data goes last.
 */
#include "services/detail/swap_steps.h"

#include "core/log.h"
#include "core/random.h"
#include "services/detail/download_impl.h"
#include "services/detail/file_ops.h"
#include "services/library_files.h"
#include "services/tree_removal.h"

#include <atomic>

namespace zg::services::detail {
namespace fs = std::filesystem;
namespace {
std::atomic<SwapStepHook> hook{nullptr};
}

void setSwapStepHook(SwapStepHook h) { hook.store(h); }

// Loaded once into a local, so a hook reset by another thread cannot turn null between test and
// call.
void swapStep(const char* step) {
    if (auto h = hook.load()) h(step);
}

// The new name is synced before the loss of the old one; a move within one folder needs a single
// sync.
std::error_code renameDurable(const fs::path& from, const fs::path& to) {
    swapStep("rename");
    if (auto ec = fileOps().rename(from, to)) return ec;
    syncFolder(to.parent_path());
    if (from.parent_path() != to.parent_path()) syncFolder(from.parent_path());
    return {};
}

// A missing path counts as success. On failure part of the tree may already be gone.
bool removeTreeChecked(const fs::path& path, std::error_code& ec) {
    swapStep("remove");
    removeTreeOnItsFileSystem(path, ec);
    if (!ec) syncFolder(path.parent_path());
    return !ec;
}

bool removeSetAside(const fs::path& root, const std::string& gameId, const fs::path& dir, std::error_code& ec) {
    if (removeTreeChecked(dir, ec)) return true;
    // Only a mount inside the tree is handled by moving the rest to the trash folder; if that move
    // fails too, `ec` still holds the busy error.
    if (ec != std::errc::device_or_resource_busy) return false;
    std::error_code made;
    const fs::path trash = libraryMetaDir(root) / "trash";
    createFoldersDurable(trash, made);
    const fs::path entry = trash / (gameId + "-" + randomHex(4));
    if (auto err = renameDurable(dir, entry)) return false;
    log(LogLevel::Warn, "downloads", "the previous version of %s holds a mounted file system; what it keeps stays in %s",
        gameId.c_str(), entry.c_str());
    ec.clear();
    return true;
}

// False with `ec` clear means there was nothing to hand back; false with `ec` set means the move
// failed.
bool handBackBuild(const fs::path& meta, const std::string& gameId, const fs::path& from, std::error_code& ec) {
    ec.clear();
    std::error_code looked;
    const fs::path buildDir = meta / "chunks" / gameId;
    const fs::path files = buildDir / "files";
    // The state file is required because `StagedBuild::loadState` deletes staged files that have
    // no matching record.
    if (!fs::is_directory(fs::symlink_status(from, looked)) ||
        !fs::is_regular_file(fs::symlink_status(buildDir / "state", looked)) || fs::exists(fs::symlink_status(files, looked)))
        return false;
    if ((ec = renameDurable(from, files))) return false;
    log(LogLevel::Info, "downloads", "recovery: kept the downloaded build of %s", gameId.c_str());
    return true;
}

std::string keepStagedBuild(const fs::path& meta, const std::string& gameId, const fs::path& stagingDir) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(stagingDir, ec))) return {};
    if (handBackBuild(meta, gameId, stagingDir, ec)) return {};
    // No error means the folder cannot be resumed from, so it goes; after a failed move it is kept
    // and the caller gets a message.
    if (!ec) {
        removeTree(stagingDir);
        return {};
    }
    log(LogLevel::Warn, "downloads", "recovery: cannot move the downloaded build of %s back from %s yet: %s",
        gameId.c_str(), stagingDir.c_str(), ec.message().c_str());
    return "the build it downloaded is whole in " + pathToUtf8(stagingDir) + " but cannot be moved from there (" +
           ec.message() + "); make the library folder writable, then try again";
}

void removeTree(const fs::path& path) {
    std::error_code ec;
    removeTreeChecked(path, ec);
}

Result<void> writeDurable(const fs::path& path, const std::string& bytes) {
    swapStep("write");
    return writeFileAtomic(path, bytes);
}

void removeFileDurable(const fs::path& path) {
    swapStep("remove");
    std::error_code ec;
    // `remove` returns false for a missing file, and then there is no change to sync.
    if (fs::remove(path, ec)) syncFolder(path.parent_path());
}

std::error_code restorePrevious(const fs::path& root, const std::string& gameId, const fs::path& gameDir,
                                const fs::path& rollbackDir) {
    std::error_code ec;
    fs::path trashEntry;
    // A rename cannot replace a filled folder, so the current one is moved aside first and deleted
    // once the previous version is in place.
    if (fs::exists(fs::symlink_status(gameDir, ec))) {
        const fs::path trash = libraryMetaDir(root) / "trash";
        createFoldersDurable(trash, ec);
        trashEntry = trash / (gameId + "-" + randomHex(4));
        if (auto err = renameDurable(gameDir, trashEntry)) return err;
    }
    if (auto err = renameDurable(rollbackDir, gameDir)) return err;
    if (!trashEntry.empty()) removeTree(trashEntry);
    return {};
}

Result<void> restoreSavedRecord(const fs::path& root, const std::string& gameId) {
    std::error_code ec;
    const fs::path saved = savedRecordPath(root, gameId);
    if (!fs::exists(saved, ec)) return {};
    const auto text = readFile(saved, kMaxManifestBytes);
    if (text) {
        // An empty saved copy stands for no previous record, so the installed one is removed.
        if (text->empty()) removeFileDurable(installRecordPath(root, gameId));
        // The saved copy is all that knows the previous record: it stays until that is back.
        else if (auto put = writeDurable(installRecordPath(root, gameId), *text); !put) return put;
    }
    removeFileDurable(saved);
    return {};
}

// Afterwards `restoreSavedRecord` finds nothing and leaves the installed record as it is.
void dropSavedRecord(const fs::path& root, const std::string& gameId) {
    removeFileDurable(savedRecordPath(root, gameId));
}

} // namespace zg::services::detail
