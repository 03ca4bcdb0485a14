#pragma once
// What a swap writes down before it moves anything, and how the previous build is put back
// from whatever a swap left: after a failed step, after a new build that did not start, and at
// a start that follows a crash in the middle of a swap. Every step keeps a whole executable at
// the target path: old files get their set-aside name as a second link before a new file is
// renamed over them, and a bundle trades places with its staged copy in one step.
#include "core/error.h"
#include "services/selfupdate/file_ops.h"
#include "services/selfupdate/release.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace zg::services::selfupdate {

struct SwapJournal {
    bool bundle = false;
    std::filesystem::path stagedRoot;
    std::vector<std::filesystem::path> files;  // flat layout: relative paths, in swap order
    // Bundle layout: the running executable's file, which tells the old bundle from the new.
    std::uint64_t oldExeDevice = 0;
    std::uint64_t oldExeInode = 0;
};

// In the folder that holds the swapped files (beside a bundle); not a name the clean-up removes.
std::filesystem::path swapJournalPath(const AppLocation& location);
// Written durably before the first move.
Result<void> writeSwapJournal(const AppLocation& location, const SwapJournal& journal);
void removeSwapJournal(const AppLocation& location);

std::filesystem::path asidePath(const std::filesystem::path& p);
std::filesystem::path bundleAsidePath(const std::filesystem::path& root);

// Each listed file back as it was before the swap, last first, judged by what lies at its
// three names (target, set-aside, staged); new files go back to the staged root. A failed step
// is logged and the rest still go back.
void restoreFlatFiles(FileOps& files, const std::filesystem::path& root, const std::filesystem::path& stagedRoot,
                      const std::vector<std::filesystem::path>& relatives);
// A finished bundle swap undone: the set-aside bundle trades places with the new one, which
// then goes back to the staged root.
void restoreBundle(FileOps& files, const std::filesystem::path& root, const std::filesystem::path& stagedRoot);

// The first step of a start: a swap that never finished (its journal is still there) is
// undone. True when files were put back, so the program at the target path may have changed.
bool undoInterruptedSwap(const AppLocation& location, FileOps& files = realFileOps());

} // namespace zg::services::selfupdate
