#pragma once
// The owner-only folder that holds the launcher's broker sockets.
#include "core/error.h"

#include <filesystem>

namespace zg::platform::desktop {

// "zenvar-games" in $XDG_RUNTIME_DIR when that is an owner-only folder of ours, else
// "/tmp/zenvar-games-<uid>". Created with mode 0700; an existing one is used only when it is a
// real folder (not a link) owned by this user with no rights for anyone else. When someone
// else holds that name, a private folder "zenvar-games-<uid>-XXXXXX" (in $XDG_RUNTIME_DIR when
// that is ours, else in /tmp) is used instead (with a warning), so nobody can block launches
// by taking the name first: one per user, reused by every launcher that finds it, and removed
// at exit once empty. At most `maxLength` bytes long, leaving room for a socket name.
Result<std::filesystem::path> brokerFolder(std::size_t maxLength);
// The same, with `sharedTemp` in place of "/tmp".
Result<std::filesystem::path> brokerFolder(std::size_t maxLength, const std::filesystem::path& sharedTemp);

// Makes `path` an owner-only folder of ours or checks that it is one.
Result<void> ensurePrivateFolder(const std::filesystem::path& path);

} // namespace zg::platform::desktop
