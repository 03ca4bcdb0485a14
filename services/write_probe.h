#pragma once
// Whether a folder takes new files, asked before work that would only fail at its end
// (a download whose commit cannot be written, a run whose changes cannot be kept).
#include "core/error.h"

#include <filesystem>

namespace zg::services {

// Creates, writes and removes a uniquely named hidden file in `folder`. A folder that is
// missing, is not a folder, or refuses the file fails with kind 5, code "read_only",
// message "cannot write to <folder's name>: <the system's reason>".
std::expected<void, Error> probeFolderWritable(const std::filesystem::path& folder);

class LocalDb;

// What an install's commit writes: the library root (the game folder is moved into it), its
// metadata folder (staging, journal, install record) and the local database (the installs row).
std::expected<void, Error> checkInstallWritable(LocalDb& db, const std::filesystem::path& root);

} // namespace zg::services
