#pragma once
// The catalogue records as players read them. Functions taking Context expect store.mutex held.
#include "tools/platform-server/context.h"

#include <set>
#include <string>

namespace zg::tools {

// Every game players may meet, whatever its listing status (store_listing.h decides who sees it).
const nlohmann::json& storeGames(const Context& ctx);
const nlohmann::json* findGame(const Context& ctx, const std::string& idOrSlug);
const nlohmann::json* findProduct(const Context& ctx, const std::string& productId);
const nlohmann::json* findSeries(const Context& ctx, const std::string& idOrSlug);
// A player who exists only in the catalogue's leaderboards and reviews.
const nlohmann::json* findRival(const Context& ctx, const std::string& rivalId);
// The public player record of an account or a rival.
nlohmann::json playerOrRival(Context& ctx, const std::string& id);

std::set<std::string> ownedProducts(Context& ctx, const std::string& userId);
bool ownsGame(Context& ctx, const std::string& userId, const std::string& gameId);

nlohmann::json gameSummary(Context& ctx, const nlohmann::json& game, const Identity& who);
nlohmann::json gameDetail(Context& ctx, const nlohmann::json& game, const Identity& who);
nlohmann::json productRecord(const nlohmann::json& product);
nlohmann::json seriesRecord(Context& ctx, const nlohmann::json& series, const Identity& who);

// Page bounds from the query: limit 1..100 (default `fallbackLimit`), offset ≥ 0.
void pageBounds(const HttpRequest& request, int fallbackLimit, int& limit, int& offset);

void addCatalogueRoutes(Router& router, Context& ctx);
void addLibraryRoutes(Router& router, Context& ctx);
void addSocialRoutes(Router& router, Context& ctx);
void addCommerceRoutes(Router& router, Context& ctx);
void addCheckoutPages(Router& router, Context& ctx);

} // namespace zg::tools
