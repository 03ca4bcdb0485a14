#pragma once
// The library folders that hold an install's staged progress. A queued install goes on in the
// folder it began in after the player chose another library folder, and housekeeping visits
// each of them, so no progress is left behind in a folder nothing looks at any more. Kept as
// one JSON array of UTF-8 paths in the settings table under "launcher.progress_folders"; any
// thread may call (one writer at a time).
#include <filesystem>
#include <vector>

namespace zg::services {

class LocalDb;

inline constexpr const char* kProgressFoldersKey = "launcher.progress_folders";

std::vector<std::filesystem::path> loadProgressRoots(LocalDb& db);
// Noted before a run stages anything under `root`.
void rememberProgressRoot(LocalDb& db, const std::filesystem::path& root);
// Once no progress is left under `root`.
void forgetProgressRoot(LocalDb& db, const std::filesystem::path& root);

} // namespace zg::services
