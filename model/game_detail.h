#pragma once
// Everything the game page shows about one game: its catalogue entry and the
// media, editions, modes, leaderboards and review summary beyond it.
#include "core/error.h"
#include "model/game_summary.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace zg::model {

struct Trailer {
    std::string url;
    std::string thumbnail_url;
    std::string mime;
    double duration_s = 0.0;

    friend bool operator==(const Trailer&, const Trailer&) = default;
};

// A game page is a catalogue entry with more to say, usable wherever one is read.
struct GameDetail : GameSummary {
    struct Leaderboard {
        std::string key;
        std::string name;

        friend bool operator==(const Leaderboard&, const Leaderboard&) = default;
    };

    struct Mode {
        std::string key;
        std::string name;
        std::string description;
        std::string icon;
        std::int32_t min_players = 0;
        std::int32_t max_players = 0;
        bool ranked = false;

        friend bool operator==(const Mode&, const Mode&) = default;
    };

    struct RatingSummary {
        std::int32_t recommended = 0;
        std::int32_t total = 0;

        friend bool operator==(const RatingSummary&, const RatingSummary&) = default;
    };

    std::string description;
    std::vector<std::string> screenshots;
    std::vector<Trailer> trailers;
    std::vector<Product> editions;
    std::vector<Product> dlc;
    std::int32_t achievements_total = 0;
    std::vector<Leaderboard> leaderboards;
    // Lowest launcher version for online play; empty when there is none.
    std::string min_client_version;
    // Multiplayer mode words.
    std::vector<std::string> multiplayer;
    std::vector<Mode> modes;
    bool reviews_enabled = false;
    RatingSummary rating_summary;

    friend bool operator==(const GameDetail&, const GameDetail&) = default;
};

Result<GameDetail> parseGameDetail(const nlohmann::json& json);

} // namespace zg::model
