#pragma once
// What players see of the games studios run: each store listing and configuration set saved on
// the developer side replaces the catalogue's version of that game, and a studio's new game
// joins the store once it is published. Every function here expects store.mutex to be held.
#include "tools/platform-server/context.h"

#include <string>

namespace zg::tools {

// Rebuilds ctx.storeGames; called at start and after every change of a listing or a set.
void refreshStoreGames(Context& ctx);

// In the store's lists and search: published games only.
bool listedInStore(const nlohmann::json& game);
// Opened by id or slug: published and unlisted games for everyone; hidden and draft games
// only for players who own them and for the members of the studio that runs them.
bool visibleTo(Context& ctx, const nlohmann::json& game, const Identity& who);

// The seasons of one of a game's leaderboards, as the developer side keeps them.
const nlohmann::json& seasonsOf(Context& ctx, const std::string& gameId, const std::string& boardKey);
// The season a season board shows now: the running one, else the last one that ended, else null.
nlohmann::json shownSeason(Context& ctx, const std::string& gameId, const std::string& boardKey);

} // namespace zg::tools
