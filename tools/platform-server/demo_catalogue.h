#pragma once
// The hand-written demo catalogue is small; a "generated" section in it asks for more games
// and more players, made here from fixed word tables so every start gives the same rows:
//
//     "generated": {"games": 56, "rivals": 140}
//
// Generated games cover every genre, with and without discounts, editions, add-ons,
// achievements (some hidden, some counted), leaderboards of every format and period, game
// modes, reviews and owned copies for the demo account. Rivals are players who exist only
// on leaderboards and in reviews (they cannot sign in and are not found by player search).
#include <nlohmann/json.hpp>

namespace zg::tools {

// Appends the generated games to "games" and the rivals to "rivals"; does nothing without a
// "generated" section. Ids never collide with hand-written ones (games "g_x_…", rivals "r_…").
void growCatalogue(nlohmann::json& catalogue);

} // namespace zg::tools
