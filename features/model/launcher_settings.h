#pragma once
// The player's launcher preferences, stored as one JSON object under
// "launcher.settings" in the local database. Each member bears its JSON key's name.
#include <cstdint>
#include <optional>
#include <string>

namespace zg::features {

struct LauncherSettings {
    // Interface size factor; 0.75 .. 2.0 after loading.
    float ui_scale = 1.0f;
    bool fit_to_display = true;
    // 0 windowed, 1 borderless full screen, 2 exclusive full screen.
    std::int32_t presentation = 0;
    bool start_fullscreen = false;
    bool start_with_system = false;
    bool reduce_motion = false;
    bool swap_confirm_back = false;
    bool controller_vibration = true;
    bool auto_update_games = true;
    bool notify_friend_online = true;
    bool notify_invites = true;
    bool notify_achievements = true;
    bool notify_downloads = true;
    // Parallel chunk downloads; 1 .. 16 after loading.
    std::int32_t parallel_connections = 6;
    // Bytes per second over all downloads; 0 is unlimited.
    std::uint64_t bandwidth_limit = 0;
    // Release channel of game builds: "stable" or "beta".
    std::string channel = "stable";
    // UTF-8 folder where new games are installed; never empty after loading.
    std::string library_dir;

    friend bool operator==(const LauncherSettings&, const LauncherSettings&) = default;
};

// The stored form: compact JSON, members in ascending key order, UTF-8 kept as it is.
std::string settingsToJson(const LauncherSettings& settings);

// Reads `text` over `settings`: a member present with an accepted JSON type takes the
// stored value (numbers clamped into range before they are narrowed); a member of
// another type falls back to its default and is logged. Text that is not a JSON
// object changes nothing. Clamps parallel_connections and ui_scale afterwards; an
// empty library_dir becomes `defaultLibraryDir`.
void readSettingsJson(const std::optional<std::string>& text, const std::string& defaultLibraryDir,
                      LauncherSettings& settings);

} // namespace zg::features
