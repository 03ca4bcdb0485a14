/*
 * Builds the list of games players see by laying studio listings and configuration over the
 * catalogue, and decides who may open a game and which season a board shows. refreshStoreGames
 * takes the catalogue's games first and then the studio games the catalogue lacks, sends them
 * through applyListing and applyConfig, and puts the finished array in ctx.storeGames in one step.
 * The catalogue is only read: changed games are copies. Seasons, ownership and studio roles are
 * looked up at the time of the call, so they do not depend on a rebuild.
 */
#include "tools/platform-server/store_listing.h"

#include "tools/platform-server/catalogue_view.h"
#include "tools/platform-server/developer_access.h"

#include <algorithm>

namespace zg::tools {

namespace {

// The result points into ctx.catalogue and lasts only as long as that array is unchanged. Null
// tells refreshStoreGames that a listing is a studio's own game.
const nlohmann::json* catalogueGame(const Context& ctx, const std::string& id) {
    for (const auto& game : field(ctx.catalogue, "games"))
        if (game.value("id", "") == id) return &game;
    return nullptr;
}

// Works on copies, so the saved set keeps its order. Anything but an array gives an empty list. A
// missing sort_order counts as 0, and the stable sort leaves equal ones as saved: orders 2, none,
// 1 come out as none, 1, 2.
std::vector<nlohmann::json> bySortOrder(const nlohmann::json& set) {
    std::vector<nlohmann::json> out;
    if (set.is_array()) out.assign(set.begin(), set.end());
    std::stable_sort(out.begin(), out.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
        return a.value("sort_order", 0LL) < b.value("sort_order", 0LL);
    });
    return out;
}

// One price for the store's cards: the euro price when the product has one, else its first.
nlohmann::json shownPrice(const nlohmann::json& prices) {
    // The null result is how applyConfig learns that a product has no price and must be left out.
    if (!prices.is_array() || prices.empty()) return nullptr;
    for (const auto& p : prices)
        if (p.value("currency", "") == "EUR") return p;
    return prices.front();
}

// A key missing from the source leaves the target's value alone. That is how a catalogue value
// survives when a listing does not mention it.
void copyMembers(nlohmann::json& out, const nlohmann::json& from, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (from.contains(key)) out[key] = from[key];
}

void applyListing(nlohmann::json& out, const nlohmann::json& listing) {
    copyMembers(out, listing,
                {"slug", "name", "short_description", "description", "release_date", "series_id", "categories", "platforms",
                 "multiplayer_modes", "min_client_version", "update_policy", "status", "reviews_enabled", "cover_url",
                 "hero_url", "logo_url", "org_id"});
    // These two change their names on the way, and unlike the copied members they are written even
    // when the listing lacks them; the catalogue's value is then replaced by an empty string.
    out["developer"] = listing.value("developer_name", "");
    out["publisher"] = listing.value("publisher_name", "");
    // Saved screenshots are objects, but the store's list holds plain URL strings. Entries without
    // a URL are dropped.
    nlohmann::json screenshots = nlohmann::json::array();
    for (const auto& s : field(listing, "screenshots"))
        if (!s.value("url", "").empty()) screenshots.push_back(s.value("url", ""));
    out["screenshots"] = screenshots;
    nlohmann::json trailers = nlohmann::json::array();
    for (const auto& t : field(listing, "trailers")) {
        nlohmann::json entry = {{"url", t.value("url", "")},
                                {"thumbnail_url", t.value("thumbnail_url", "")},
                                {"mime", t.value("mime", "")}};
        // The duration is passed on only as a number, so a reader finds either a number or no
        // member.
        if (t.contains("duration_s") && t["duration_s"].is_number()) entry["duration_s"] = t["duration_s"];
        trailers.push_back(std::move(entry));
    }
    out["trailers"] = trailers;
}

// A section present in the set replaces the whole list of that name, even with an empty one; an
// absent section leaves what the game already had. base is the catalogue's record, or null for a
// studio's own game, which has no rarity figures to carry over.
void applyConfig(nlohmann::json& out, const nlohmann::json& config, const nlohmann::json* base) {
    const std::string id = out.value("id", "");
    if (config.contains("achievements")) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& a : bySortOrder(config["achievements"])) {
            nlohmann::json item = {{"key", a.value("key", "")},
                                   {"name", a.value("name", "")},
                                   {"description", a.value("description", "")},
                                   {"hidden", a.value("hidden", false)},
                                   {"points", a.value("points", 10)}};
            copyMembers(item, a, {"icon", "icon_url", "progress_target"});
            // How rare an achievement is stays the catalogue's figure while the key stays.
            if (base)
                for (const auto& old : field(*base, "achievements"))
                    if (nlohmann::json(old.value("key", "")) == item["key"] && old.contains("rarity_percent"))
                        item["rarity_percent"] = old["rarity_percent"];
            list.push_back(std::move(item));
        }
        out["achievements"] = list;
    }
    // Leaderboards keep their saved order; they are not sorted by sort_order like the other
    // sections.
    if (config.contains("leaderboards")) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& b : field(config, "leaderboards")) {
            nlohmann::json item;
            copyMembers(item, b, {"key", "name", "metric", "order", "aggregation", "period", "trust", "format", "icon"});
            list.push_back(std::move(item));
        }
        out["leaderboards"] = list;
    }
    if (config.contains("modes")) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& m : bySortOrder(config["modes"])) {
            nlohmann::json item;
            copyMembers(item, m, {"key", "name", "description", "icon", "min_players", "max_players", "ranked"});
            list.push_back(std::move(item));
        }
        out["modes"] = list;
    }
    if (config.contains("products")) {
        nlohmann::json editions = nlohmann::json::array(), dlc = nlohmann::json::array();
        // Holds a temporary "kind" so that the first product of kind "game" can displace an
        // earlier edition. With a deluxe edition at 5000 sorted before the game at 3000, the card
        // ends at 3000; a second "game" product changes nothing.
        nlohmann::json gamePrice;
        for (const auto& p : bySortOrder(config["products"])) {
            if (!p.value("active", true)) continue;
            nlohmann::json price = shownPrice(field(p, "prices"));
            if (price.is_null()) continue;  // nothing to sell it for
            std::string kind = p.value("kind", "game");
            // A price that is not null proves that "prices" is a non-empty array, so reading
            // p["prices"] on this const object is valid; the const operator[] must not be given a
            // missing key.
            nlohmann::json item = {{"id", p.value("id", "")},
                                   {"game_id", id},
                                   {"kind", kind},
                                   {"name", p.value("name", "")},
                                   {"icon", p.value("icon", "")},
                                   {"price", price},
                                   {"prices", p["prices"]}};
            if (p.contains("description")) item["description"] = p["description"];
            // DLC leaves the loop here, before the card price is chosen, so an add-on's price
            // cannot become the game's.
            if (kind == "dlc") {
                dlc.push_back(std::move(item));
                continue;
            }
            // The card shows the base game's price, or the first edition's when there is none.
            if (gamePrice.is_null() || (kind == "game" && gamePrice.value("kind", "") != "game"))
                gamePrice = {{"amount", price.value("amount", 0LL)}, {"currency", price.value("currency", "EUR")},
                             {"product_id", item["id"]}, {"kind", kind}};
            // The item is moved only now because the card price above still reads its id.
            editions.push_back(std::move(item));
        }
        out["editions"] = editions;
        out["dlc"] = dlc;
        // With no edition left to sell, the catalogue's old price must go too, or the card would
        // show a price nobody can pay.
        if (gamePrice.is_null()) {
            out.erase("price");
        } else {
            gamePrice.erase("kind");
            out["price"] = gamePrice;
        }
    }
}

} // namespace

void refreshStoreGames(Context& ctx) {
    nlohmann::json games = nlohmann::json::array();
    const nlohmann::json& listings = field(devState(ctx), "games");
    const nlohmann::json& configs = field(devState(ctx), "config");
    for (const auto& game : field(ctx.catalogue, "games")) {
        const std::string id = game.value("id", "");
        // A game without a saved listing is passed through untouched, even when a configuration
        // set exists for it.
        if (!listings.contains(id)) {
            games.push_back(game);
            continue;
        }
        nlohmann::json out = game;
        applyListing(out, listings[id]);
        applyConfig(out, field(configs, id), &game);
        games.push_back(std::move(out));
    }
    // A studio's own games come after the catalogue's, oldest first.
    std::vector<const nlohmann::json*> added;
    // The pointers refer to listings inside the document, which stays unchanged until the loop
    // below has used them.
    for (const auto& [id, listing] : listings.items())
        if (!catalogueGame(ctx, id)) added.push_back(&listing);
    std::stable_sort(added.begin(), added.end(), [](const nlohmann::json* a, const nlohmann::json* b) {
        // Comparing text gives time order as long as the dates share one ISO form. A listing
        // without a date sorts first.
        return a->value("created_at", "") < b->value("created_at", "");
    });
    for (const nlohmann::json* listing : added) {
        const std::string id = listing->value("id", "");
        // The empty lists give readers every section even when the studio has saved no
        // configuration; applyConfig replaces those the set contains.
        nlohmann::json out = {{"id", id},
                              {"popularity", 0},
                              {"latest_version", ""},
                              {"achievements", nlohmann::json::array()},
                              {"leaderboards", nlohmann::json::array()},
                              {"modes", nlohmann::json::array()},
                              {"editions", nlohmann::json::array()},
                              {"dlc", nlohmann::json::array()}};
        applyListing(out, *listing);
        applyConfig(out, field(configs, id), nullptr);
        games.push_back(std::move(out));
    }
    ctx.storeGames = std::move(games);
}

// A missing status counts as published, so catalogue games without one are listed.
bool listedInStore(const nlohmann::json& game) { return game.value("status", "published") == "published"; }

bool visibleTo(Context& ctx, const nlohmann::json& game, const Identity& who) {
    const std::string status = game.value("status", "published");
    if (status == "published" || status == "unlisted") return true;
    if (!who.signedIn()) return false;
    const std::string id = game.value("id", "");
    if (ownsGame(ctx, who.userId, id)) return true;
    const nlohmann::json* listing = findDevGame(ctx, id);
    // A game with no developer listing has no studio to ask, so it stays closed to those who do
    // not own it.
    return listing && studioRoleOf(ctx, listing->value("org_id", ""), who.userId) != StudioRole::None;
}

// Each missing level becomes an empty object, so an unknown game or board gives something that can
// be iterated. The reference can point into the document, so use it only while the mutex is held.
const nlohmann::json& seasonsOf(Context& ctx, const std::string& gameId, const std::string& boardKey) {
    return field(field(field(field(devState(ctx), "config"), gameId), "seasons"), boardKey);
}

nlohmann::json shownSeason(Context& ctx, const std::string& gameId, const std::string& boardKey) {
    const long long now = unixNow();
    nlohmann::json running, ended;
    long long endedAt = 0;
    for (const auto& s : seasonsOf(ctx, gameId, boardKey)) {
        // A missing or unreadable date becomes 0. Without a start a season counts as begun long
        // ago; without an end it is never shown, since it is neither running nor later than the
        // initial endedAt of 0.
        long long starts = parseIsoTime(s.value("starts_at", "")).value_or(0);
        long long ends = parseIsoTime(s.value("ends_at", "")).value_or(0);
        // The end is exclusive: at the very second of ends_at a season has ended. With now at
        // 1000, seasons 100 to 500 and 600 to 900 give the second, because 900 is the later end.
        if (starts <= now && now < ends) running = s;
        else if (ends <= now && ends > endedAt) {
            ended = s;
            endedAt = ends;
        }
    }
    nlohmann::json shown = running.is_null() ? ended : running;
    if (shown.is_null()) return nullptr;
    return {{"id", shown.value("id", "")},
            {"name", shown.value("name", "")},
            {"starts_at", shown.value("starts_at", "")},
            {"ends_at", shown.value("ends_at", "")},
            {"state", running.is_null() ? "ended" : "running"}};
}

} // namespace zg::tools
