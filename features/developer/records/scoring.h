#pragma once
// A game's achievements, leaderboards and the seasons of one leaderboard. A new record
// carries the values the portal's editors start from; the readers fall back to their
// own values where a member is missing, which are not always the same.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zg::features::developer {

struct Achievement {
    std::string key;
    std::string name;
    std::string description;
    std::string icon_url;
    std::string icon;
    bool hidden = false;
    bool server_authoritative = false;
    std::int32_t points = 10;
    std::optional<std::int64_t> progress_target;  // only a JSON integer sets it

    friend bool operator==(const Achievement&, const Achievement&) = default;
};

struct Leaderboard {
    std::string key;
    std::string name;
    std::string metric = "score";
    std::string order = "desc";        // "asc" or "desc"
    std::string aggregation = "best";  // "best", "cumulative" or "latest"
    std::string period = "alltime";    // "alltime", "daily", "weekly" or "season"
    std::string trust = "client";      // "client" or "server"
    std::string format = "integer";    // "integer", "time_ms", "points" or "percent"
    std::string icon;
    std::optional<std::int64_t> min_value;
    std::optional<std::int64_t> max_value;
    std::int32_t max_per_minute = 30;
    bool anomaly_detection = true;

    friend bool operator==(const Leaderboard&, const Leaderboard&) = default;
};

struct Season {
    std::string id;
    std::string name;
    std::string starts_at;  // as received, not parsed
    std::string ends_at;

    friend bool operator==(const Season&, const Season&) = default;
};

Achievement parseAchievement(const nlohmann::json& value);
std::vector<Achievement> parseAchievements(const nlohmann::json& answer);
// Text members read empty when missing: the new-record words serve new entries only.
Leaderboard parseLeaderboard(const nlohmann::json& value);
std::vector<Leaderboard> parseLeaderboards(const nlohmann::json& answer);
std::vector<Season> parseSeasons(const nlohmann::json& answer);

} // namespace zg::features::developer
