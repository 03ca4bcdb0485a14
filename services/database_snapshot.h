#pragma once
// A copy of the local database as it stood before a step that may have to be taken back: a
// newer build migrates the file when it first opens it, and the build put back after that
// build failed must find the database it knew, not one it cannot read.
#include "core/error.h"

#include <filesystem>

namespace zg::services {

// Writes a whole, consistent copy of `file` (what its log holds included) to `copy`, through
// SQLite and without writing to `file`; the copy is on disk when this returns. Nothing is
// written when `file` does not exist.
Result<void> snapshotDatabase(const std::filesystem::path& file, const std::filesystem::path& copy);

// Puts `copy` in the place of `file`, durably. The log and index of `file` go first: they
// belong to the file replaced, and would be replayed into the copy. Until the rename a power cut
// leaves `copy` where it was, so the same call can be made again.
Result<void> restoreDatabaseSnapshot(const std::filesystem::path& copy, const std::filesystem::path& file);

} // namespace zg::services
