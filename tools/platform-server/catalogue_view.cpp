/*
 * Turns catalogue and store records into the JSON that players receive. The finders scan the lists
 * in order and return pointers into shared data, or null when nothing matches, so a result is only
 * good while the caller keeps the lock. gameSummary is the base record: gameDetail extends it and
 * seriesRecord embeds it, so a field added there appears in store lists, game pages and series
 * alike. Ownership and ratings are worked out from the stored state on each call, with no cached
 * copy to refresh.
 */
#include "tools/platform-server/catalogue_view.h"

#include "tools/platform-server/accounts.h"
#include "tools/platform-server/game_releases.h"
#include "tools/platform-server/local_platform_server.h"
#include "tools/platform-server/media.h"
#include "tools/platform-server/store_listing.h"

#include <cstdlib>

namespace zg::tools {

// Before the store's view is first built (while seeding), the catalogue's own games.
const nlohmann::json& storeGames(const Context& ctx) {
    return ctx.storeGames.empty() ? field(ctx.catalogue, "games") : ctx.storeGames;
}

// Finds a game whatever its listing status, so callers that answer players must still apply
// listedInStore or visibleTo. If one game's slug equals another's id, the earlier one in the list
// wins.
const nlohmann::json* findGame(const Context& ctx, const std::string& idOrSlug) {
    for (const auto& game : storeGames(ctx))
        if (game.value("id", "") == idOrSlug || game.value("slug", "") == idOrSlug) return &game;
    return nullptr;
}

// Covers editions and DLC of all store games, listed or not. The pointer leads to the product
// itself and does not tell which game it belongs to.
const nlohmann::json* findProduct(const Context& ctx, const std::string& productId) {
    for (const auto& game : storeGames(ctx)) {
        for (const char* list : {"editions", "dlc"})
            for (const auto& product : field(game, list))
                if (product.value("id", "") == productId) return &product;
    }
    return nullptr;
}

const nlohmann::json* findSeries(const Context& ctx, const std::string& idOrSlug) {
    for (const auto& series : field(ctx.catalogue, "series"))
        if (series.value("id", "") == idOrSlug || series.value("slug", "") == idOrSlug) return &series;
    return nullptr;
}

const nlohmann::json* findRival(const Context& ctx, const std::string& rivalId) {
    for (const auto& rival : field(ctx.catalogue, "rivals"))
        if (rival.value("id", "") == rivalId) return &rival;
    return nullptr;
}

// Rivals are looked up first, so a catalogue rival takes precedence over an account with the same
// id.
nlohmann::json playerOrRival(Context& ctx, const std::string& id) {
    if (const nlohmann::json* rival = findRival(ctx, id)) return *rival;
    return playerById(ctx, id);
}

// An entitlement is revoked as soon as the `revoked_at` key exists, whatever its value. The set
// folds repeated grants of one product into a single entry.
std::set<std::string> ownedProducts(Context& ctx, const std::string& userId) {
    std::set<std::string> out;
    for (const auto& e : field(ctx.store.doc, "entitlements"))
        if (e.value("user_id", "") == userId && !e.contains("revoked_at")) out.insert(e.value("product_id", ""));
    return out;
}

bool ownsGame(Context& ctx, const std::string& userId, const std::string& gameId) {
    // Without this, an entitlement that lacks a `user_id` would read as "" and match an anonymous
    // visitor.
    if (userId.empty()) return false;
    for (const auto& e : field(ctx.store.doc, "entitlements")) {
        if (e.value("user_id", "") != userId || e.contains("revoked_at") || e.value("game_id", "") != gameId) continue;
        // Only the game itself or an edition counts. A player whose sole entitlement for a game is
        // of another kind, such as an add-on, does not own it and so cannot review it.
        std::string kind = e.value("kind", "");
        if (kind == "game" || kind == "edition") return true;
    }
    return false;
}

// Works on a copy, so the catalogue keeps its own form. Writing into `price` creates that object
// when the product has none, leaving a price that holds just the product id.
nlohmann::json productRecord(const nlohmann::json& product) {
    nlohmann::json out = product;
    out["price"]["product_id"] = product.value("id", "");
    return out;
}

nlohmann::json gameSummary(Context& ctx, const nlohmann::json& game, const Identity& who) {
    std::string id = game.value("id", "");
    nlohmann::json out = {
        {"id", id},
        {"slug", game.value("slug", "")},
        {"name", game.value("name", "")},
        {"short_description", game.value("short_description", "")},
        {"developer", game.value("developer", "")},
        {"publisher", game.value("publisher", "")},
        {"cover_url", game.value("cover_url", gameArtUrl(id, "cover"))},
        {"hero_url", game.value("hero_url", gameArtUrl(id, "hero"))},
        {"logo_url", game.value("logo_url", gameArtUrl(id, "logo"))},
        {"categories", field(game, "categories").is_array() ? game["categories"] : nlohmann::json::array()},
        {"platforms", field(game, "platforms").is_array() ? game["platforms"] : nlohmann::json::array()},
        {"release_date", game.value("release_date", "")},
        {"series_id", game.value("series_id", "")},
        {"latest_version", game.value("latest_version", "")},
    };
    // The version players would install now: what the release route offers this player on the
    // stable channel of the host platform.
    if (const Offer offer = offeredBuild(ctx, id, LocalPlatformServer::kHostPlatform, "stable", who.userId); offer.build)
        out["latest_version"] = offer.build->version;
    // A game with nothing on sale yet has no price (an empty one would read as free).
    if (game.contains("price")) out["price"] = game["price"];
    // Left out for anonymous visitors, so a missing `owned` means "not known" and false means
    // "signed in, not owned".
    if (who.signedIn()) out["owned"] = ownsGame(ctx, who.userId, id);
    return out;
}

nlohmann::json gameDetail(Context& ctx, const nlohmann::json& game, const Identity& who) {
    nlohmann::json out = gameSummary(ctx, game, who);
    std::string id = game.value("id", "");
    out["description"] = game.value("description", "");
    // A studio's listing names its own media; catalogue games show their generated art.
    if (game.contains("screenshots")) out["screenshots"] = game["screenshots"];
    else out["screenshots"] = {gameArtUrl(id, "screenshot-1"), gameArtUrl(id, "screenshot-2"), gameArtUrl(id, "screenshot-3")};
    out["trailers"] = game.contains("trailers") ? game["trailers"] : gameTrailers(game);
    nlohmann::json editions = nlohmann::json::array(), dlc = nlohmann::json::array();
    for (const auto& p : field(game, "editions")) editions.push_back(productRecord(p));
    for (const auto& p : field(game, "dlc")) dlc.push_back(productRecord(p));
    out["editions"] = editions;
    out["dlc"] = dlc;
    // Only the number of achievements goes out here, not their records.
    out["achievements_total"] = field(game, "achievements").size();
    nlohmann::json boards = nlohmann::json::array();
    // Boards are cut down to key and name; whatever else a leaderboard record holds stays out of
    // the answer.
    for (const auto& b : field(game, "leaderboards")) boards.push_back({{"key", b.value("key", "")}, {"name", b.value("name", "")}});
    out["leaderboards"] = boards;
    out["min_client_version"] = game.value("min_client_version", "");
    // The full mode records and their bare keys are gathered side by side: the first fill `modes`,
    // the second `multiplayer.modes`.
    nlohmann::json modes = nlohmann::json::array(), modeKeys = nlohmann::json::array();
    for (const auto& m : field(game, "modes")) {
        modes.push_back(m);
        modeKeys.push_back(m.value("key", ""));
    }
    out["modes"] = modes;
    // Games listed before mode records existed only name their ways to play.
    if (game.contains("multiplayer_modes")) modeKeys = field(game, "multiplayer_modes");
    out["multiplayer"] = {{"modes", modeKeys}};
    out["reviews_enabled"] = game.value("reviews_enabled", false);
    // Counted afresh from the stored reviews. A review without the flag counts as a
    // recommendation, the same default listReviews uses: three reviews, one of them with false,
    // give 2 of 3.
    int recommended = 0, total = 0;
    for (const auto& [user, review] : field(field(ctx.store.doc, "reviews"), id).items()) {
        ++total;
        if (review.value("recommended", true)) ++recommended;
    }
    out["rating_summary"] = {{"recommended", recommended}, {"total", total}};
    return out;
}

nlohmann::json seriesRecord(Context& ctx, const nlohmann::json& series, const Identity& who) {
    std::string id = series.value("id", "");
    nlohmann::json entries = nlohmann::json::array(), related = nlohmann::json::array();
    for (const auto& e : field(series, "entries")) {
        const nlohmann::json* game = findGame(ctx, e.value("game_id", ""));
        // Entries whose game is unknown or not listed are dropped, for its own studio too. The
        // others keep their `order`, so 1, 2, 3 with the second unlisted goes out as 1 and 3.
        if (!game || !listedInStore(*game)) continue;
        nlohmann::json entry = {{"game", gameSummary(ctx, *game, who)}, {"order", e.value("order", 0)}};
        // Entries that are neither main line, spin-off nor remaster may come without a relation.
        if (e.contains("relation")) entry["relation"] = e["relation"];
        entries.push_back(std::move(entry));
    }
    // Related games are plain strings, an id or a slug, where `entries` holds objects. They pass
    // the same listing test.
    for (const auto& g : field(series, "related"))
        if (const nlohmann::json* game = findGame(ctx, g.get<std::string>()); game && listedInStore(*game))
            related.push_back(gameSummary(ctx, *game, who));
    return {{"id", id},
            {"slug", series.value("slug", "")},
            {"name", series.value("name", "")},
            {"description", series.value("description", "")},
            {"logo_url", "/v1/media/series/" + id + "/logo.png"},
            {"hero_url", "/v1/media/series/" + id + "/hero.png"},
            {"entries", entries},
            {"related", related}};
}

// std::atoi yields 0 for text that is not a number, and the clamps then make it valid: limit "abc"
// becomes 1, "500" becomes 100, and offset "-5" becomes 0. An empty limit takes the fallback,
// which is clamped as well. Callers rely on the offset never being negative when they cast it to
// an unsigned index.
void pageBounds(const HttpRequest& request, int fallbackLimit, int& limit, int& offset) {
    std::string l = request.queryValue("limit"), o = request.queryValue("offset");
    limit = l.empty() ? fallbackLimit : std::atoi(l.c_str());
    offset = o.empty() ? 0 : std::atoi(o.c_str());
    if (limit < 1) limit = 1;
    if (limit > 100) limit = 100;
    if (offset < 0) offset = 0;
}

} // namespace zg::tools
