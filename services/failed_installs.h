#pragma once
// Installs that failed keep their reason across restarts until the player dismisses them or
// installs the game again. Kept as one JSON object in the settings table under
// "launcher.failed_installs", keyed by game id; any thread may call (one writer at a time).
#include "core/error.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zg::services {

class LocalDb;

inline constexpr const char* kFailedInstallsKey = "launcher.failed_installs";

struct FailedInstall {
    std::string game_id;
    std::string name;
    std::string channel;
    Error error;
    std::int64_t failed_at = 0;
};

// In game id order; entries that do not read as a failure (wrong types, unsafe ids) are left out.
std::vector<FailedInstall> loadFailedInstalls(LocalDb& db);
// Replaces the game's entry.
std::expected<void, Error> rememberFailedInstall(LocalDb& db, const FailedInstall& failure);
// Succeeds when the game has no entry.
std::expected<void, Error> forgetFailedInstall(LocalDb& db, const std::string& gameId);

} // namespace zg::services
