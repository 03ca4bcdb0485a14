#pragma once
// Removing what the launcher made (a game's folder, an update's work folder, a set-aside copy)
// removes that alone: the walk never follows a link (a link goes as itself) and never crosses
// into another file system, so a mount inside (a tmpfs, a bind mount of a player's folder) is
// left with what it holds, and with the folders that lead to it.
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace zg::services {

// Like std::filesystem::remove_all within one file system: the number of entries removed, and
// in `ec` the first failure (EBUSY for a mount that stayed). Nothing there is no failure; a
// `path` that is itself a mount point has nothing removed.
std::uintmax_t removeTreeOnItsFileSystem(const std::filesystem::path& path, std::error_code& ec);

} // namespace zg::services
