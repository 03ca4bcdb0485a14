#pragma once
// A game's achievements as the signed-in player sees them, and the ones a player
// unlocked lately.
#include "core/error.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace zg::model {

struct Achievement {
    std::string key;
    std::string name;
    std::string description;
    // An image that replaces the icon when not empty.
    std::string icon_url;
    // The name of an icon of the client's icon font.
    std::string icon;
    bool hidden = false;
    std::int32_t points = 0;
    // Empty when not sent, which differs from 0.
    std::optional<std::int64_t> progress_target;
    std::optional<std::int64_t> progress;
    // Share of players who unlocked it, in percent.
    double rarity_percent = 0.0;
    // 0 while locked.
    std::int64_t unlocked_at = 0;

    friend bool operator==(const Achievement&, const Achievement&) = default;
};

struct RecentAchievement {
    std::string game_id;
    std::string game_name;
    std::string key;
    std::string name;
    std::string icon_url;
    std::string icon;
    std::int64_t unlocked_at = 0;

    friend bool operator==(const RecentAchievement&, const RecentAchievement&) = default;
};

Result<Achievement> parseAchievement(const nlohmann::json& json);
// Flattens {"game": {...}, "achievement": {...}} (or the same keys at the top level).
Result<RecentAchievement> parseRecentAchievement(const nlohmann::json& json);

} // namespace zg::model
