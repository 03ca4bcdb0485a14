#include "services/detail/swap_steps.h"

#include "core/random.h"
#include "services/detail/download_impl.h"
#include "services/detail/file_ops.h"
#include "services/library_files.h"

#include <atomic>

namespace zg::services::detail {
namespace fs = std::filesystem;
namespace {
std::atomic<SwapStepHook> hook{nullptr};
}

void setSwapStepHook(SwapStepHook h) { hook.store(h); }

void swapStep(const char* step) {
    if (auto h = hook.load()) h(step);
}

std::error_code renameDurable(const fs::path& from, const fs::path& to) {
    swapStep("rename");
    if (auto ec = fileOps().rename(from, to)) return ec;
    syncFolder(to.parent_path());
    if (from.parent_path() != to.parent_path()) syncFolder(from.parent_path());
    return {};
}

bool removeTreeChecked(const fs::path& path, std::error_code& ec) {
    swapStep("remove");
    fs::remove_all(path, ec);
    if (!ec) syncFolder(path.parent_path());
    return !ec;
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
    if (fs::remove(path, ec)) syncFolder(path.parent_path());
}

std::error_code restorePrevious(const fs::path& root, const std::string& gameId, const fs::path& gameDir,
                                const fs::path& rollbackDir) {
    std::error_code ec;
    fs::path trashEntry;
    if (fs::exists(fs::symlink_status(gameDir, ec))) {
        const fs::path trash = libraryMetaDir(root) / "trash";
        createFoldersDurable(trash, ec);
        trashEntry = trash / (gameId + "-" + randomHex(4));
        if (auto err = renameDurable(gameDir, trashEntry)) return err;
    }
    if (auto err = renameDurable(rollbackDir, gameDir)) return err;
    if (!trashEntry.empty()) removeTree(trashEntry);
    restoreSavedRecord(root, gameId);
    return {};
}

void restoreSavedRecord(const fs::path& root, const std::string& gameId) {
    std::error_code ec;
    const fs::path saved = savedRecordPath(root, gameId);
    if (fs::exists(saved, ec)) {
        const auto text = readFile(saved, kMaxManifestBytes);
        if (text) {
            if (text->empty()) removeFileDurable(installRecordPath(root, gameId));
            else (void)writeDurable(installRecordPath(root, gameId), *text);
        }
        removeFileDurable(saved);
    }
}

void dropSavedRecord(const fs::path& root, const std::string& gameId) {
    removeFileDurable(savedRecordPath(root, gameId));
}

} // namespace zg::services::detail
