#pragma once
// One owned game with the player's use of it.
#include "core/error.h"
#include "model/game_summary.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>

namespace zg::model {

struct LibraryItem {
    GameSummary game;
    std::int64_t owned_since = 0;
    std::int64_t playtime_seconds = 0;
    // 0 when never played.
    std::int64_t last_played_at = 0;
    std::int32_t achievements_unlocked = 0;
    std::int32_t achievements_total = 0;
    bool favorite = false;

    friend bool operator==(const LibraryItem&, const LibraryItem&) = default;
};

Result<LibraryItem> parseLibraryItem(const nlohmann::json& json);

} // namespace zg::model
