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
// Deletes a file or folder with everything in it, on its own file system only and never
// through a link; errors are ignored (retried later).
void removeTree(const std::filesystem::path& path);
bool removeTreeChecked(const std::filesystem::path& path, std::error_code& ec);
// Deletes a previous version set aside by a swap. What a file system mounted inside it keeps
// (EBUSY) moves on to the library's trash, so the next update finds the set-aside place free;
// false with the reason in `ec` when the place stays taken.
bool removeSetAside(const std::filesystem::path& root, const std::string& gameId, const std::filesystem::path& dir,
                    std::error_code& ec);
// A whole build assembled for `gameId` at `from` (its staging folder, or the game folder it
// was moved into before its install row was written) goes back beside its progress record, so
// the next try of the install finds every chunk done. False when there is no record to go
// back to (`ec` clear), or when the move cannot be made now (`ec` says why: a folder read-only
// or immutable); `from` is then left as it is.
bool handBackBuild(const std::filesystem::path& meta, const std::string& gameId, const std::filesystem::path& from,
                   std::error_code& ec);
// A build left whole in its staging folder (a swap or a run that did not finish) goes back
// beside its progress record, so the next try finds every chunk done; without a record it is
// deleted. One that cannot move now stays where it is, and why is returned, for a start that
// can move it.
std::string keepStagedBuild(const std::filesystem::path& meta, const std::string& gameId,
                            const std::filesystem::path& stagingDir);
// writeFileAtomic behind the hook.
Result<void> writeDurable(const std::filesystem::path& path, const std::string& bytes);
void removeFileDurable(const std::filesystem::path& path);

// Puts the previous game folder back: the current one (if any) goes to the trash first,
// the rollback folder is renamed into place, then the trash entry is deleted. Its install
// record is the caller's to put back (restoreSavedRecord).
std::error_code restorePrevious(const std::filesystem::path& root, const std::string& gameId,
                                const std::filesystem::path& gameDir, const std::filesystem::path& rollbackDir);
// Puts the saved previous install record back, or removes the record when the game had
// none; nothing when no copy was saved (the record was not touched yet). When the record
// cannot be written the saved copy stays, for a later try, and the error says why.
Result<void> restoreSavedRecord(const std::filesystem::path& root, const std::string& gameId);
// After a completed swap: the saved copy of the previous record is no longer needed.
void dropSavedRecord(const std::filesystem::path& root, const std::string& gameId);

} // namespace zg::services::detail
