#pragma once
// The file-system changes of the journalled swap and its recovery, each made durable
// before the caller moves on, and each preceded by a hook tests use to stop the
// process at an exact step.
#include "core/error.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace zg::services::detail {

using SwapStepHook = void (*)(const char* step);
// Installs (or with nullptr removes) the hook called before every change below.
void setSwapStepHook(SwapStepHook hook);
void swapStep(const char* step);

// Renames, then makes both folder entries durable.
std::error_code renameDurable(const std::filesystem::path& from, const std::filesystem::path& to);
// Deletes a file or folder with everything in it; errors are ignored (retried later).
void removeTree(const std::filesystem::path& path);
bool removeTreeChecked(const std::filesystem::path& path, std::error_code& ec);
// writeFileAtomic behind the hook.
Result<void> writeDurable(const std::filesystem::path& path, const std::string& bytes);
void removeFileDurable(const std::filesystem::path& path);

// Puts the previous game folder back: the current one (if any) goes to the trash first,
// the rollback folder is renamed into place, then the trash entry is deleted; the saved
// install record is put back (or the record removed when the game had none).
std::error_code restorePrevious(const std::filesystem::path& root, const std::string& gameId,
                                const std::filesystem::path& gameDir, const std::filesystem::path& rollbackDir);
// Puts the saved previous install record back, or removes the record when the game had
// none; nothing when no copy was saved (the record was not touched yet).
void restoreSavedRecord(const std::filesystem::path& root, const std::string& gameId);
// After a completed swap: the saved copy of the previous record is no longer needed.
void dropSavedRecord(const std::filesystem::path& root, const std::string& gameId);

} // namespace zg::services::detail
