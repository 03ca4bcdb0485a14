#pragma once
// Leaderboards of a game, their rows, and one page of rows with the player's own.
#include "core/error.h"
#include "model/user.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zg::model {

// Texts are kept as sent; the platform's words are noted beside each.
struct LeaderboardDef {
    std::string key;
    std::string name;
    std::string metric;
    std::string order;        // "asc", "desc"
    std::string aggregation;  // "best", "cumulative", "latest"
    std::string period;       // "alltime", "daily", "weekly", "season"
    std::string trust;        // "client", "server"
    std::string format;       // "integer", "time_ms", "points", "percent"
    std::string icon;

    friend bool operator==(const LeaderboardDef&, const LeaderboardDef&) = default;
};

struct LeaderboardEntry {
    std::int64_t rank = 0;
    Player user;
    std::int64_t value = 0;
    std::int64_t updated_at = 0;

    friend bool operator==(const LeaderboardEntry&, const LeaderboardEntry&) = default;
};

struct LeaderboardPage {
    std::vector<LeaderboardEntry> items;
    // Rows in the whole leaderboard.
    std::int64_t total = 0;
    // The signed-in player's own row, when the answer has one.
    std::optional<LeaderboardEntry> me;
    std::int64_t starts_at = 0;
    std::int64_t ends_at = 0;

    friend bool operator==(const LeaderboardPage&, const LeaderboardPage&) = default;
};

Result<LeaderboardDef> parseLeaderboardDef(const nlohmann::json& json);
Result<LeaderboardEntry> parseLeaderboardEntry(const nlohmann::json& json);
Result<LeaderboardPage> parseLeaderboardPage(const nlohmann::json& json);

} // namespace zg::model
