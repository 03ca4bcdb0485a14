#pragma once
// The JSON bodies that replace a game's configuration sets: one object per element, in
// list order. Fixed members are always written, optional ones only when set; nothing is
// written as null and nothing is checked (the portal checks its lists before saving).
#include "features/developer/records/configuration.h"
#include "features/developer/records/scoring.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace zg::features::developer {

// "sort_order" is the element's position in the list.
nlohmann::json achievementsJson(const std::vector<Achievement>& list);
// An empty metric is written as "score"; the other words as held.
nlohmann::json leaderboardsJson(const std::vector<Leaderboard>& list);
// "sort_order" is each product's own; the id is never written.
nlohmann::json productsJson(const std::vector<Product>& list);
// The two rating values are written as floating-point numbers (32 as 32.0).
nlohmann::json ratingModesJson(const std::vector<RatingMode>& list);
// "sort_order" is the element's position in the list, not the record's.
nlohmann::json gameModesJson(const std::vector<GameMode>& list);

} // namespace zg::features::developer
