#pragma once
// Checks of a whole configuration set before it is saved (the set is always sent
// whole). The first failing check decides; messages about one item start with a label
// naming it. Empty text: the set is acceptable.
#include "core/error.h"
#include "features/developer/records/configuration.h"
#include "features/developer/records/scoring.h"

#include <string>
#include <string_view>
#include <vector>

namespace zg::features::developer {

std::string validateGameModes(const std::vector<GameMode>& modes);
// `savedLeaderboardKeys`: the keys as last loaded from the server, so a rating mode can
// only mirror to a board that already exists there.
std::string validateRatingModes(const std::vector<RatingMode>& modes, const std::vector<std::string>& savedLeaderboardKeys);
std::string validateProducts(const std::vector<Product>& products);
std::string validateLeaderboards(const std::vector<Leaderboard>& boards);
std::string validateAchievements(const std::vector<Achievement>& achievements);

// "EUR=999, usd 1099" into prices; the currency is upper-cased but checked only by
// validateProducts. Fails with (7, "invalid_price", …) at the first unreadable item.
Result<std::vector<Price>> parsePrices(std::string_view text);

} // namespace zg::features::developer
